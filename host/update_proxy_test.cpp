// The update client's proxy from the environment (the Windows client uses it; libcurl reads the same
// variables by the same rules on Linux).
#include <gtest/gtest.h>

#include <map>

#include "host/update.h"

namespace host {
namespace {

TEST(UpdateProxy, TheEnvironmentNamesTheProxy) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::string address;
    Vars vars;
    std::string server;  // "" for a direct connection
    std::string user = "", password = "";
  } cases[] = {
      {"nothing set", "https://dl.example.com/setup.exe", {}, ""},
      {"https_proxy for https", "https://dl.example.com/a", {{"https_proxy", "http://p.example:3128"}}, "p.example:3128"},
      {"HTTPS_PROXY in capitals", "https://dl.example.com/a", {{"HTTPS_PROXY", "p.example:8080"}}, "p.example:8080"},
      {"lower case first", "https://dl.example.com/a", {{"https_proxy", "low:1"}, {"HTTPS_PROXY", "up:2"}}, "low:1"},
      {"http_proxy for http", "http://dl.example.com/a", {{"http_proxy", "p.example:3128"}}, "p.example:3128"},
      {"HTTP_PROXY in capitals is not read", "http://dl.example.com/a", {{"HTTP_PROXY", "p.example:3128"}}, ""},
      {"the other scheme's proxy is not used", "http://dl.example.com/a", {{"https_proxy", "p.example:3128"}}, ""},
      {"all_proxy as the fallback", "http://dl.example.com/a", {{"all_proxy", "all.example:9"}}, "all.example:9"},
      {"ALL_PROXY as the fallback", "https://dl.example.com/a", {{"ALL_PROXY", "all.example:9"}}, "all.example:9"},
      {"no port: 1080", "https://dl.example.com/a", {{"https_proxy", "http://p.example/"}}, "p.example:1080"},
      {"credentials, decoded", "https://dl.example.com/a", {{"https_proxy", "http://me:p%40ss@p.example:3128"}},
       "p.example:3128", "me", "p@ss"},
      {"an IPv6 proxy", "https://dl.example.com/a", {{"https_proxy", "http://[::1]:3128"}}, "[::1]:3128"},
      {"no_proxy *", "https://dl.example.com/a", {{"https_proxy", "p:1"}, {"no_proxy", "*"}}, ""},
      {"no_proxy names the host", "https://dl.example.com/a", {{"https_proxy", "p:1"}, {"no_proxy", "x.org, dl.example.com"}},
       ""},
      {"no_proxy names a parent domain", "https://dl.example.com/a", {{"https_proxy", "p:1"}, {"NO_PROXY", ".example.com"}},
       ""},
      {"no_proxy matches at a dot only", "https://badexample.com/a", {{"https_proxy", "p:1"}, {"no_proxy", "example.com"}},
       "p:1"},
      {"no_proxy ignores letter case and the port", "https://DL.Example.com:8443/a",
       {{"https_proxy", "p:1"}, {"no_proxy", "dl.example.COM"}}, ""},
      {"no_proxy with an IPv6 host", "http://[::1]:8080/a", {{"http_proxy", "p:1"}, {"no_proxy", "::1"}}, ""},
      {"no_proxy for another host", "http://127.0.0.1:8080/a", {{"http_proxy", "p:1"}, {"no_proxy", "localhost"}}, "p:1"},
  };
  for (const auto& c : cases) {
    auto env = [&c](const std::string& name) {
      auto it = c.vars.find(name);
      return it == c.vars.end() ? std::string() : it->second;
    };
    auto r = updateProxy(c.address, env);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Text();
    if (c.server.empty()) {
      EXPECT_FALSE(*r) << c.name << ": " << (*r ? (*r)->server : "");
      continue;
    }
    ASSERT_TRUE(*r) << c.name;
    EXPECT_EQ((*r)->server, c.server) << c.name;
    EXPECT_EQ((*r)->user, c.user) << c.name;
    EXPECT_EQ((*r)->password, c.password) << c.name;
  }
}

TEST(UpdateProxy, AProxyTheClientCannotSpeakToIsAnError) {
  for (const char* value : {"socks5://p.example:1080", "https://p.example:443", "http://:3128", "http://p.example:"}) {
    auto r = updateProxy("https://dl.example.com/a",
                         [value](const std::string& name) { return name == "https_proxy" ? value : ""; });
    ASSERT_FALSE(r) << value;
    EXPECT_NE(r.error().Text().find("is not an HTTP proxy"), std::string::npos) << r.error().Text();
  }
}

}  // namespace
}  // namespace host
