// The self-updater: version order and addresses as tables; signatures with a key pair made here;
// archives and installs against the development server's update feed over real HTTP.
#include "host/update.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "devkit/server/server.h"
#include "internal/base64.h"

namespace host {
namespace {

namespace fs = std::filesystem;

TEST(UpdateVersion, Order) {
  struct Case {
    const char* candidate;
    const char* running;
    bool newer;
  } cases[] = {
      {"v1.1.27", "1.1.26", true},    {"1.1.26", "1.1.26", false},      {"1.1.26-beta", "1.1.26", false},
      {"1.1.26", "1.1.26-beta", true}, {"1.1.26+build5", "1.1.26", false}, {"1.10.0", "1.9.9", true},
      {"1.9.9", "1.10.0", false},     {"1.1", "1.1.0", false},           {"1.1.0", "1.1", true},
      {"1.1.x", "1.1.9", true},       {"1.1.b", "1.1.a", true},          {"1.1.26-rc.2", "1.1.26-rc.10", false},
      {"1.1.26-rc.b", "1.1.26-rc.1", true}, {"v2", "v1.99", true},       {"99999999999999999999", "1", true},
      {"1.1.26-beta+x", "1.1.26-beta", false}, {"", "1.0", false},       {"1.0", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(versionNewer(c.candidate, c.running), c.newer) << c.candidate << " vs " << c.running;
}

TEST(UpdateAddress, ManifestURL) {
  struct Case {
    const char* address;
    const char* want;
  } cases[] = {
      {"https://h.example/pkg/setup-1.2.exe", "https://h.example/pkg/update-windows-amd64.json"},
      {"https://h.example/pkg/", "https://h.example/pkg/update-windows-amd64.json"},
      {"https://h.example/pkg", "https://h.example/pkg/update-windows-amd64.json"},
      {"https://h.example/pkg/feed.json", "https://h.example/pkg/feed.json"},
      {"https://h.example/pkg/notes.txt", ""},
      {"ftp://h.example/pkg/setup.exe", ""},
      {"file:///pkg/setup.exe", ""},
      {"https:///pkg/setup.exe", ""},
      {"not an address", ""},
      {"  HTTPS://h.example/pkg/SETUP.EXE  ", "https://h.example/pkg/update-windows-amd64.json"},
      {"https://h.example/pkg/app.zip?t=1#frag", "https://h.example/pkg/update-windows-amd64.json?t=1"},
      {"https://h.example/pkg?t=1#frag", "https://h.example/pkg/update-windows-amd64.json?t=1#frag"},
      {"http://h.example:8080/a/b.dmg", "http://h.example:8080/a/update-windows-amd64.json"},
      {"https://h.example", "https://h.example/update-windows-amd64.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(manifestURL(c.address, "windows", "amd64"), c.want) << c.address;
  EXPECT_EQ(manifestURL("https://h.example/d/", "linux", "amd64"), "https://h.example/d/update-linux-amd64.json");

  EXPECT_TRUE(isInstaller("https://h.example/pkg/SETUP.EXE"));
  EXPECT_TRUE(isInstaller(" https://h.example/pkg/a.msi?x=1 "));
  EXPECT_FALSE(isInstaller("https://h.example/pkg/a.zip"));
  EXPECT_FALSE(isInstaller("https://h.example/pkg/"));

  EXPECT_EQ(beside("https://h.example/pkg/update.json?k=1#f", "https://cdn.example/x/app-1.2.tar.gz"),
            "https://h.example/pkg/app-1.2.tar.gz?k=1");
  EXPECT_EQ(beside("https://h.example/pkg/update.json", "app.tar.gz"), "https://h.example/pkg/app.tar.gz");
  EXPECT_EQ(beside("https://h.example/pkg/update.json", "dir/"), "https://h.example/pkg/dir");
  EXPECT_EQ(beside("https://h.example/pkg/update.json", ""), "https://h.example/pkg/.");
}

TEST(UpdateManifest, Reading) {
  auto m = parseManifest(R"({"version":"1.2.0","url":"a.tar.gz","size":10,"signature":"c2ln",
      "deltas":[{"from":"1.1.0","url":"d.tar.gz","size":5,"signature":"ZA=="}],"previous":[{"version":"1.0"}]})");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->version, "1.2.0");
  EXPECT_EQ(m->full.size, 10);
  ASSERT_EQ(m->deltas.size(), 1u);
  EXPECT_EQ(m->deltas[0].from, "1.1.0");
  for (const char* bad : {R"({"url":"a","signature":"s"})", R"({"version":"1","signature":"s"})",
                          R"({"version":"1","url":"a"})", "[1]", "{"}) {
    EXPECT_FALSE(parseManifest(bad)) << bad;
  }
  EXPECT_EQ(parseManifest(R"({"url":"a","signature":"s"})").error().Text(), "incomplete manifest");
}

// ---- keys, archives and the feed ----

struct KeyPair {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ~KeyPair() { EVP_PKEY_free(key); }
  std::string publicKey() const {
    unsigned char raw[32];
    size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &n);
    return internal::Base64Encode(std::string_view(reinterpret_cast<char*>(raw), n));
  }
  std::string sign(std::string_view bytes) const {
    unsigned char digest[32];
    unsigned n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, digest, sizeof digest);
    EVP_MD_CTX_free(ctx);
    return internal::Base64Encode(std::string_view(reinterpret_cast<char*>(sig), len));
  }
};

std::string digestOf(std::string_view bytes) {
  unsigned char d[32];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(d), n);
}

TEST(UpdateSignature, Verify) {
  KeyPair k, other;
  std::string digest = digestOf("archive bytes");
  std::string good = k.sign("archive bytes");
  auto sig = *internal::Base64Decode(good);
  EXPECT_TRUE(verifyDigest(k.publicKey(), digest, good));
  struct Case {
    const char* name;
    std::string key, digest, signature, error;
  } cases[] = {
      {"other digest", k.publicKey(), digestOf("other bytes"), good, "update signature does not match"},
      {"other key", other.publicKey(), digest, good, "update signature does not match"},
      {"short signature", k.publicKey(), digest, internal::Base64Encode(sig.substr(0, 63)), "update signature is malformed"},
      {"not Base64", k.publicKey(), digest, "@@@", "update signature is malformed"},
      {"short key", internal::Base64Encode(std::string(31, 'k')), digest, good, "update public key is not an Ed25519 key"},
  };
  for (const auto& c : cases) {
    auto r = verifyDigest(c.key, c.digest, c.signature);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.error) << c.name;
  }
}

struct Entry {
  std::string path;
  char kind = 'f';  // f file, d folder, l symbolic link, h hard link, p FIFO, c character device
  std::string data;  // file content or link target
  unsigned mode = 0644;
};

std::string makeArchive(const std::vector<Entry>& entries) {
  std::string path = fs::temp_directory_path() / ("vorn-archive-" + std::to_string(::getpid()) + ".tar.gz");
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, path.c_str());
  for (const auto& e : entries) {
    struct archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.path.c_str());
    archive_entry_set_perm(en, e.mode);
    switch (e.kind) {
      case 'f':
        archive_entry_set_filetype(en, AE_IFREG);
        archive_entry_set_size(en, static_cast<la_int64_t>(e.data.size()));
        break;
      case 'd': archive_entry_set_filetype(en, AE_IFDIR); break;
      case 'l':
        archive_entry_set_filetype(en, AE_IFLNK);
        archive_entry_set_symlink(en, e.data.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(en, AE_IFREG);
        archive_entry_set_hardlink(en, e.data.c_str());
        break;
      case 'p': archive_entry_set_filetype(en, AE_IFIFO); break;
      case 'c': archive_entry_set_filetype(en, AE_IFCHR); break;
    }
    archive_write_header(a, en);
    if (e.kind == 'f' && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path);
  return bytes;
}

Entry versionEntry(const std::string& v) { return {"appconfig.json", 'f', R"({"version":")" + v + R"("})"}; }

// A folder's whole content: path → kind, mode and bytes (or link target).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st{};
    lstat(it->path().c_str(), &st);
    std::string rel = it->path().lexically_relative(root).string();
    std::string v = std::to_string(st.st_mode) + ":";
    if (S_ISLNK(st.st_mode)) {
      v += fs::read_symlink(it->path()).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(it->path(), std::ios::binary);
      v += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    out[rel] = v;
  }
  return out;
}

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class UpdateFeed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto s = devkit::DevServer::Start({.data_file = VORN_DEVSERVER_DATA, .probe_listeners = 0});
    ASSERT_TRUE(s) << s.error().Text();
    server_ = s->release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    http_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    ASSERT_TRUE(http_->Post("/dev/reset"));
    root_ = fs::temp_directory_path() / ("vorn-update-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    install_ = root_ / "app";
    writeFile(install_ / "appconfig.json", R"({"version":"1.1.0"})");
    writeFile(install_ / "vornapp", "old program");
    writeFile(install_ / "lib" / "old.so", "old library");
    writeFile(install_ / "gone.txt", "removed in the new version");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_->Port()) + "/feed/"; }
  void put(const std::string& name, const std::string& bytes) {
    auto r = http_->Put("/dev/feed/" + name, bytes, "application/octet-stream");
    ASSERT_TRUE(r && r->status == 200);
  }
  void rule(const std::string& json) {
    auto r = http_->Post("/dev/rules", json, "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  // Puts the archive and a manifest for it; extra goes into the manifest object.
  void publish(const std::string& version, const std::string& archive, const std::string& extra = "",
               std::optional<int64_t> size = std::nullopt, std::optional<std::string> signature = std::nullopt) {
    put("app.tar.gz", archive);
    put("update-linux-amd64.json", R"({"version":")" + version + R"(","url":"https://elsewhere.example/x/app.tar.gz",)" +
                                       R"("size":)" + std::to_string(size.value_or(archive.size())) +
                                       R"(,"signature":")" + signature.value_or(key_.sign(archive)) + "\"" + extra + "}");
  }
  Updater updater() {
    Updater u({.feed = base(), .publicKey = key_.publicKey(), .installDir = install_.string(), .runningVersion = "1.1.0"});
    u.setSource(base() + "update-linux-amd64.json");
    return u;
  }
  internal::Result<> run(UpdateClient client = {}) {
    auto u = updater();
    auto m = u.check(client);
    if (!m) return internal::Fail(m.error());
    if (!*m) return internal::Fail("no update");
    return u.install(**m, client, {});
  }
  // Only the installation folder is left beside it: download and staging folders are gone.
  void expectNoLeftovers() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"app"});
  }

  static devkit::DevServer* server_;
  std::unique_ptr<httplib::Client> http_;
  fs::path root_, install_;
  KeyPair key_;
};
devkit::DevServer* UpdateFeed::server_ = nullptr;

