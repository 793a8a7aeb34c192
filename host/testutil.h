#pragma once
// Helpers shared by the host tests: a private temporary folder, an environment of our own, files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/platform.h"
#include "host/protect.h"
#include "internal/format.h"

namespace host::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-host-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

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
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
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
