/*
 * Builds signed update packages in memory, serves them over local HTTP and runs the updater on a
 * small installation folder. A list of entries becomes archive bytes, publish() uploads them with
 * a manifest signed by the test's key, and run() checks and installs from there. Snapshots and the
 * leftover check then show what happened on disk. The server is shared by a whole test suite and
 * reset before each test, while the key and folders belong to a single test.
 */
#pragma once
// For the update tests: an Ed25519 key pair made at test time, gzip tar archives with any kind of
// entry, folder snapshots, and the development server's update feed in the test process.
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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devkit/server/server.h"
#include "host/update.h"
#include "internal/base64.h"

namespace host::testing {

namespace fs = std::filesystem;

// Owns the key and frees it at the end. A copy would hold the same pointer and free it twice, so
// pass it by reference.
struct KeyPair {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ~KeyPair() { EVP_PKEY_free(key); }
  // The raw key is 32 bytes, which Base64 turns into the 44 characters that UpdaterConfig expects.
  std::string publicKey() const {
    unsigned char raw[32];
    size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &n);
    return internal::Base64Encode(std::string_view(reinterpret_cast<char*>(raw), n));
  }
  // Signs the SHA-256 digest of the bytes, not the bytes themselves, because that is what
  // verifyDigest checks. The 64-byte signature becomes 88 Base64 characters.
  std::string sign(std::string_view bytes) const {
    unsigned char digest[32];
    unsigned n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so the digest type must be null and the message goes through
    // the one-shot EVP_DigestSign.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, digest, sizeof digest);
    EVP_MD_CTX_free(ctx);
    return internal::Base64Encode(std::string_view(reinterpret_cast<char*>(sig), len));
  }
};

// Gives the 32 raw bytes, not hex text, the same form as sha256File.
inline std::string digestOf(std::string_view bytes) {
  unsigned char d[32];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(d), n);
}

struct Entry {
  std::string path;
  char kind = 'f';  // f file, d folder, l symbolic link, h hard link, p FIFO, c character device
  std::string data;  // file content or link target
  unsigned mode = 0644;
};

// Writes through a temporary file named after the process and reads it back. Calls in one process
// share that name, so they must not overlap.
inline std::string makeArchive(const std::vector<Entry>& entries) {
  std::string path = fs::temp_directory_path() / ("vorn-archive-" + std::to_string(::getpid()) + ".tar.gz");
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, path.c_str());
  for (const auto& e : entries) {
    struct archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.path.c_str());
    // Takes the setuid, setgid and sticky bits too: a mode of 04755 reaches the archive whole. The
    // file type is set separately below.
    archive_entry_set_perm(en, e.mode);
    switch (e.kind) {
      case 'f':
        archive_entry_set_filetype(en, AE_IFREG);
        // A tar header comes before the content and states its length, so the size must be known
        // here.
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
  // Closing writes out the end of the tar and gzip streams; the file is complete only after this.
  archive_write_close(a);
  archive_write_free(a);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path);
  return bytes;
}

// install() compares this entry with the manifest's version. For "1.2.0" the content is
// {"version":"1.2.0"}.
inline Entry versionEntry(const std::string& v) { return {"appconfig.json", 'f', R"({"version":")" + v + R"("})"}; }

// A folder's whole content: path → kind, mode and bytes (or link target).
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st{};
    // lstat describes a link itself, not its target, and the iterator does not enter linked
    // folders by default, so links out of the root are recorded but not followed.
    lstat(it->path().c_str(), &st);
    std::string rel = it->path().lexically_relative(root).string();
    // A regular file with mode 0644 holding "old library" gives "33188:old library"; a folder
    // gives just its mode and the colon.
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

inline void writeFileAt(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the text is in the file on return.
  std::ofstream(p, std::ios::binary) << text;
}

class UpdateFeed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto s = devkit::DevServer::Start({.data_file = VORN_DEVSERVER_DATA, .probe_listeners = 0});
    ASSERT_TRUE(s) << s.error().Text();
    // The static pointer takes over ownership; TearDownTestSuite deletes it.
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
    // The installation sits one level below root_ because the updater works in folders beside it,
    // which expectNoLeftovers() then looks for.
    install_ = root_ / "app";
    writeFileAt(install_ / "appconfig.json", R"({"version":"1.1.0"})");
    writeFileAt(install_ / "vornapp", "old program");
    writeFileAt(install_ / "lib" / "old.so", "old library");
    writeFileAt(install_ / "gone.txt", "removed in the new version");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_->Port()) + "/feed/"; }
  // Uploads go to /dev/feed/, downloads come from /feed/. A failed assertion ends only this
  // helper, not the calling test.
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
    // The url names another host on purpose: only its last path element counts, taken in the
    // manifest's folder, so the archive comes from base(). A given size or signature replaces the
    // true one. extra follows the signature directly, so it must start with a comma, such as
    // ,"notes":"x".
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
    // Turns "nothing newer" into an error, so that a caller cannot take it for a finished install.
    if (!*m) return internal::Fail("no update");
    return u.install(**m, client, {});
  }
  // Only the installation folder is left beside it: download and staging folders are gone.
  void expectNoLeftovers() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename().string());
    // Compares the whole list, so a missing installation fails as well as an extra folder.
    EXPECT_EQ(names, std::vector<std::string>{"app"});
  }

  inline static devkit::DevServer* server_ = nullptr;
  std::unique_ptr<httplib::Client> http_;
  fs::path root_, install_;
  KeyPair key_;
};

}  // namespace host::testing