TEST_F(UpdateFeed, FullInstallPutsExactlyTheArchivesEntriesInPlace) {
  publish("1.2.0", makeArchive({versionEntry("1.2.0"), {"vornapp", 'f', "new program", 04755}, {"lib", 'd'},
                                {"lib/new.so", 'f', "new library"}, {"lib/cur.so", 'l', "new.so"},
                                {"share/doc/readme", 'f', "hello", 06644}}));
  std::vector<std::pair<int64_t, int64_t>> seen;
  auto u = updater();
  EXPECT_TRUE(u.usable());
  auto m = u.check({});
  ASSERT_TRUE(m && *m) << (m ? "none" : m.error().Text());
  auto r = u.install(**m, {}, [&](int64_t done, int64_t total) { seen.emplace_back(done, total); });
  ASSERT_TRUE(r) << r.error().Text();
  auto after = snapshot(install_);
  std::vector<std::string> names;
  for (auto& [k, v] : after) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"appconfig.json", "lib", "lib/cur.so", "lib/new.so", "share", "share/doc",
                                             "share/doc/readme", "vornapp"}));
  EXPECT_EQ(after["vornapp"], std::to_string(S_IFREG | 0755) + ":new program");  // setuid dropped
  EXPECT_EQ(after["share/doc/readme"], std::to_string(S_IFREG | 0644) + ":hello");
  EXPECT_EQ(after["lib/cur.so"], std::to_string(S_IFLNK | 0777) + ":new.so");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, seen.back().second);
  expectNoLeftovers();
}

