// The binding's own rules, without a library: search order, reply readers, device record, rules.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/core.h"
#include "core/private.h"
#include "core/sys.h"

namespace core {
namespace {

namespace fs = std::filesystem;
namespace json = internal::json;

#ifdef _WIN32
// Exercises the parts of the binding that need no engine: the search for the library, the reply
// parsers, the device record and the rules JSON. `EnvVar` and `TempDir` undo their changes when
// they go out of scope, and the `Search` fixture restores `SearchDirs`, because environment,
// working folder and search list are shared by the whole process. No test here loads a library,
// and the wrapper and device tests depend on that.
constexpr const char* kPlatform = "windows";
// The Windows runtime has no setenv; an empty value removes the variable.
void setVar(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }
#else
constexpr const char* kPlatform = "linux";
// A null value removes the variable, while "" sets it to the empty text; the language test uses
// both.
void setVar(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}
#endif

// Sets or clears an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copied into a string at once, because the pointer from getenv may stop being valid when the
    // variable is changed on the next line.
    if (const char* old = std::getenv(name)) old_ = old;
    setVar(name, value);
  }
  ~EnvVar() { setVar(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Only the pointer is kept, so the name has to outlive the object; the tests pass literals.
  const char* name_;
  // Empty when the variable was unset, which the destructor restores by removing it; a variable
  // that was set to "" is put back as "".
  std::optional<std::string> old_;
};

// A fresh folder for one test, deleted with its contents at the end of the scope.
class TempDir {
 public:
  TempDir() {
    // create_directory reports whether this call made the folder (there is no mkdtemp on Windows).
    std::random_device rd;
    for (int i = 0; i < 100 && path_.empty(); i++) {
      fs::path p = fs::temp_directory_path() / ("vorn-core-" + std::to_string(rd()));
      std::error_code ec;
      // Returns false without an error when the folder already exists, so a name that is taken
      // leads to another try, up to 100 in all.
      if (fs::create_directory(p, ec)) path_ = p;
    }
    if (path_.empty()) ADD_FAILURE() << "cannot make a temporary folder";
  }
  ~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Clears both override variables for each test, so that settings on the developer's machine cannot
// change the candidates. A test may set them again with its own `EnvVar`, which is destroyed first
// and puts back the cleared state.
class Search : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = SearchDirs; }
  void TearDown() override { SearchDirs = saved_; }

  std::vector<std::string> saved_;
  EnvVar mobile_{"VORN_MOBILE_LIB", nullptr};
  EnvVar coreDir_{"VORN_CORE_DIR", nullptr};
};

// `SearchDirs` is filled as well, to show that the override suppresses it. The file does not
// exist, so the error must list that single path.
TEST_F(Search, MobileLibIsTheOnlyCandidate) {
  TempDir t;
  std::string missing = (t.path() / "nowhere" / LibraryName).string();
  EnvVar lib("VORN_MOBILE_LIB", missing.c_str());
  SearchDirs = {t.path().string()};
  EXPECT_EQ(candidates(), std::vector<std::string>{missing});
  auto p = Path();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Text(),
            std::string(LibraryName) +
                " not found (build it: `make ENV=vornapp macos` in quoriventa-client-core, or set "
                "VORN_CORE_DIR); looked in [" + missing + "]");
}

TEST_F(Search, OrderWithSearchDirsExecutableAndCoreDir) {
  // Resolved in the same way as in `candidates`, otherwise the expected paths would differ when
  // the test is started through a link.
  fs::path exeDir = fs::canonical(*sys::executablePath()).parent_path();
  fs::path up = exeDir.parent_path();
#ifdef _WIN32
  EnvVar dir("VORN_CORE_DIR", "C:\\nonexistent\\engine\\.\\tree");
  SearchDirs = {"C:/opt/a/", "C:\\opt\\b\\..\\c"};
  // No architecture folder beside the program on Windows.
  std::vector<std::string> want = {
      "C:\\opt\\a\\vornapp.dll",
      "C:\\opt\\c\\vornapp.dll",
      (exeDir / "vornapp.dll").string(),
      (up / "Resources" / "vornapp.dll").string(),
      (up / "Frameworks" / "vornapp.dll").string(),
      "C:\\nonexistent\\engine\\tree\\dist\\vornapp\\windows\\debug\\x64\\vornapp.dll",
      "C:\\nonexistent\\engine\\tree\\dist\\vornapp\\windows\\release\\x64\\vornapp.dll",
  };
#else
  // The "/./", the trailing slash and the ".." in these inputs must be gone from the expected
  // paths.
  EnvVar dir("VORN_CORE_DIR", "/nonexistent/engine/./tree");
  SearchDirs = {"/opt/a/", "/opt/b/../c"};
  std::vector<std::string> want = {
      "/opt/a/libvornapp.so",
      "/opt/c/libvornapp.so",
      (exeDir / "libvornapp.so").string(),
      (exeDir / "linux-amd64" / "libvornapp.so").string(),
      (up / "Resources" / "libvornapp.so").string(),
      (up / "Frameworks" / "libvornapp.so").string(),
      // Listed although the folder does not exist.
      "/nonexistent/engine/tree/dist/vornapp/linux/debug/x64/libvornapp.so",
      "/nonexistent/engine/tree/dist/vornapp/linux/release/x64/libvornapp.so",
  };
#endif
  EXPECT_EQ(candidates(), want);
}

