// The pure readers of the rules: addresses, networks, the boxes' lines and rule files.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <unordered_set>

#include "gui/kit/patterns.h"
#include "gui/model/rules.h"
#include "internal/ascii.h"
#include "internal/format.h"
#include "internal/text.h"
#include "internal/utf8.h"

namespace gui {

namespace {

// internal::TrimSpace with the same white space, looking only at the ends: the parser trims every
// line and field, and a forward pass over a long line was most of its time.
bool spaceAt(std::string_view s, size_t i, size_t& n) {
  // n is the length of the character at i. A byte that does not decode gives n = 0 and counts as
  // no space, so trimming stops at broken text instead of skipping it.
  uint32_t cp = 0;
  n = internal::utf8::Decode(s, i, cp);
  return n != 0 && internal::IsSpace(cp);
}

// Returns a view into s, not a copy, so the result lives only as long as the text behind s. Text
// of white space alone gives an empty view.
std::string_view TrimSpace(std::string_view s) {
  size_t b = 0, n = 0;
  while (b < s.size() && spaceAt(s, b, n)) b += n;
  size_t e = s.size();
  while (e > b) {
    // UTF-8 decodes only forwards, so the lead byte of the last character is sought by stepping
    // back over at most three continuation bytes. For a trailing U+3000 (E3 80 80) that takes two
    // steps.
    size_t start = e - 1;
    while (start > b && e - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // The decoded character must end exactly at e. Otherwise stray continuation bytes follow it,
    // and cutting at start would drop them along with the space.
    if (!spaceAt(s, start, n) || start + n != e) break;
    e = start;
  }
  return s.substr(b, e - b);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits without a leading zero (but "0"), at most max; -1 when not.
int readSmallDecimal(std::string_view s, int max) {
  // Three digits at most keep v at 999 or below, so the sum cannot overflow. "0" passes, "00" and
  // "025" do not.
  if (s.empty() || s.size() > 3 || (s.size() > 1 && s[0] == '0')) return -1;
  int v = 0;
  for (char c : s) {
    if (!isDigit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v <= max ? v : -1;
}

// True inside ::ffff:0:0/96, where the last four bytes hold an IPv4 address.
bool isMapped(const std::array<uint8_t, 16>& a) {
  for (int i = 0; i < 10; ++i)
    if (a[i] != 0) return false;
  return a[10] == 0xff && a[11] == 0xff;
}

std::string writeIPv4(const uint8_t* p) {
  return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
         std::to_string(p[3]);
}

}  // namespace

std::string validText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = internal::utf8::Decode(s, i, cp);
    // Each undecodable byte becomes its own U+FFFD, and stepping by one resumes at the next byte,
    // so valid text after a broken sequence is kept.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += 1;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::optional<std::array<uint8_t, 4>> readIPv4(std::string_view s) {
  std::array<uint8_t, 4> a{};
  for (int part = 0; part < 4; ++part) {
    // The first three parts must end at a dot and the fourth takes all that is left. "1.2.3.4.5"
    // therefore ends with the part "4.5", which fails as a number.
    size_t dot = part < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos) return std::nullopt;
    int v = readSmallDecimal(s.substr(0, dot), 255);
    if (v < 0) return std::nullopt;
    a[part] = static_cast<uint8_t>(v);
    s = part < 3 ? s.substr(dot + 1) : std::string_view();
  }
  return a;
}

// Groups are written from the left as they are read, and gap records how many stood before the
// "::". The groups after it move to the end once their number is known.
std::optional<std::array<uint8_t, 16>> readIPv6(std::string_view s) {
  std::array<uint8_t, 16> a{};
  int groups = 0;    // 16-bit groups written so far
  int gap = -1;      // where "::" stands, in groups
  size_t i = 0;
  if (s.substr(0, 2) == "::") {
    gap = 0;
    i = 2;
    if (i == s.size()) return a;
  } else if (!s.empty() && s[0] == ':') {
    return std::nullopt;
  }
  while (i < s.size()) {
    // Refuses a ninth group before it could be written past the 16 bytes.
    if (groups == 8) return std::nullopt;
    // A dotted tail takes the last two groups.
    size_t end = s.find(':', i);
    std::string_view field = s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (end == std::string_view::npos && field.find('.') != std::string_view::npos) {
      // The quad fills two groups, so at most six may precede it; the writes then end at byte 15
      // at the latest.
      if (groups > 6) return std::nullopt;
      auto v4 = readIPv4(field);
      if (!v4) return std::nullopt;
      for (int k = 0; k < 4; ++k) a[groups * 2 + k] = (*v4)[k];
      groups += 2;
      i = s.size();
      break;
    }
    // An empty field also catches ":::", since the third colon is left over after the "::" has
    // been taken.
    if (field.empty() || field.size() > 4) return std::nullopt;
    int v = 0;
    for (char c : field) {
      int h = hexValue(c);
      if (h < 0) return std::nullopt;
      v = v * 16 + h;
    }
    a[groups * 2] = static_cast<uint8_t>(v >> 8);
    a[groups * 2 + 1] = static_cast<uint8_t>(v & 0xff);
    ++groups;
    if (end == std::string_view::npos) {
      i = s.size();
      break;
    }
    i = end + 1;
    if (i < s.size() && s[i] == ':') {
      // With two "::" the share of zeros in each would be ambiguous.
      if (gap >= 0) return std::nullopt;
      gap = groups;
      ++i;
      // The text may end in "::", as in "fe80::"; a single colon at the end is refused below.
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return std::nullopt;  // a trailing single ":"
    }
  }
  // Without "::" all eight groups must be written out.
  if (gap < 0) return groups == 8 ? std::optional(a) : std::nullopt;
  if (groups == 8) return std::nullopt;  // "::" must stand for at least one group
  // Move the groups after the gap to the end.
  int tail = groups - gap;
  std::array<uint8_t, 16> b{};
  for (int k = 0; k < gap * 2; ++k) b[k] = a[k];
  // "fe80::1" has groups = 2, gap = 1 and so tail = 1: fe80 stays in bytes 0-1, 0001 goes to bytes
  // 14-15, and b is zero between them.
  for (int k = 0; k < tail * 2; ++k) b[16 - tail * 2 + k] = a[gap * 2 + k];
  return b;
}

std::string writeIPv6(const std::array<uint8_t, 16>& a) {
  int g[8];
  for (int k = 0; k < 8; ++k) g[k] = a[k * 2] << 8 | a[k * 2 + 1];
  int bestAt = -1, bestLen = 1;  // a run must be at least two groups
  for (int k = 0; k < 8;) {
    if (g[k] != 0) {
      ++k;
      continue;
    }
    int j = k;
    while (j < 8 && g[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs: 2001:db8:0:0:1:0:0:1 becomes
    // "2001:db8::1:0:0:1".
    if (j - k > bestLen) {
      bestAt = k;
      bestLen = j - k;
    }
    k = j;
  }
  std::string out;
  char buf[8];
  for (int k = 0; k < 8; ++k) {
    if (k == bestAt) {
      out += "::";
      // One less than the run, because the loop's own ++k adds the last step.
      k += bestLen - 1;
      continue;
    }
    // After "::" no further colon is due.
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", g[k]);
    out += buf;
  }
  return out;
}

std::optional<std::string> addressText(std::string_view s) {
  if (auto v4 = readIPv4(s)) return writeIPv4(v4->data());
  auto v6 = readIPv6(s);
  if (!v6) return std::nullopt;
  // A mapped address and its plain IPv4 form give the same text, so the duplicate checks, which
  // compare texts, see them as one.
  if (isMapped(*v6)) return writeIPv4(v6->data() + 12);
  return writeIPv6(*v6);
}

std::optional<std::string> networkText(std::string_view s) {
  size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view addr = s.substr(0, slash), bits = s.substr(slash + 1);
  auto mask = [](uint8_t* p, int n, int prefix) {
    for (int k = 0; k < n; ++k) {
      int keep = prefix - k * 8;
      if (keep >= 8) continue;
      p[k] = keep <= 0 ? 0 : static_cast<uint8_t>(p[k] & (0xff << (8 - keep)));
    }
  };
  if (auto v4 = readIPv4(addr)) {
    int prefix = readSmallDecimal(bits, 32);
    if (prefix < 0) return std::nullopt;
    mask(v4->data(), 4, prefix);
    return writeIPv4(v4->data()) + "/" + std::to_string(prefix);
  }
  auto v6 = readIPv6(addr);
  if (!v6) return std::nullopt;
  int prefix = readSmallDecimal(bits, 128);
  if (prefix < 0) return std::nullopt;
  mask(v6->data(), 16, prefix);
  // A mapped network keeps its IPv6 prefix length, written the RFC 5952 way: "::ffff:" and a quad.
  std::string text = isMapped(*v6) ? "::ffff:" + writeIPv4(v6->data() + 12) : writeIPv6(*v6);
  return text + "/" + std::to_string(prefix);
}

std::optional<std::string> ipText(std::string_view s) {
  // A text with "/" and a bad prefix is not taken as an address afterwards, since neither address
  // reader accepts a slash.
  if (auto n = networkText(s)) return n;
  return addressText(s);
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  // With <= a last line without a line feed is still read. At the end nl is text.size(), so i
  // passes it and the loop stops.
  while (i <= text.size()) {
    size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(i, nl - i);
    line = line.substr(0, line.find('#'));
    line = TrimSpace(line);
    if (!line.empty()) out.emplace_back(line);
    i = nl + 1;
  }
  return out;
}

namespace {

// host:port with a port of digits, or [v6]:port; the host, or nothing when the text is no such pair.
std::optional<std::string_view> hostOfHostPort(std::string_view s) {
  size_t colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = s.substr(0, colon), port = s.substr(colon + 1);
  if (port.empty()) return std::nullopt;
  for (char c : port)
    if (!isDigit(c)) return std::nullopt;
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    return host;
  }
  // A bare IPv6 address such as "2001:db8::1" also ends in a colon and digits. The colons left in
  // its host show that it has no port, and the caller then sees the whole address.
  if (host.find_first_of(":[]") != std::string_view::npos) return std::nullopt;
  return host;
}

}  // namespace

parsedLines parseDomains(std::string_view text) {
  parsedLines out;
  std::set<std::string> seen;
  for (const std::string& line : lines(text)) {
    std::string lower = internal::AsciiLower(line);
    std::string_view d = lower;
    size_t scheme = d.find("://");
    if (scheme != std::string_view::npos) {
      d = d.substr(scheme + 3);
    }
    d = d.substr(0, d.find_first_of("/?"));
    // A pasted address may carry "user:password@" before the host.
    if (scheme != std::string_view::npos) {
      size_t at = d.rfind('@');
      if (at != std::string_view::npos) d = d.substr(at + 1);
    }
    if (auto host = hostOfHostPort(d)) d = *host;
    // The star goes first and the dots after it: "*.example.com" becomes ".example.com", then
    // "example.com".
    if (!d.empty() && d.front() == '*') d.remove_prefix(1);
    while (!d.empty() && d.front() == '.') d.remove_prefix(1);
    if (!d.empty() && d.back() == '.') d.remove_suffix(1);
    if (addressText(d)) {
      out.errs.push_back(line + "（IP 请填到 IP 规则）");
    } else if (domainPattern.matches(d)) {
      // Only the first of equal domains is kept, in its place; a repeat is dropped without an
      // error.
      if (seen.emplace(d).second) out.values.emplace_back(d);
    } else {
      out.errs.push_back(line);
    }
  }
  return out;
}

parsedLines parseIPs(std::string_view text) {
  parsedLines out;
  std::set<std::string> seen;
  for (const std::string& line : lines(text)) {
    if (auto ip = ipText(line)) {
      if (seen.insert(*ip).second) out.values.push_back(*ip);
    } else {
      out.errs.push_back(line);
    }
  }
  return out;
}

std::pair<backend::Rules, std::vector<std::string>> rulesState::edited() const {
  backend::Rules r;
  std::vector<std::string> errs;
  // Fills one list and adds its bad lines under the box's title. All four boxes are read even when
  // one has errors, so the user sees every bad line at once.
  auto take = [&](const char* title, const parsedLines& p, std::vector<std::string>& into) {
    into = p.values;
    for (const std::string& e : p.errs) errs.push_back(internal::Sprintf("%s：%s", title, e));
  };
  take("直连域名", parseDomains(directDomains), r.DirectDomains);
  take("代理域名", parseDomains(proxyDomains), r.ProxyDomains);
  take("直连 IP", parseIPs(directIPs), r.DirectIPs);
  take("代理 IP", parseIPs(proxyIPs), r.ProxyIPs);
  return {std::move(r), std::move(errs)};
}

// ---- Rule files ----

int64_t clashImport::SkippedCount() const {
  int64_t n = 0;
  for (const auto& [reason, count] : Skipped) n += count;
  return n;
}

std::string clashImport::breakdown() const {
  std::string out;
  auto part = [&](const char* label, const std::vector<std::string>& list) {
    // An empty list adds nothing, not even a separator, so the text never starts with " · ".
    if (list.empty()) return;
    if (!out.empty()) out += " · ";
    out += internal::Sprintf("%s %d", label, static_cast<int64_t>(list.size()));
  };
  part("直连域名", Rules.DirectDomains);
  part("代理域名", Rules.ProxyDomains);
  part("直连 IP", Rules.DirectIPs);
  part("代理 IP", Rules.ProxyIPs);
  if (SkippedCount() > 0) out += internal::Sprintf("（另有 %d 条暂不支持，已跳过）", SkippedCount());
  return out;
}

// Expects a trimmed line, as the marks are looked for at its very ends. "- 'DOMAIN,a.com,DIRECT' #
// x" loses the dash, then the remark, then the quotes; in another order the closing quote would
// not be last.
std::string clashEntry(std::string_view line) {
  if (!line.empty() && line.front() == '#') return {};
  if (!line.empty() && line.front() == '-') line = TrimSpace(line.substr(1));
  // Only a "#" after a space starts a remark; one inside a value stays.
  size_t hash = line.find(" #");
  if (hash != std::string_view::npos) line = TrimSpace(line.substr(0, hash));
  // The length check keeps a lone quote from pairing with itself.
  if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
    line = TrimSpace(line.substr(1, line.size() - 2));
  return std::string(line);
}

std::pair<std::vector<std::string>, bool> sectionRuleLines(const std::vector<std::string_view>& lines) {
  std::vector<std::string> out;
  bool found = false, inside = false;
  for (std::string_view raw : lines) {
    std::string_view t = TrimSpace(raw);
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      inside = internal::EqualFold(t, "[Rule]");
      // Stays true once a header was seen, even when its section is empty or another section
      // follows.
      found = found || inside;
      continue;
    }
    if (!inside || t.substr(0, 2) == "//" || t.substr(0, 1) == ";") continue;
    std::string e = clashEntry(t);
    if (!e.empty()) out.push_back(std::move(e));
  }
  return {std::move(out), found};
}

std::vector<std::string> clashRuleLines(std::string_view text) {
  // Lines end at a line feed, a CR before it included; a lone CR stays in its line.
  std::vector<std::string_view> split;
  for (size_t i = 0; i <= text.size();) {
    size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) nl = text.size();
    // The CR is dropped only when a line feed really follows it, not at the end of the text.
    size_t end = nl > i && text[nl - 1] == '\r' && nl < text.size() ? nl - 1 : nl;
    split.push_back(text.substr(i, end - i));
    i = nl + 1;
  }
  auto [section, found] = sectionRuleLines(split);
  // An empty "[Rule]" section still decides the format; the other readings are not tried.
  if (found) return section;

  std::vector<std::string> block;
  bool seen = false, open = false;
  for (std::string_view raw : split) {
    // A key at the left margin opens or closes a block. List items may stand at the margin too, so
    // "-" does not count as a key, and neither do blank lines or remarks.
    bool top = !raw.empty() && raw[0] != ' ' && raw[0] != '\t' && raw[0] != '-' && raw[0] != '#';
    if (top) {
      std::string_view key = TrimSpace(raw);
      key = TrimSpace(key.substr(0, key.find('#')));
      // The key must stand alone, apart from a remark: "rules: # mine" opens a block, while any
      // other key closes the open one.
      open = key == "rules:" || key == "payload:";
      seen = seen || open;
      continue;
    }
    if (!open) continue;
    std::string e = clashEntry(TrimSpace(raw));
    if (!e.empty()) block.push_back(std::move(e));
  }
  if (seen) return block;

  std::vector<std::string> all;
  for (std::string_view raw : split) {
    std::string e = clashEntry(TrimSpace(raw));
    if (!e.empty()) all.push_back(std::move(e));
  }
  return all;
}

clashImport parseClash(std::string_view text) {
  clashImport ci;
  std::unordered_set<std::string> seen;
  std::vector<std::string_view> f;
  for (const std::string& entry : clashRuleLines(text)) {
    // The fields are views into entry, so they are valid only within this round; the vector is
    // reused to save allocations.
    f.clear();
    std::string_view rest = entry;
    for (;;) {
      size_t comma = rest.find(',');
      std::string_view field = TrimSpace(rest.substr(0, comma));
      size_t b = field.find_first_not_of("\"'");
      size_t e = field.find_last_not_of("\"'");
      field = b == std::string_view::npos ? std::string_view() : field.substr(b, e - b + 1);
      // At least one field is pushed for every entry, so f[0] below exists.
      f.push_back(field);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    std::string type = internal::AsciiUpper(f[0]);
    bool ip = type == "IP-CIDR" || type == "IP-CIDR6";
    bool domain = type == "DOMAIN" || type == "DOMAIN-SUFFIX";
    if (!ip && !domain) {
      if (type.empty()) continue;
      // The type comes raw from the file and becomes a key shown as text, hence validText. A line
      // without any comma has no type to name.
      ++ci.Skipped[f.size() == 1 ? std::string("无类型") : validText(type)];
      continue;
    }
    // Type, value and target are required; further fields, such as "no-resolve", are ignored.
    if (f.size() < 3 || f[1].empty() || f[2].empty()) {
      ++ci.Skipped["格式不完整"];
      continue;
    }
    std::string_view v = f[1];
    if (v.substr(0, 2) == "+.") v.remove_prefix(2);
    if (v.substr(0, 1) == ".") v.remove_prefix(1);
    std::string value = internal::AsciiLower(v);
    // Any target other than DIRECT, in whatever case, puts the entry in a proxy list.
    bool direct = internal::EqualFold(f[2], "DIRECT");
    if (ip) {
      auto canon = ipText(value);
      if (!canon) {
        ++ci.Skipped["格式不完整"];
        continue;
      }
      value = *canon;
    } else if (!domainPattern.matches(value)) {
      ++ci.Skipped["格式不完整"];
      continue;
    }
    // Type and target play no part here, so the first rule for a value wins: after
    // "DOMAIN,a.com,DIRECT", the line "DOMAIN-SUFFIX,A.com,Proxy" only raises Dupes.
    if (!seen.insert(value).second) {
      ++ci.Dupes;
      continue;
    }
    auto& list = ip ? (direct ? ci.Rules.DirectIPs : ci.Rules.ProxyIPs)
                    : (direct ? ci.Rules.DirectDomains : ci.Rules.ProxyDomains);
    list.push_back(std::move(value));
  }
  return ci;
}

std::string fileSize(int64_t bytes) {
  if (bytes >= 1048576) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return buf;
  }
  if (bytes < 1024) return internal::Sprintf("%d B", bytes);
  // Rounds to the nearest KB: 1535 bytes give "1 KB", 1536 give "2 KB".
  return internal::Sprintf("%d KB", (bytes + 512) / 1024);
}

ruleFile readRuleFile(const std::string& path) {
  namespace fs = std::filesystem;
  ruleFile out;
  std::error_code ec;
  // Examined before it is opened: opening a FIFO would wait for a writer on the UI thread.
  fs::file_status st = fs::status(path, ec);
  if (ec) {
    out.err = ec.message();
    return out;
  }
  // status follows symbolic links, so a link to a regular file is accepted.
  if (!fs::is_regular_file(st)) {
    out.err = fs::is_directory(st) ? "这是一个文件夹" : "不是普通文件";
    return out;
  }
  uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    out.err = ec.message();
    return out;
  }
  out.size = static_cast<int64_t>(size);
  if (out.size > rulesFileLimit) {
    out.big = true;
    return out;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    out.err = std::error_code(errno, std::generic_category()).message();
    return out;
  }
  // One byte past the limit tells a file that grew since its size was taken.
  out.text.resize(static_cast<size_t>(rulesFileLimit) + 1);
  in.read(out.text.data(), static_cast<std::streamsize>(out.text.size()));
  // A file shorter than the buffer sets eof and fail, which is the usual case here; only bad means
  // a read error.
  if (in.bad()) {
    out.text.clear();
    out.err = std::error_code(errno ? errno : EIO, std::generic_category()).message();
    return out;
  }
  out.text.resize(static_cast<size_t>(in.gcount()));
  // The bytes really read replace the size taken earlier. A file of exactly 1048576 bytes passes;
  // one more marks it as big and its text is dropped.
  out.size = static_cast<int64_t>(out.text.size());
  if (out.size > rulesFileLimit) {
    out.big = true;
    out.text.clear();
  }
  return out;
}

}  // namespace gui