TEST_F(UpdateFeed, CheckFindsOnlyNewerVersions) {
  publish("1.1.0", makeArchive({versionEntry("1.1.0")}));
  auto u = updater();
  auto m = u.check({});
  ASSERT_TRUE(m);
  EXPECT_FALSE(*m);
  u.setSource(base() + "missing.json");
  auto missing = u.check({});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(internal::Is(missing.error(), updateNotFound()));
  EXPECT_EQ(missing.error().Text(), "not found: 下载 missing.json 失败：404 Not Found");
  EXPECT_FALSE(Updater({.feed = "", .publicKey = key_.publicKey(), .installDir = install_.string()}).usable());
  EXPECT_FALSE(Updater({.feed = base(), .publicKey = "short", .installDir = install_.string()}).usable());
}

TEST_F(UpdateFeed, DeltaUpgradesTheRunningVersionAndFallsBackToTheFullArchive) {
  std::string delta = makeArchive({versionEntry("1.2.0"), {"vornapp", 'f', "patched program", 0755}});
  std::string full = makeArchive({versionEntry("1.2.0"), {"vornapp", 'f', "full program", 0755}});
  put("app-delta.tar.gz", delta);
  publish("1.2.0", full,
          R"(,"deltas":[{"from":"1.0.0","url":"nope.tar.gz","size":1,"signature":"AA=="},)"
          R"({"from":"1.1.0","url":"app-delta.tar.gz","size":)" + std::to_string(delta.size()) +
              R"(,"signature":")" + key_.sign(delta) + R"("}])");
  ASSERT_TRUE(run());
  auto after = snapshot(install_);
  EXPECT_EQ(after["vornapp"], std::to_string(S_IFREG | 0755) + ":patched program");
  EXPECT_TRUE(after.count("lib/old.so"));  // a delta keeps what it does not touch
  expectNoLeftovers();

  // A delta that fails its signature: the full archive is taken.
  fs::remove_all(install_);
  writeFile(install_ / "appconfig.json", R"({"version":"1.1.0"})");
  put("app-delta.tar.gz", delta + "x");
  ASSERT_TRUE(run());
  EXPECT_EQ(snapshot(install_)["vornapp"], std::to_string(S_IFREG | 0755) + ":full program");
}