// The first search climbs from work/a/b to the temporary root and finds the tree there. For the
// second, the innermost folders are deleted, so the climb goes on to the file system root and must
// give "". It would fail if a real engine tree lay in a folder above the temporary one.
TEST_F(Search, DistDirFoundAboveTheWorkingFolder) {
  TempDir t;
  fs::path dist = t.path() / "quoriventa-client-core" / "dist" / "vornapp" / kPlatform;
  fs::create_directories(dist);
  fs::path deep = t.path() / "work" / "a" / "b";
  fs::create_directories(deep);
  fs::path old = fs::current_path();
  fs::current_path(deep);
  std::string found = DistDir();
  fs::current_path(t.path() / "work");
  fs::remove_all(t.path() / "quoriventa-client-core" / "dist" / "vornapp");
  std::string gone = DistDir();
  // Leaves the temporary folder before `TempDir` deletes it; otherwise later tests would run in a
  // working folder that no longer exists.
  fs::current_path(old);
  EXPECT_EQ(found, dist.string());
  EXPECT_EQ(gone, "");
}

// Covers a folder bearing the library's name, a folder without the file, and a real file. One byte
// of content is enough, because `Path` never opens what it finds.
TEST_F(Search, PathSkipsFoldersAndMissingFiles) {
  TempDir t;
  fs::create_directories(t.path() / "one" / LibraryName);  // a folder with the library's name
  fs::create_directories(t.path() / "two");
  fs::create_directories(t.path() / "three");
  std::ofstream(t.path() / "three" / LibraryName) << "x";
  SearchDirs = {(t.path() / "one").string(), (t.path() / "two").string(), (t.path() / "three").string()};
  auto p = Path();
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(*p, (t.path() / "three" / LibraryName).string());
}

// Holds only while nothing in the process has called `Load`: the attempt happens once and would
// change the message for the rest of the run.
TEST(Wrappers, RefuseBeforeAnyLoad) {
  EXPECT_FALSE(Loaded());
  auto r = Request("GET", "/v1/app/config");
  EXPECT_FALSE(r.Resp);
  EXPECT_EQ(r.Err.Text(), "core: engine library not loaded");
  EXPECT_EQ(SetAccessToken("t").error().Text(), "core: engine library not loaded");
  EXPECT_EQ(StartProxy("n", "rule", 7897).error().Text(), "core: engine library not loaded");
  EXPECT_FALSE(Loaded());
}

// Covers a full reply with an unknown key, nulls that read as missing keys, and malformed replies
// whose text must be echoed in the error.
TEST(Replies, Response) {
  auto ok = parseResponse(
      R"({"status_code":401,"body":"{\"code\":1}","headers":{"A":"x","Set-Cookie":["p","q"]},"error":"","extra":1})");
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->StatusCode, 401);
  EXPECT_EQ(ok->Body, R"({"code":1})");
  ASSERT_EQ(ok->Headers.size(), 2u);
  EXPECT_EQ(ok->Headers["A"], json::Value("x"));
  EXPECT_EQ(json::Write(ok->Headers["Set-Cookie"]), R"(["p","q"])");
  EXPECT_EQ(ok->Error, "");

  auto nulls = parseResponse(R"({"status_code":null,"body":null,"headers":null,"error":"dial tcp: refused"})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->StatusCode, 0);
  EXPECT_EQ(nulls->Error, "dial tcp: refused");

  for (std::string bad : {"", "not json", "null", "[]", R"({"status_code":"200"})", R"({"status_code":200.5})",
                          R"({"body":5})", R"({"headers":[]})", R"({"error":false})"}) {
    auto r = parseResponse(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Text(), "bad core response: " + bad) << bad;
  }
}

