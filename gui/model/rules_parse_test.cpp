/*
 * Checks how typed or imported routing rules turn into canonical lists, from single addresses and
 * domains through whole text boxes to rule files read from disk. The table tests walk rows of
 * input and expected output with EXPECT, so one run reports the failing rows together instead of
 * stopping at the first. The canonical spelling pinned down for ipText carries the later tests:
 * two spellings of one address count as duplicates because they have become the same text. The
 * tests share no state, and BoundedRead, the one that touches the disk, works in a temporary
 * folder that it creates and removes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/model/rules.h"

namespace gui {
namespace {

using Strings = std::vector<std::string>;

TEST(RulesIP, CanonicalTexts) {
  const struct {
    const char* in;
    const char* want;  // "" when refused
  } cases[] = {
      {"1.2.3.4", "1.2.3.4"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"256.1.1.1", ""},
      {"10.1", ""},
      {"10.1.2", ""},
      {"1.2.3.4.5", ""},
      {"010.1.2.3", ""},
      {"0x7f.0.0.1", ""},
      {"1.2.3.", ""},
      {" 1.2.3.4", ""},
      {"1..2.3", ""},
      {"2001:DB8::1", "2001:db8::1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // first run on a tie
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {"0:0:0:0:0:0:0:0", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"::2:3", "::2:3"},
      {"0:0:1:0:0:0:1:0", "0:0:1::1:0"},  // the longer run
      {"::ffff:1.2.3.4", "1.2.3.4"},
      {"::FFFF:0102:0304", "1.2.3.4"},
      {"64:ff9b::1.2.3.4", "64:ff9b::102:304"},
      {"::1.2.3.4", "::102:304"},
      {"fe80::1%eth0", ""},
      {"1:2:3:4:5:6:7:8:9", ""},
      {"1:2:3:4:5:6:7", ""},
      {"::1:2:3:4:5:6:7:8", ""},
      {"1::2::3", ""},
      {":1::", ""},
      {"1:", ""},
      {"12345::", ""},
      {"::ffff:1.2.3", ""},
      {"[::1]", ""},
      {"10.1.2.3/8", "10.0.0.0/8"},
      {"10.1.2.3/32", "10.1.2.3/32"},
      {"10.1.2.3/0", "0.0.0.0/0"},
      {"192.168.255.1/17", "192.168.128.0/17"},
      {"10.0.0.0/33", ""},
      {"10.0.0.0/08", ""},
      {"10.0.0.0/", ""},
      {"10.0.0.0/+8", ""},
      {"10.0.0.0/8/8", ""},
      {"2001:DB8::FFFF/32", "2001:db8::/32"},
      {"2001:db8::1/129", ""},
      {"2001:db8:ab:cd::1/60", "2001:db8:ab:c0::/60"},
      {"::ffff:10.1.2.3/104", "::ffff:10.0.0.0/104"},
      {"::ffff:10.1.2.3/64", "::/64"},
      {"10.0.0.1-10.0.0.9", ""},
      {"1.2.3.4:80", ""},
      {"example.com", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // value_or turns a refusal into the empty text, which lets one column hold both outcomes.
    auto got = ipText(c.in);
    EXPECT_EQ(got.value_or(""), c.want) << c.in;
  }
}

TEST(RulesLines, CommentsBlanksAndCR) {
  // Six lines go in and three come out: # starts a comment even without a blank before it (c#x
  // gives c), the carriage return goes with the trimming, and lines left empty after that are
  // dropped.
  EXPECT_EQ(lines("a\n  b  # note\r\n# only\n   \n\r\nc#x"), (Strings{"a", "b", "c"}));
  EXPECT_EQ(lines(""), Strings{});
  // Unicode white space goes at both ends; invalid bytes are never trimmed.
  EXPECT_EQ(lines("\xE3\x80\x80" "a" "\xC2\xA0\n\x80 b \xE3\x80"), (Strings{"a", "\x80 b \xE3\x80"}));
  // A byte-order mark is no white space.
  EXPECT_EQ(lines("\xEF\xBB\xBF" "a"), (Strings{"\xEF\xBB\xBF" "a"}));
}

TEST(RulesDomains, NormalisedOrRefused) {
  const struct {
    const char* in;
    // errs holds refused lines as typed, before any lowering or stripping, so that users can find
    // them again in their own text.
    Strings values, errs;
  } cases[] = {
      {"HTTPS://Www.Example.COM:8443/Path?q=1 # mine", {"www.example.com"}, {}},
      {"http://user:pw@example.com/", {"example.com"}, {}},
      {"*.example.com", {"example.com"}, {}},
      {"...example.com", {"example.com"}, {}},
      {"example.com.", {"example.com"}, {}},
      {"example.com..", {}, {"example.com.."}},
      {"example.com:443", {"example.com"}, {}},
      {":443", {}, {":443"}},
      {"example.com:http", {}, {"example.com:http"}},
      {"1.2.3.4", {}, {"1.2.3.4（IP 请填到 IP 规则）"}},
      {"http://1.2.3.4:80/x", {}, {"http://1.2.3.4:80/x（IP 请填到 IP 规则）"}},
      {"[2001:db8::1]:443", {}, {"[2001:db8::1]:443（IP 请填到 IP 规则）"}},
      {"2001:db8::1", {}, {"2001:db8::1（IP 请填到 IP 规则）"}},
      {"300.300.300.300", {"300.300.300.300"}, {}},
      {"my_host.example", {"my_host.example"}, {}},
      {"-a.example", {}, {"-a.example"}},
      {"a-.example", {}, {"a-.example"}},
      {"a..example", {}, {"a..example"}},
      {"例子.中国", {}, {"例子.中国"}},
      {"a b.com", {}, {"a b.com"}},
      {"a.com\nA.COM\nb.com", {"a.com", "b.com"}, {}},
      {"# only a comment\n   \n", {}, {}},
  };
  for (const auto& c : cases) {
    parsedLines p = parseDomains(c.in);
    EXPECT_EQ(p.values, c.values) << c.in;
    EXPECT_EQ(p.errs, c.errs) << c.in;
  }
}

TEST(RulesIPs, BoxNormalisedAndDeduped) {
  parsedLines p = parseIPs("10.1.2.3/8\n10.0.0.0/8\n2001:DB8::1\nexample.com\n1.2.3.4:80\n1.2.3.4-1.2.3.9\n::ffff:1.2.3.4");
  EXPECT_EQ(p.values, (Strings{"10.0.0.0/8", "2001:db8::1", "1.2.3.4"}));
  EXPECT_EQ(p.errs, (Strings{"example.com", "1.2.3.4:80", "1.2.3.4-1.2.3.9"}));
}

TEST(RulesEdited, BoxOrderAndPerBoxDedupe) {
  rulesState s;
  s.directDomains = "a.com\nbad!";
  s.proxyDomains = "a.com\n1.2.3.4";
  s.directIPs = "x";
  s.proxyIPs = "10.0.0.1\n10.0.0.1";
  auto [r, errs] = s.edited();
  EXPECT_EQ(r.DirectDomains, Strings{"a.com"});
  EXPECT_EQ(r.ProxyDomains, Strings{"a.com"});
  EXPECT_EQ(r.ProxyIPs, Strings{"10.0.0.1"});
  EXPECT_EQ(errs, (Strings{"直连域名：bad!", "代理域名：1.2.3.4（IP 请填到 IP 规则）", "直连 IP：x"}));
}

// The four lists are direct domains, proxy domains, direct IPs and proxy IPs, in that order. Rows
// may leave out the last members; these then default to an empty map and zero, so such a row also
// asserts that nothing was skipped or repeated.
struct ClashCase {
  const char* name;
  std::string file;
  Strings dd, pd, di, pi;
  // Counts by reason: the rule type when it is unsupported, or a fixed label for lines without a
  // type and for incomplete ones.
  std::map<std::string, int64_t> skipped;
  int64_t dupes = 0;
};

TEST(RulesClash, Files) {
  const ClashCase cases[] = {
      {"ini section only",
       "[General]\nDOMAIN,general.com,DIRECT\n[rule]\n// note\n; note\nDOMAIN-SUFFIX,a.com,DIRECT\n"
       "IP-CIDR,10.1.2.3/8,Proxy,no-resolve\n[Host]\nDOMAIN,host.com,DIRECT\n",
       {"a.com"}, {}, {}, {"10.0.0.0/8"}},
      {"empty section wins", "[Rule]\n[Other]\nDOMAIN,a.com,DIRECT\n", {}, {}, {}, {}},
      {"yaml rules",
       "port: 7890\nrules: # the list\n  - DOMAIN-SUFFIX,a.com,DIRECT\n  - 'DOMAIN,b.com,PROXY'\n"
       "# comment\n  - \"IP-CIDR6,2001:DB8::/32,direct\"\nproxies:\n  - DOMAIN,c.com,DIRECT\n",
       {"a.com"}, {"b.com"}, {"2001:db8::/32"}, {}},
      {"payload", "payload:\n  - '+.a.com'\n  - DOMAIN-SUFFIX,+.b.com,DIRECT\n  - DOMAIN,.c.com,DIRECT\n",
       {"b.com", "c.com"}, {}, {}, {}, {{"无类型", 1}}},
      {"indented key opens nothing", "x:\n  rules:\n  - DOMAIN,a.com,DIRECT\n", {"a.com"}, {}, {}, {}, {{"无类型", 2}}},
      {"plain list",
       "DOMAIN,A.com,direct\nexample.org\nGEOIP,CN,DIRECT\nMATCH,PROXY\n,x,y\nDOMAIN,a b.com,DIRECT\n"
       "DOMAIN,,DIRECT\nDOMAIN,x.com\nIP-CIDR,nope,DIRECT\nIP-CIDR6,1.2.3.4,DIRECT\n",
       {"a.com"}, {}, {"1.2.3.4"}, {}, {{"无类型", 1}, {"GEOIP", 1}, {"MATCH", 1}, {"格式不完整", 4}}},
      {"dedupe across lists", "DOMAIN,a.com,DIRECT\nDOMAIN-SUFFIX,a.com,PROXY\nIP-CIDR,1.2.3.4,X\nIP-CIDR6,::ffff:1.2.3.4,DIRECT\n",
       {"a.com"}, {}, {}, {"1.2.3.4"}, {}, 2},
      {"crlf and lone cr", "[Rule]\r\nDOMAIN,a.com,DIRECT\r\nDOMAIN,b.com,DIRECT\rDOMAIN,c.com,DIRECT\n",
       {"a.com"}, {"b.com"}, {}, {}},  // the policy reads "DIRECT\rDOMAIN"
      {"bom hides the header", "\xEF\xBB\xBF[Rule]\nDOMAIN,a.com,DIRECT\n", {"a.com"}, {}, {}, {},
       {{"无类型", 1}}},
      {"inline comments", "DOMAIN,a.com,DIRECT # mine\nDOMAIN,b.com,DIRECT#mine\n", {"a.com"}, {"b.com"}, {}, {}},
      {"domain written as an address", "DOMAIN,1.2.3.4,DIRECT\n", {"1.2.3.4"}, {}, {}, {}},
      {"utf-16 and nul", std::string("\xFF\xFE" "D\0O\0M\0", 9), {}, {}, {}, {}, {{"无类型", 1}}},
      {"invalid bytes in a type", "X\xC3,a,b\n", {}, {}, {}, {}, {{"X\xEF\xBF\xBD", 1}}},
  };
  for (const auto& c : cases) {
    clashImport ci = parseClash(c.file);
    EXPECT_EQ(ci.Rules.DirectDomains, c.dd) << c.name;
    EXPECT_EQ(ci.Rules.ProxyDomains, c.pd) << c.name;
    EXPECT_EQ(ci.Rules.DirectIPs, c.di) << c.name;
    EXPECT_EQ(ci.Rules.ProxyIPs, c.pi) << c.name;
    // Comparing whole maps makes an unexpected reason fail too, not just a wrong count.
    EXPECT_EQ(ci.Skipped, c.skipped) << c.name;
    EXPECT_EQ(ci.Dupes, c.dupes) << c.name;
  }
}

TEST(RulesClash, Breakdown) {
  // One direct domain and two proxy ranges give Count 3; the GEOIP rule and the bare x give the 2
  // skipped.
  clashImport ci = parseClash("DOMAIN,a.com,DIRECT\nIP-CIDR,1.0.0.0/8,P\nIP-CIDR,2.0.0.0/8,P\nGEOIP,CN,DIRECT\nx\n");
  EXPECT_EQ(ci.Count(), 3);
  EXPECT_EQ(ci.SkippedCount(), 2);
  EXPECT_EQ(ci.breakdown(), "直连域名 1 · 代理 IP 2（另有 2 条暂不支持，已跳过）");
  // Empty lists are left out of the text, and so is the bracketed tail when nothing was skipped.
  EXPECT_EQ(parseClash("DOMAIN,b.com,P").breakdown(), "代理域名 1");
}

TEST(RulesClash, OneHugeLine) {
  // One mebibyte without a comma or line break is a single line without a type, hence one skip and
  // no rule.
  std::string file(1048576, 'a');
  clashImport ci = parseClash(file);
  EXPECT_EQ(ci.Count(), 0);
  EXPECT_EQ(ci.SkippedCount(), 1);
  // 7 + 1048000 + 7 = 1048014 bytes, which still fits the 1048576 that readRuleFile accepts.
  file = "DOMAIN," + std::string(1048000, 'b') + ",DIRECT";
  EXPECT_EQ(parseClash(file).Count(), 1);
}

// The unit follows from the byte count before rounding: 1048575 is below one mebibyte, so it reads
// 1024 KB and not 1.0 MB. Kilobytes round to the nearest whole number (1535 / 1024 is just under
// 1.5 and gives 1, 1536 gives 2), and megabytes keep one decimal.
TEST(RulesFileSize, Boundaries) {
  const struct {
    int64_t n;
    const char* want;
  } cases[] = {{0, "0 B"},          {1023, "1023 B"},       {1024, "1 KB"},         {1535, "1 KB"},
               {1536, "2 KB"},      {1048575, "1024 KB"},   {1048576, "1.0 MB"},    {1048577, "1.0 MB"},
               {1572864, "1.5 MB"}};
  for (const auto& c : cases) EXPECT_EQ(fileSize(c.n), c.want) << c.n;
}

TEST(RulesFile, BoundedRead) {
  namespace fs = std::filesystem;
  // A folder of its own (mkdtemp): ctest runs cases in parallel processes.
  std::string made = (fs::temp_directory_path() / "vorn-rules-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so dir must be taken from made after
  // this call. ASSERT ends the test here if there is no folder to write into.
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  fs::path dir = made;
  auto write = [&](const char* name, size_t n) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to the reader.
    std::ofstream(dir / name, std::ios::binary) << std::string(n, 'x');
    return (dir / name).string();
  };
  ruleFile ok = readRuleFile(write("ok.txt", 1048576));
  EXPECT_EQ(ok.size, 1048576);
  EXPECT_FALSE(ok.big);
  EXPECT_EQ(ok.text.size(), 1048576u);
  // One byte over the limit: the true size is still reported, but the text stays empty.
  ruleFile big = readRuleFile(write("big.txt", 1048577));
  EXPECT_EQ(big.size, 1048577);
  EXPECT_TRUE(big.big);
  EXPECT_TRUE(big.text.empty());
  EXPECT_FALSE(readRuleFile(dir.string()).err.empty());
  EXPECT_FALSE(readRuleFile((dir / "missing").string()).err.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace gui
