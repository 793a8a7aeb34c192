// The self-updater: version order and addresses as tables; signatures with a key pair made here;
// archives and installs against the development server's update feed over real HTTP.
#include "host/update.h"

#include <cstdlib>
#include <thread>

#include "host/update_feed_test.h"

namespace host {
namespace {

using namespace host::testing;

// The rows fix the ordering. A leading "v" and anything after "+" do not count; number parts
// compare by value, so 1.10.0 beats 1.9.9 and rc.10 beats rc.2; a part with letters ranks above a
// number, so 1.1.x beats 1.1.9. A pre-release ranks below its release, a missing part below an
// explicit zero, and an empty version below "1.0". The twenty-digit number does not fit in 64 bits
// and must still come out above 1.
TEST(UpdateVersion, Order) {
  struct Case {
    const char* candidate;
    const char* running;
    // False covers an equal version as well as an older one.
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
    // Empty means the address is refused: a scheme other than http or https, no host, or a file
    // type that is neither package nor manifest.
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
  // System and architecture go into the file name, so one folder can serve several platforms.
  EXPECT_EQ(manifestURL("https://h.example/d/", "linux", "amd64"), "https://h.example/d/update-linux-amd64.json");

  // Case, surrounding blanks and the query play no part in recognising an installer; the ending of
  // the path does.
  EXPECT_TRUE(isInstaller("https://h.example/pkg/SETUP.EXE"));
  EXPECT_TRUE(isInstaller(" https://h.example/pkg/a.msi?x=1 "));
  EXPECT_FALSE(isInstaller("https://h.example/pkg/a.zip"));
  EXPECT_FALSE(isInstaller("https://h.example/pkg/"));

  // Of the second address just the last path element counts. Folder, host and query come from the
  // manifest's address, so an archive listed on another host is still fetched from beside the
  // manifest.
  EXPECT_EQ(beside("https://h.example/pkg/update.json?k=1#f", "https://cdn.example/x/app-1.2.tar.gz"),
            "https://h.example/pkg/app-1.2.tar.gz?k=1");
  EXPECT_EQ(beside("https://h.example/pkg/update.json", "app.tar.gz"), "https://h.example/pkg/app.tar.gz");
  // The name is taken the way a path's base name is: a trailing slash is dropped first, and an
  // empty address becomes ".".
  EXPECT_EQ(beside("https://h.example/pkg/update.json", "dir/"), "https://h.example/pkg/dir");
  EXPECT_EQ(beside("https://h.example/pkg/update.json", ""), "https://h.example/pkg/.");
}

TEST(UpdateManifest, Reading) {
  // The "previous" member has no matching check below; it is there to show that a manifest
  // carrying it still parses.
  auto m = parseManifest(R"({"version":"1.2.0","url":"a.tar.gz","size":10,"signature":"c2ln",
      "deltas":[{"from":"1.1.0","url":"d.tar.gz","size":5,"signature":"ZA=="}],"previous":[{"version":"1.0"}]})");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->version, "1.2.0");
  EXPECT_EQ(m->full.size, 10);
  ASSERT_EQ(m->deltas.size(), 1u);
  EXPECT_EQ(m->deltas[0].from, "1.1.0");
  // The first three each lack one required field: version, url, signature. The last two are valid
  // JSON that is not an object, and JSON that is cut off.
  for (const char* bad : {R"({"url":"a","signature":"s"})", R"({"version":"1","signature":"s"})",
                          R"({"version":"1","url":"a"})", "[1]", "{"}) {
    EXPECT_FALSE(parseManifest(bad)) << bad;
  }
  // The message is the same whichever field is absent, and does not name it.
  EXPECT_EQ(parseManifest(R"({"url":"a","signature":"s"})").error().Text(), "incomplete manifest");
}

// ---- keys, archives and the feed ----

TEST(UpdateSignature, Verify) {
  KeyPair k, other;
  std::string digest = digestOf("archive bytes");
  std::string good = k.sign("archive bytes");
  // Decoded so that the "short signature" row can cut raw bytes, 63 of the 64 an Ed25519 signature
  // has, and encode them again. The Base64 is then well formed and the length alone is wrong.
  auto sig = *internal::Base64Decode(good);
  // The accepted combination comes first: each row below changes one of its three inputs, so a
  // refusal can be put down to that input.
  EXPECT_TRUE(verifyDigest(k.publicKey(), digest, good));
  // The two kinds of failure keep separate words: well-formed input that does not verify, and
  // input of the wrong shape. The short key has 31 bytes where Ed25519 needs 32.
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

TEST_F(UpdateFeed, FullInstallPutsExactlyTheArchivesEntriesInPlace) {
  // "share" and "share/doc" have no entries of their own, so unpacking has to create them for the
  // readme. The link "lib/cur.so" names its target relative to its own folder.
  publish("1.2.0", makeArchive({versionEntry("1.2.0"), {"vornapp", 'f', "new program", 04755}, {"lib", 'd'},
                                {"lib/new.so", 'f', "new library"}, {"lib/cur.so", 'l', "new.so"},
                                {"share/doc/readme", 'f', "hello", 06644}}));
  std::vector<std::pair<int64_t, int64_t>> seen;
  auto u = updater();
  EXPECT_TRUE(u.usable());
  auto m = u.check({});
  // The result has two layers: a false m is a failed check, while an empty *m is a successful
  // check that found nothing newer.
  ASSERT_TRUE(m && *m) << (m ? "none" : m.error().Text());
  auto r = u.install(**m, {}, [&](int64_t done, int64_t total) { seen.emplace_back(done, total); });
  ASSERT_TRUE(r) << r.error().Text();
  auto after = snapshot(install_);
  std::vector<std::string> names;
  for (auto& [k, v] : after) names.push_back(k);
  // A full install replaces the folder's content instead of adding to it: lib/old.so, which the
  // delta test finds still in place, is absent here.
  EXPECT_EQ(names, (std::vector<std::string>{"appconfig.json", "lib", "lib/cur.so", "lib/new.so", "share", "share/doc",
                                             "share/doc/readme", "vornapp"}));
  EXPECT_EQ(after["vornapp"], std::to_string(S_IFREG | 0755) + ":new program");  // setuid dropped
  // Mode 06644 carries both setuid and setgid; neither is left, just the plain permission bits
  // 0644.
  EXPECT_EQ(after["share/doc/readme"], std::to_string(S_IFREG | 0644) + ":hello");
  // For a link the snapshot holds the target text, so this shows that the link was kept as a link
  // and not turned into a copy of new.so.
  EXPECT_EQ(after["lib/cur.so"], std::to_string(S_IFLNK | 0777) + ":new.so");
  ASSERT_FALSE(seen.empty());
  // The last progress report must be complete, done equal to total, or a progress bar would stop
  // short of its end.
  EXPECT_EQ(seen.back().first, seen.back().second);
  expectNoLeftovers();
}

TEST_F(UpdateFeed, CheckFindsOnlyNewerVersions) {
  // The feed offers the version already installed, 1.1.0.
  publish("1.1.0", makeArchive({versionEntry("1.1.0")}));
  auto u = updater();
  auto m = u.check({});
  ASSERT_TRUE(m);
  // Nothing newer is an ordinary result with an empty value, not an error.
  EXPECT_FALSE(*m);
  // An address ending in .json is used as it stands, which is why this name turns up in the
  // message below.
  u.setSource(base() + "missing.json");
  auto missing = u.check({});
  ASSERT_FALSE(missing);
  // Callers can tell a missing manifest from other failures by the error's kind, without comparing
  // its text.
  EXPECT_TRUE(internal::Is(missing.error(), updateNotFound()));
  EXPECT_EQ(missing.error().Text(), "not found: 下载 missing.json 失败：404 Not Found");
  // Each of the two lacks one thing an updater needs: first the feed's address, then a well-formed
  // public key.
  EXPECT_FALSE(Updater({.feed = "", .publicKey = key_.publicKey(), .installDir = install_.string()}).usable());
  EXPECT_FALSE(Updater({.feed = base(), .publicKey = "short", .installDir = install_.string()}).usable());
}

TEST_F(UpdateFeed, DeltaUpgradesTheRunningVersionAndFallsBackToTheFullArchive) {
  // The two archives write different text into the same file, so the file's content tells which of
  // them was installed.
  std::string delta = makeArchive({versionEntry("1.2.0"), {"vornapp", 'f', "patched program", 0755}});
  std::string full = makeArchive({versionEntry("1.2.0"), {"vornapp", 'f', "full program", 0755}});
  put("app-delta.tar.gz", delta);
  // The first delta starts from 1.0.0 and names a file that is not in the feed. The one to pick is
  // the second, whose "from" equals the running 1.1.0.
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
  // The first run left 1.2.0 installed, and the feed's 1.2.0 would no longer count as newer; this
  // puts the installation back to 1.1.0.
  writeFileAt(install_ / "appconfig.json", R"({"version":"1.1.0"})");
  // The manifest still states the size and signature of the unchanged delta, and the feed now
  // serves one byte more.
  put("app-delta.tar.gz", delta + "x");
  ASSERT_TRUE(run());
  EXPECT_EQ(snapshot(install_)["vornapp"], std::to_string(S_IFREG | 0755) + ":full program");
}

// The manifest's one delta, from the running version.
std::string deltaFor(const KeyPair& key, const std::string& delta) {
  // The text starts with a comma because it is spliced in behind the manifest's other fields. Size
  // and signature are taken from the real bytes, so a refusal in the tests that use it comes from
  // what the delta contains, not from its download.
  return R"(,"deltas":[{"from":"1.1.0","url":"app-delta.tar.gz","size":)" + std::to_string(delta.size()) +
         R"(,"signature":")" + key.sign(delta) + R"("}])";
}

TEST_F(UpdateFeed, DeltaRemovesTheEntriesItsListNames) {
  // Removing "libs" must take away the link and leave the folder "lib" it leads to.
  fs::create_directory_symlink("lib", install_ / "libs");
  // Two levels deep and with a link inside, so the single line "plugins/" has to remove a whole
  // tree.
  writeFileAt(install_ / "plugins" / "a" / "one.so", "plugin");
  fs::create_symlink("a/one.so", install_ / "plugins" / "first.so");
  // The list comes first, so "plugins" can turn from a folder into a file; blank lines, a CRLF and a
  // path that is not there are fine.
  std::string delta = makeArchive({{std::string(kDeltaRemovals), 'f', "gone.txt\r\nlib/old.so\n\nplugins/\nlibs\nnone/x\n"},
                                   versionEntry("1.2.0"),
                                   {"plugins", 'f', "now a file", 0644},
                                   {"vornapp", 'f', "patched program", 0755}});
  put("app-delta.tar.gz", delta);
  // The full archive is valid too; if the delta were refused, the install would still succeed, and
  // "full program" would give it away.
  publish("1.2.0", makeArchive({versionEntry("1.2.0"), {"vornapp", 'f', "full program", 0755}}), deltaFor(key_, delta));
  auto r = run();
  ASSERT_TRUE(r) << r.error().Text();
  auto after = snapshot(install_);
  std::vector<std::string> names;
  for (auto& [k, v] : after) names.push_back(k);
  // "lib" stays although the list took its last file, and the removal list itself is not installed
  // as a file.
  EXPECT_EQ(names, (std::vector<std::string>{"appconfig.json", "lib", "plugins", "vornapp"}));
  EXPECT_EQ(after["plugins"], std::to_string(S_IFREG | 0644) + ":now a file");
  EXPECT_EQ(after["vornapp"], std::to_string(S_IFREG | 0755) + ":patched program");
  expectNoLeftovers();
}

TEST_F(UpdateFeed, ARefusedRemovalListTouchesNothingOutside) {
  // A folder outside the installation that links in it lead to.
  fs::path outside = fs::temp_directory_path() / ("vorn-update-outside-" + std::to_string(::getpid()));
  // Clears what an earlier process with the same number may have left.
  fs::remove_all(outside);
  writeFileAt(outside / "keep", "not the app's");
  // The folder lies outside the installation, and a failed ASSERT returns from the test at once;
  // the destructor removes it on that path too.
  struct RemoveOutside {
    fs::path p;
    ~RemoveOutside() { fs::remove_all(p); }
  } removeOutside{outside};
  fs::create_directory_symlink(outside, install_ / "out");
  fs::create_directory_symlink("lib", install_ / "libs");
  writeFileAt(install_ / "d" / "e" / "f", "deep");
  fs::create_directory_symlink("d/e", install_ / "l");
  // With "l" leading to d/e, the target l/../.. climbs from d/e to d and then to the installation
  // itself. Once "l" is removed, the same text means one level above the installation. So removing
  // "l", harmless by itself, has to be refused because of what it does to "a".
  fs::create_directory_symlink("l/../..", install_ / "a");  // inside only through the link "l"

  // The dot-dot list begins with a valid line, so a bad line must undo the whole update and not
  // just be skipped. "libs/old.so" is refused although the link stays inside. The overlong list
  // has 1,048,577 bytes, one more than 1 MiB.
  struct Case {
    const char* name;
    std::string list;
    std::string error;
  } cases[] = {
      {"dot-dot", "gone.txt\n../" + outside.filename().string() + "/keep\n",
       R"(invalid path in update archive: "../)" + outside.filename().string() + R"(/keep")"},
      {"absolute", (outside / "keep").string(), "invalid path in update archive: \"" + (outside / "keep").string() + "\""},
      {"dot", "./", R"(invalid path in update archive: "./")"},
      {"through a link out", "out/keep", R"(invalid path in update archive: "out/keep")"},
      {"through a link inside", "libs/old.so", R"(invalid path in update archive: "libs/old.so")"},
      {"a chain of links made to escape", "l", R"(update archive link "a" points outside the app)"},
      {"too long", std::string((1u << 20) + 1, 'x'), "update archive: removal list larger than 1 MiB"},
  };
  auto before = snapshot(install_);
  auto outsideBefore = snapshot(outside);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list comes second here, after the version entry, and is still obeyed as a removal list.
    auto entries = std::vector<Entry>{versionEntry("1.2.0"), {std::string(kDeltaRemovals), 'f', c.list}};
    std::string delta = makeArchive(entries);

    // Unpacked on its own into a copy of the installation: the refusal and its words.
    fs::path stage = root_ / "stage";
    // Links are copied as links. Followed instead, "out" would become a real folder in the copy
    // and the cases about links would have nothing to refuse.
    fs::copy(install_, stage, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::string archive = (root_ / "delta.tar.gz").string();
    std::ofstream(archive, std::ios::binary) << delta;
    // The last argument unpacks the archive as a delta, the mode in which the removal list takes
    // effect.
    auto u = unpackArchive(archive, stage.string(), true);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().Text(), c.error);
    fs::remove_all(stage);
    fs::remove(archive);
    // The copied link "out" still leads to the real outside folder, so even this trial run could
    // have reached it.
    EXPECT_EQ(snapshot(outside), outsideBefore);

    // Installed: the refused delta gives way to the full archive, which here is missing, so nothing
    // changes at all.
    ASSERT_TRUE(http_->Delete("/dev/rules"));
    put("app-delta.tar.gz", delta);
    publish("1.2.0", makeArchive({versionEntry("1.2.0")}), deltaFor(key_, delta));
    rule(R"({"path":"/feed/app.tar.gz","status":404})");
    auto r = run();
    ASSERT_FALSE(r);
    // The error reported is that of the full archive, the last attempt, not the delta's refusal.
    EXPECT_EQ(r.error().Text(), "not found: 下载 app.tar.gz 失败：404 Not Found");
    EXPECT_EQ(snapshot(install_), before);
    EXPECT_EQ(snapshot(outside), outsideBefore);
    expectNoLeftovers();
  }

  // The same list in a full archive is an ordinary file: nothing is removed through it.
  ASSERT_TRUE(http_->Delete("/dev/rules"));
  publish("1.2.0", makeArchive({versionEntry("1.2.0"), {std::string(kDeltaRemovals), 'f', "out/keep"}}));
  ASSERT_TRUE(run());
  // The old installation held the link "out"; replacing it must not reach through to the folder
  // behind it.
  EXPECT_EQ(snapshot(outside), outsideBefore);
  EXPECT_TRUE(snapshot(install_).count(std::string(kDeltaRemovals)));
}

// Each archive is correctly signed and newer, so the refusal comes from its entries. In "chain of
// links", "b" is the root itself, so b/b/b/.. lands one level above it, though counting path parts
// would place it inside. In "link made escaping later", "a" is acceptable until "d/x" appears, and
// it is "d/x" that gets refused.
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
    // The version entry goes in front, so by the time a bad entry is met, something has already
    // been unpacked and must not show up in the installation.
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
    // Prepares the feed for one row. The lambdas hold good and other by reference; both are
    // declared before the table and outlive it.
    std::function<void()> setUp;
    // Just the beginning of the message, as some go on with details such as the sizes.
    std::string error;
  } cases[] = {
      {"bad signature", [&] { publish("1.2.0", good, "", std::nullopt, other.sign(good)); },
       "update signature does not match"},
      {"wrong size", [&] { publish("1.2.0", good, "", good.size() + 1); }, "update archive has "},
      {"size out of range", [&] { publish("1.2.0", good, "", int64_t{1} << 31); }, "update archive size "},
      {"short body",
       [&] {
         // The manifest states the true size while the server cuts the body short, so the count of
         // received bytes gives it away.
         publish("1.2.0", good);
         rule(R"({"path":"/feed/app.tar.gz","truncate":true})");
       },
       "update archive has "},
      {"downgrade under a higher manifest version",
       [&] {
         // The manifest's 1.2.0 passes the check, but the version inside the archive counts as
         // well, and 1.0.0 is below the running 1.1.0. The next row goes further: an archive
         // holding 1.2.0 under a manifest for 1.3.0 is refused with the same words, though it is
         // newer than what is installed.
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
    // Rules stay on the server until deleted; this has to come before setUp, which may add the
    // row's own.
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
  // The rule stays in force for all three checks below; each must give up long before the 4
  // seconds are over.
  rule(R"({"path":"/feed/update-linux-amd64.json","delay_ms":4000})");
  auto started = std::chrono::steady_clock::now();
  auto r = updater().check({.headerTimeout = std::chrono::milliseconds(400)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "timeout awaiting response headers");
  // The bound lies between the 400 ms limit and the 4 s delay, so it leaves room for a slow
  // machine and still proves that the wait was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  // Atomic because the other thread sets it while the check is reading it.
  std::atomic<bool> cancel{false};
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  started = std::chrono::steady_clock::now();
  r = updater().check({.cancel = &cancel});
  // Joined before the ASSERT: returning from the test with the thread still joinable would end the
  // whole process.
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  // The deadline is a point in time, not a duration like headerTimeout, and running into it has
  // its own message.
  r = updater().check({.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "update time limit reached");
}

TEST_F(UpdateFeed, InstallerDownload) {
  // Downloads go to a temporary folder of this case's own: other cases' downloads run beside it in
  // other processes, and the check below counts what is left behind.
  struct OwnTemp {
    // mkdtemp writes the final name over the X's in place, so dir holds the real path afterwards.
    std::string was, dir = (fs::temp_directory_path() / "vorn-installer-XXXXXX").string();
    // Kept apart from the value, so that a variable that was not set is unset again and not left
    // empty.
    bool had = std::getenv("TMPDIR") != nullptr;
    OwnTemp() {
      if (had) was = std::getenv("TMPDIR");
      if (::mkdtemp(dir.data())) ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~OwnTemp() {
      if (had) {
        ::setenv("TMPDIR", was.c_str(), 1);
      } else {
        ::unsetenv("TMPDIR");
      }
      // The error code form does not throw on a file system error, which in a destructor would end
      // the process.
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } own;
  // Stops here if the folder could not be made; the counts below would otherwise take in other
  // processes' downloads.
  ASSERT_EQ(fs::temp_directory_path(), fs::path(own.dir));
  // 600,000 bytes are two chunks of 262,144 and a rest of 75,712, hence the three progress reports
  // expected below.
  std::string bytes(600000, 'i');
  put("setup.exe", bytes);
  // Accepts whatever it is given, so that the download is tested apart from the signature check.
  auto ok = [](const std::string&) -> internal::Result<> { return {}; };
  std::vector<double> seen;
  auto path = downloadInstaller({}, base() + "setup.exe", [&](double x) { seen.push_back(x); }, ok);
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(fs::file_size(*path), bytes.size());
  EXPECT_EQ(fs::path(*path).filename(), "setup.exe");
  EXPECT_TRUE(fs::path(*path).parent_path().filename().string().starts_with("vornapp-update-"));
  ASSERT_EQ(seen.size(), 3u);  // once per 256 KiB chunk and the rest
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  // After a success the folder made for the download is the caller's to remove.
  fs::remove_all(fs::path(*path).parent_path());

  // Failures keep no file.
  auto dirsBefore = 0;
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    dirsBefore += e.path().filename().string().starts_with("vornapp-update-");
  struct Case {
    const char* name;
    std::string rule;
    // Runs on a file that has been downloaded completely; in the first two rows the download works
    // and the check alone refuses it.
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
    // The progress function is left empty, which is allowed.
    auto r = downloadInstaller({}, base() + "setup.exe", {}, c.signer);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Text().starts_with(c.error)) << c.name << ": " << r.error().Text();
  }
  auto dirsAfter = 0;
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    dirsAfter += e.path().filename().string().starts_with("vornapp-update-");
  // Counting folders, not files, shows that a failed download takes its own folder away as well.
  EXPECT_EQ(dirsAfter, dirsBefore);
}

}  // namespace
}  // namespace host
