#include "host/olddata.h"

#include <filesystem>

namespace host {

namespace fs = std::filesystem;

namespace {

fs::path join(const std::string& base, std::initializer_list<const char*> parts) {
  fs::path p = fsPath(base);
  for (const char* part : parts) p /= fsPath(part);
  return p;
}

}  // namespace

bool oldClientInstalled(const Env& env) {
  std::vector<fs::path> candidates;
  for (const char* var : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) {
    std::string dir = env(var);
    if (!dir.empty()) candidates.push_back(join(dir, {"vornapp", "vornapp.exe"}));
  }
  if (std::string local = env("LOCALAPPDATA"); !local.empty())
    candidates.push_back(join(local, {"Programs", "vornapp", "vornapp.exe"}));
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(c, ec))) return true;
  }
  return false;
}

std::vector<std::string> oldUserData(const Env& env) {
  std::vector<std::string> out;
  if (std::string local = env("LOCALAPPDATA"); !local.empty()) out.push_back(pathText(join(local, {"vornapp"})));
  if (auto roaming = roamingDir(env)) {
    out.push_back(pathText(join(*roaming, {"com.vornlumen", "沃恩加速器"})));
    out.push_back(pathText(join(*roaming, {"vornapp", "logs"})));
  }
  return out;
}

void cleanOldUserData(const Env& env) {
  if (oldClientInstalled(env)) return;
  std::error_code ec;
  for (const auto& dir : oldUserData(env)) {
    fs::path p = fsPath(dir);
    // symlink_status: a link named like a leftover is removed itself; remove_all never follows links.
    if (fs::exists(fs::symlink_status(p, ec))) fs::remove_all(p, ec);
  }
  if (auto roaming = roamingDir(env)) {
    fs::path parent = join(*roaming, {"com.vornlumen"});
    fs::file_status st = fs::symlink_status(parent, ec);
    if (fs::is_directory(st) && fs::is_empty(parent, ec) && !ec) fs::remove(parent, ec);
  }
}

}  // namespace host
