#pragma once
// Helpers shared by the host tests: a private temporary folder, an environment of our own, files.
#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/platform.h"
#include "host/protect.h"
#include "internal/format.h"

namespace host::testing {

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp in the Windows runtime: create_directory reports whether this call made the folder.
    std::random_device rd;
    for (int i = 0; i < 100 && path_.empty(); i++) {
      auto p = std::filesystem::temp_directory_path() /
               internal::Sprintf("vorn-host-%d-%x", static_cast<int>(_getpid()), static_cast<unsigned>(rd()));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) path_ = pathText(p);
    }
    if (path_.empty()) ADD_FAILURE() << "cannot make a temporary folder";
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-host-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
#endif
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(fsPath(path_), ec);
  }
  const std::string& path() const { return path_; }
  // A path below the folder; "/" in rel becomes the platform's separator.
  std::string operator/(const std::string& rel) const {
#ifdef _WIN32
    std::string native = rel;
    for (char& c : native)
      if (c == '/') c = '\\';
    return path_ + "\\" + native;
#else
    return path_ + "/" + rel;
#endif
  }

 private:
  std::string path_;
};

// An environment that holds only what a test puts in.
struct FakeEnv {
  std::map<std::string, std::string> vars;
  Env env() const {
    return [this](const std::string& name) {
      auto it = vars.find(name);
      return it == vars.end() ? std::string() : it->second;
    };
  }
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(fsPath(path).parent_path());
  std::ofstream(fsPath(path), std::ios::binary) << text;
}

// The names in a folder, sorted.
inline std::vector<std::string> folderNames(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(fsPath(dir))) out.push_back(pathText(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

// A protection that is easy to read in a file: "sealed:" and the text. unprotect refuses anything else.
inline Protector fakeProtector() {
  return Protector{[](std::string_view plain) -> internal::Result<std::string> {
                     return "sealed:" + std::string(plain);
                   },
                   [](std::string_view sealed) -> internal::Result<std::string> {
                     if (!sealed.starts_with("sealed:")) return internal::Fail("not sealed");
                     return std::string(sealed.substr(7));
                   }};
}

// A protection with no key store behind it: every call fails.
inline Protector failingProtector() {
  auto fail = [](std::string_view) -> internal::Result<std::string> { return internal::Fail("no secret service"); };
  return Protector{fail, fail};
}

}  // namespace host::testing