TEST_F(UpdateFeed, RefusalsLeaveTheInstallationUnchanged) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string error;
  } cases[] = {
      {"dot-dot", {{"lib/../../evil", 'f', "x"}}, R"(invalid path in update archive: "lib/../../evil")"},
      {"absolute", {{"/tmp/evil", 'f', "x"}}, R"(invalid path in update archive: "/tmp/evil")"},
      {"dot", {{".", 'd'}}, R"(invalid path in update archive: "./")"},
      {"link out", {{"l", 'l', "../../etc"}}, R"(update archive link "l" points outside the app)"},
      {"absolute link", {{"l", 'l', "/etc"}}, R"(update archive link "l" points outside the app)"},
      {"chain of links", {{"b", 'l', "."}, {"a", 'l', "b/b/b/.."}}, R"(update archive link "a" points outside the app)"},
      {"link made escaping later", {{"d", 'd'}, {"a", 'l', "d/x/.."}, {"d/x", 'l', "../.."}},
       R"(update archive link "d/x" points outside the app)"},
      {"write through a link", {{"d", 'l', "."}, {"d/file", 'f', "x"}}, R"(invalid path in update archive: "d/file")"},
      {"replace a link", {{"d", 'l', "x"}, {"d", 'f', "x"}}, R"(invalid path in update archive: "d")"},
      {"FIFO", {{"fifo", 'p'}}, R"(unsupported entry in update archive: "fifo")"},
      {"device", {{"dev", 'c'}}, R"(unsupported entry in update archive: "dev")"},
      {"hard link", {{"a", 'f', "x"}, {"b", 'h', "a"}}, R"(unsupported entry in update archive: "b")"},
  };
  auto before = snapshot(install_);
  for (auto& c : cases) {
    auto entries = c.entries;
    entries.insert(entries.begin(), versionEntry("1.2.0"));
    publish("1.2.0", makeArchive(entries));
    auto r = run();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.error) << c.name;
    EXPECT_EQ(snapshot(install_), before) << c.name;
    expectNoLeftovers();
  }
}