// The limit of 200 counts code points, not bytes: 150 two-byte letters take 300 bytes and leave
// room for 50 of the 100 x's, hence 350 bytes.
TEST(Replies, BadResponseKeepsTwoHundredCodePoints) {
  std::string reply;
  for (int i = 0; i < 150; i++) reply += "é";  // two bytes each
  reply += std::string(100, 'x');
  auto r = parseResponse(reply);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "bad core response: " + reply.substr(0, 300 + 50));
}

// The cases fix the precedence: an error text beats a latency of 12, a negative latency is a
// timeout even beside an empty error, and 0 is a valid measurement.
TEST(Replies, Probe) {
  struct Case {
    std::string reply;
    int64_t ms;        // when ok
    std::string err;   // empty: ok
  } cases[] = {
      {R"({"latency_ms":42})", 42, ""},
      {R"({"latency_ms":0,"error":""})", 0, ""},
      {R"({"latency_ms":-1})", 0, "timeout"},
      {R"({"latency_ms":-5,"error":""})", 0, "timeout"},
      {R"({"latency_ms":12,"error":"dial refused"})", 0, "dial refused"},
      {"null", 0, "bad probe reply: null"},
      {"[42]", 0, "bad probe reply: [42]"},
      {"oops", 0, "bad probe reply: oops"},
      {R"({"latency_ms":"12"})", 0, R"(bad probe reply: {"latency_ms":"12"})"},
      {std::string(300, 'z'), 0, "bad probe reply: " + std::string(200, 'z')},
  };
  for (const auto& c : cases) {
    auto r = parseProbe(c.reply);
    if (c.err.empty()) {
      ASSERT_TRUE(r) << c.reply << ": " << r.error().Text();
      EXPECT_EQ(*r, c.ms) << c.reply;
    } else {
      ASSERT_FALSE(r) << c.reply;
      EXPECT_EQ(r.error().Text(), c.err) << c.reply;
    }
  }
}

TEST(Replies, JSONErr) {
  EXPECT_EQ(jsonErr(R"({"error":"no token"})").error().Text(), "no token");
  // Replies that must not count as failures, including an "error" that is a number.
  for (const char* ok : {"", "not json", "{}", R"({"error":""})", R"({"status":"fetching"})", "[1]", R"({"error":3})"})
    EXPECT_TRUE(jsonErr(ok)) << ok;
}

// Compares whole encoded texts, so a change in key order, in the fields dropped when empty, or in
// spacing makes a case fail.
TEST(Device, EncodeIsReversedBase64OfTheJSON) {
  struct Case {
    DeviceInfo info;
    std::string encoded;
  } cases[] = {
      // {"os":"win32","deviceName":"desk","appVersion":"1.1.26","buildNumber":"1.1.26",
      //  "packageName":"com.vornlumen.main","language":"en_US"}: 133 bytes, so "==" padding, which
      // reversal puts in front.
      {{"", "win32", "", "desk", "1.1.26", "1.1.26", "com.vornlumen.main", "en_US"},
       "==QfiMVVf5WZiojIldWY1dmbhxmIsIibpFWbu4WZtVHbuJ3b25SbvNmI6ISZtFmTldWYrNWYwJCLiYjMuEjLxIiOiIXZi1WdORGbpVnYiwiI2Ij"
       "Lx4SMiojIu9WazJXZWBHchJCLis2clRmI6ISZtFmTlNWa2VGZiwiIyMjbpdnI6IycvJye"},
      // Every field set: "deviceId" and "osVersion" appear in their places; the name is UTF-8.
      {{"d1", "win32", "10.0", "书房", "1.1.26", "", "p", ""},
       "9JCciojIl1WYOV2Zht2YhBnIsIiNy4SMuEjI6Iibvl2cyVmVwBXYiwiI/io5mmL5iojIl1WYOV2YpZXZkJCLiAjLwEjI6Iibvl2cyVmVz9mIsIiM"
       "z4Wa3JiOiM3biwiIxQmI6ICZJV2YpZXZkJye"},
      // Nothing set: the three kept keys stay, empty.
      {{}, "9JiI6ISZtFmTldWYrNWYwJCLiIiOi42bpNnclZFcwFmIsIiI6IycvJye"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.info.Encode(), c.encoded) << c.info.DeviceName;
}

// Just one suffix goes, and only in lower case: "desk.local.local" keeps its first ".local".
TEST(Device, TrailingLocal) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"desk.local", "desk"},
      {"desk.local.local", "desk.local"},
      {"desk.LOCAL", "desk.LOCAL"},
      {".local", ""},
      {"desk", "desk"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimLocal(c.name), c.want) << c.name;
}