TEST_F(UpdateFeed, BadDownloadsLeaveTheInstallationUnchanged) {
  std::string good = makeArchive({versionEntry("1.2.0"), {"vornapp", 'f', "new", 0755}});
  KeyPair other;
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string error;
  } cases[] = {
      {"bad signature", [&] { publish("1.2.0", good, "", std::nullopt, other.sign(good)); },
       "update signature does not match"},
      {"wrong size", [&] { publish("1.2.0", good, "", good.size() + 1); }, "update archive has "},
      {"size out of range", [&] { publish("1.2.0", good, "", int64_t{1} << 31); }, "update archive size "},
      {"short body",
       [&] {
         publish("1.2.0", good);
         rule(R"({"path":"/feed/app.tar.gz","truncate":true})");
       },
       "update archive has "},
      {"downgrade under a higher manifest version",
       [&] {
         std::string old = makeArchive({versionEntry("1.0.0"), {"vornapp", 'f', "old", 0755}});
         publish("1.2.0", old);
       },
       "更新包的版本不比当前版本新"},
      {"archive of another version", [&] { publish("1.3.0", good); }, "更新包的版本不比当前版本新"},
      {"archive 404",
       [&] {
         publish("1.2.0", good);
         rule(R"({"path":"/feed/app.tar.gz","status":404})");
       },
       "not found: 下载 app.tar.gz 失败：404 Not Found"},
  };
  auto before = snapshot(install_);
  for (auto& c : cases) {
    ASSERT_TRUE(http_->Delete("/dev/rules"));
    c.setUp();
    auto r = run();
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Text().starts_with(c.error)) << c.name << ": " << r.error().Text();
    EXPECT_EQ(snapshot(install_), before) << c.name;
    expectNoLeftovers();
  }
}

TEST_F(UpdateFeed, ResponseHeadersTimeOutAndCancellationStopsAWait) {
  publish("1.2.0", makeArchive({versionEntry("1.2.0")}));
  rule(R"({"path":"/feed/update-linux-amd64.json","delay_ms":4000})");
  auto started = std::chrono::steady_clock::now();
  auto r = updater().check({.headerTimeout = std::chrono::milliseconds(400)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "timeout awaiting response headers");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  std::atomic<bool> cancel{false};
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  started = std::chrono::steady_clock::now();
  r = updater().check({.cancel = &cancel});
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  r = updater().check({.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "update time limit reached");
}

TEST_F(UpdateFeed, InstallerDownload) {
  std::string bytes(600000, 'i');
  put("setup.exe", bytes);
  auto ok = [](const std::string&) -> internal::Result<> { return {}; };
  std::vector<double> seen;
  auto path = downloadInstaller({}, base() + "setup.exe", [&](double x) { seen.push_back(x); }, ok);
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(fs::file_size(*path), bytes.size());
  EXPECT_EQ(fs::path(*path).filename(), "setup.exe");
  EXPECT_TRUE(fs::path(*path).parent_path().filename().string().starts_with("vornapp-update-"));
  ASSERT_EQ(seen.size(), 3u);  // once per 256 KiB chunk and the rest
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  fs::remove_all(fs::path(*path).parent_path());

  // Failures keep no file.
  auto dirsBefore = 0;
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    dirsBefore += e.path().filename().string().starts_with("vornapp-update-");
  struct Case {
    const char* name;
    std::string rule;
    SignerCheck signer;
    std::string error;
  } cases[] = {
      {"other signer", "", [](const std::string&) -> internal::Result<> { return internal::Fail("signed by someone else"); },
       "下载安装包失败：signed by someone else"},
      {"no signer check here", "", platformSignerCheck(), "下载安装包失败：installers are not supported on this system"},
      {"404", R"({"path":"/feed/setup.exe","status":404})", ok, "下载安装包失败：404 Not Found"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(http_->Delete("/dev/rules"));
    if (!c.rule.empty()) rule(c.rule);
    auto r = downloadInstaller({}, base() + "setup.exe", {}, c.signer);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Text().starts_with(c.error)) << c.name << ": " << r.error().Text();
  }
  auto dirsAfter = 0;
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    dirsAfter += e.path().filename().string().starts_with("vornapp-update-");
  EXPECT_EQ(dirsAfter, dirsBefore);
}

}  // namespace
}  // namespace host