// The language is the text before the first dot, so "C.UTF-8.x" gives "C". An empty and an unset
// variable both fall back to "zh".
TEST(Device, LanguageFromLANG) {
  struct Case {
    const char* lang;  // nullptr: unset
    const char* want;
  } cases[] = {
      {"en_US.UTF-8", "en_US"}, {"de_DE", "de_DE"}, {"", "zh"}, {nullptr, "zh"}, {"C.UTF-8.x", "C"},
  };
  for (const auto& c : cases) {
    EnvVar lang("LANG", c.lang);
    EXPECT_EQ(language(), c.want) << (c.lang ? c.lang : "(unset)");
  }
}

// Writes the process-wide record and leaves it changed, so a later test must not expect an empty
// one.
TEST(Device, NewDeviceInfoAndStore) {
  EnvVar lang("LANG", "fr_FR.UTF-8");
  DeviceInfo d = NewDeviceInfo("1.1.26", "com.vornlumen.main");
  EXPECT_EQ(d.DeviceID, "");
  EXPECT_EQ(d.OS, "win32");
  EXPECT_EQ(d.OSVersion, "");
  EXPECT_EQ(d.DeviceName, trimLocal(sys::hostName()));
  EXPECT_EQ(d.AppVersion, "1.1.26");
  EXPECT_EQ(d.BuildNumber, "1.1.26");
  EXPECT_EQ(d.PackageName, "com.vornlumen.main");
  EXPECT_EQ(d.Language, "fr_FR");

  ASSERT_TRUE(SetDeviceInfo(d));
  EXPECT_EQ(GetDeviceInfo(), d);
  // Startup cannot run without a library, so the record stays open.
  EXPECT_FALSE(Startup());
  // `Startup` fails at its library check, before it sets the `started` flag, which is why this
  // second store is still accepted.
  d.DeviceName = "other";
  EXPECT_TRUE(SetDeviceInfo(d));
  EXPECT_EQ(GetDeviceInfo().DeviceName, "other");
}

// Empty lists vanish from the JSON and come back as empty lists, so the round trip compares equal.
TEST(RulesJSON, OmitsEmptyListsAndReadsBack) {
  Rules r{{"a.com", "b.com"}, {}, {"10.0.0.0/8"}, {}};
  json::Value v = RulesJSON(r);
  EXPECT_EQ(json::Write(v), R"({"directDomains":["a.com","b.com"],"directIPs":["10.0.0.0/8"]})");
  auto back = RulesFromJSON(v);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
  EXPECT_EQ(json::Write(RulesJSON({})), "{}");
}

TEST(RulesJSON, Reading) {
  // Dereferences the parse result without a check, so the inputs here must be valid JSON even when
  // they are bad rules.
  auto parse = [](const char* text) { return RulesFromJSON(*json::Parse(text)); };
  // Keys match regardless of case, a null list reads as empty, and an unknown key is ignored
  // whatever its type.
  auto folded = parse(R"({"DIRECTDOMAINS":["x"],"proxyIPs":null,"other":5})");
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->DirectDomains, std::vector<std::string>{"x"});
  EXPECT_TRUE(folded->ProxyIPs.empty());
  EXPECT_TRUE(parse("null"));
  EXPECT_EQ(parse(R"({"proxyDomains":"x"})").error().Text(), "rules: proxyDomains: want a list, got string");
  // One wrong element refuses the whole list, although the text before it was fine.
  EXPECT_EQ(parse(R"({"directIPs":["1.1.1.1",2]})").error().Text(), "rules: directIPs: want texts, got number");
  EXPECT_EQ(parse("[]").error().Text(), "rules: want an object, got array");
}

}  // namespace
}  // namespace core
