// Every #include "…" of the libraries' files held against the table of libraries in
// docs/architecture.md, which says how the table is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/error.h"
#include "internal/text.h"

namespace checks {
namespace {

namespace fs = std::filesystem;
using internal::Fail;
using internal::Result;

// One row of the table. Its position in the parsed vector serves as the library's number
// throughout Checker, so the vector must not be reordered while a checker uses it.
struct Library {
  std::vector<std::string> names;    // the backticked names of the "library" cell
  std::vector<std::string> folders;  // the backticked entries of the "folder" cell
  // Only what the row itself names, empty for "std only". Checker works out what follows from it
  // in turn.
  std::vector<std::string> mayInclude;
};

// Returns the texts between pairs of backticks, in order: "`mid`, `mid-tool`" gives mid and
// mid-tool. A last backtick without a partner is ignored.
std::vector<std::string> backticked(std::string_view s) {
  std::vector<std::string> out;
  for (size_t open = s.find('`'); open != std::string_view::npos; open = s.find('`', open)) {
    size_t close = s.find('`', open + 1);
    if (close == std::string_view::npos) break;
    out.emplace_back(s.substr(open + 1, close - open - 1));
    // Continues behind the closing backtick, which would otherwise be taken as the opening of the
    // next pair.
    open = close + 1;
  }
  return out;
}

// Splits a row at its bars and trims each cell. The result points into the caller's text, so it is
// valid only as long as that text is unchanged. There is always at least one cell, even for an
// empty line.
std::vector<std::string_view> cells(std::string_view row) {
  row = internal::TrimSpace(row);
  // The outer bars go first, or "| a | b |" would yield an empty cell at either end.
  if (row.starts_with('|')) row.remove_prefix(1);
  if (row.ends_with('|')) row.remove_suffix(1);
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    size_t bar = row.find('|', start);
    // For the last cell the length is npos, which substr takes as the rest of the row.
    out.push_back(internal::TrimSpace(row.substr(start, bar == std::string_view::npos ? bar : bar - start)));
    if (bar == std::string_view::npos) return out;
    start = bar + 1;
  }
}

// The table whose head is "| library | folder | owns | may include |".
Result<std::vector<Library>> parseTable(std::string_view doc) {
  std::istringstream in{std::string(doc)};
  std::string line;
  bool inTable = false;
  std::vector<Library> out;
  while (std::getline(in, line)) {
    if (!inTable) {
      auto head = cells(line);
      // The four titles must match in spelling and order. Other tables before this one are passed
      // over because their heads differ.
      inTable = head == std::vector<std::string_view>{"library", "folder", "owns", "may include"};
      if (inTable) std::getline(in, line);  // the |---| line
      continue;
    }
    // The first line that does not begin with a bar ends the table, so nothing after it is read.
    if (!line.starts_with('|')) break;
    // These cells point into line, which the next getline overwrites; what is kept is copied into
    // the Library as strings.
    auto c = cells(line);
    if (c.size() != 4) return Fail("a row without four cells: " + line);
    Library lib{backticked(c[0]), backticked(c[1]), {}};
    if (lib.names.empty() || lib.folders.empty()) return Fail("a row without names or folders: " + line);
    // What follows a semicolon is prose and may hold backticked words of its own. Without a
    // semicolon find gives npos and the whole cell is kept.
    std::string_view may = c[3].substr(0, c[3].find(';'));
    if (may != "std only") {
      for (size_t start = 0;;) {
        size_t comma = may.find(',', start);
        std::string_view item = internal::TrimSpace(may.substr(start, comma == std::string_view::npos ? comma : comma - start));
        auto name = backticked(item);
        // The item must be exactly one backticked name. "internal" has none, "`b` and `c`" has
        // two, and a name with further words differs from its quoted form; all are refused, so a
        // slip in the table cannot quietly change a rule.
        if (name.size() != 1 || item != "`" + name[0] + "`") return Fail("not a library name: \"" + std::string(item) + "\" in " + line);
        lib.mayInclude.push_back(name[0]);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
    out.push_back(std::move(lib));
  }
  if (out.empty()) return Fail("no table of libraries");
  // Checked once all rows are read, because a row may name a library further down. Checker relies
  // on it: its lookups with at() would throw for an unknown name.
  for (const auto& lib : out)
    for (const auto& m : lib.mayInclude)
      if (std::none_of(out.begin(), out.end(), [&](const Library& l) { return std::ranges::count(l.names, m) > 0; }))
        return Fail(lib.names[0] + " may include " + m + ", which is no library of the table");
  return out;
}

// What the checker knows of the sources, kept apart from the disk so that a test can fill it by
// hand. Paths are relative to the root and use forward slashes, as the table's folder entries do.
struct Tree {
  std::map<std::string, std::string> files;              // path from the root → text
  // A source may be built into several targets, hence a set. Headers are usually in no target and
  // are placed by other means.
  std::map<std::string, std::set<std::string>> targets;  // path → the CMake targets it is a source of
};

// An include the table does not allow but that is known and about to go.
struct Exception {
  // The library must be a name in the table, as it is looked up with at(); included is the full
  // path from the root, not the text of the include line.
  std::string library, included;
};

// The constructor numbers the libraries and works out what each may include; run then maps both
// ends of every include to libraries and reports the pairs that are not allowed. Table and tree
// are held by reference and must outlive the checker.
class Checker {
 public:
  Checker(const std::vector<Library>& table, const Tree& tree) : table_(table), tree_(tree) {
    // All names of a row lead to the same number, so mid and mid-tool count as one library.
    for (size_t i = 0; i < table.size(); i++)
      for (const auto& n : table[i].names) byName_[n] = i;
    for (size_t i = 0; i < table.size(); i++) {
      // What a library may include is what it names and, in turn, what those may include.
      std::vector<size_t> todo{i};
      // Creates the entry even for a library that may include nothing, since allows() reads it
      // with at().
      allowed_[i];
      // A worklist in place of recursion. In the test table top names mid and mid names base, so
      // top ends with both. A library is queued only when newly inserted, so the loop ends even if
      // rows name each other in a circle.
      while (!todo.empty()) {
        size_t at = todo.back();
        todo.pop_back();
        for (const auto& m : table[at].mayInclude)
          if (allowed_[i].insert(byName_.at(m)).second) todo.push_back(byName_.at(m));
      }
    }
  }

  // Returns one message per forbidden include, empty when all is well. Files come in path order
  // and includes in line order, so the output is stable between runs.
  std::vector<std::string> run(const std::vector<Exception>& exceptions) const {
    // Static because compiling a regex is costly. It wants the # first on the line after blanks,
    // so an include behind // is not matched, and only the quoted form counts.
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> out;
    for (const auto& [path, text] : tree_.files) {
      auto from = librariesOf(path);
      if (from.empty()) continue;
      std::istringstream in(text);
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        std::string target = resolve(path, m[1]);
        if (target.empty()) continue;  // outside the tree: a system or third-party header, or generated
        auto to = librariesOf(target);
        if (allows(from, to) || excepted(from, target, exceptions)) continue;
        // A target inside the tree that belongs to no library is reported too: allows() finds no
        // pair for it, so only an exception lets it pass.
        out.push_back(path + ": includes " + target + " (" + shown(from) + " → " + (to.empty() ? "no library" : shown(to)) + ")");
      }
    }
    return out;
  }

 private:
  // Finds the owners of a file in three steps, the surest first: the build's target list, a source
  // beside it with the same stem, then the table's folders. An empty set means the file is no
  // library's.
  std::set<size_t> librariesOf(const std::string& path) const {
    std::set<size_t> out;
    // A listed file is decided here, even with an empty result. For mid/m_test.cpp the only target
    // is mid_test, which is not in the table, and the folder rule must not then claim the file for
    // mid.
    if (auto it = tree_.targets.find(path); it != tree_.targets.end()) {
      for (const auto& t : it->second)
        if (auto lib = byName_.find(t); lib != byName_.end()) out.insert(lib->second);
      return out;  // a source of tests, tools or benchmarks only is no library's
    }
    fs::path p(path);
    std::string name = p.filename().string();
    // Test headers are in no target list, so they are recognised by name before the folder rule
    // could give them to a library.
    if (name.ends_with("_test.cpp") || name.ends_with("_test.h")) return out;
    // A header or a file of the other system goes with the source of its name beside it.
    std::string stem = p.stem().string();
    // Reduces the name to its shared stem: mid/p_windows.cpp becomes p, which then finds
    // mid/p_linux.cpp and so belongs to mid.
    for (std::string_view suffix : {"_linux", "_windows"})
      if (stem.ends_with(suffix)) stem.resize(stem.size() - suffix.size());
    for (std::string_view suffix : {".cpp", "_linux.cpp", "_windows.cpp"}) {
      std::string sibling = (p.parent_path() / (stem + std::string(suffix))).generic_string();
      // The recursion is one step deep: the sibling is known to be in the target list, so the call
      // returns from the first branch.
      if (sibling != path && tree_.targets.contains(sibling)) return librariesOf(sibling);
    }
    // Anything else by the longest folder entry that matches; rows with equal entries share it.
    size_t best = 0;
    for (size_t i = 0; i < table_.size(); i++) {
      for (const auto& f : table_[i].folders) {
        if (!matches(f, path) || f.size() < best) continue;
        // A longer entry replaces what was found so far and an equal one joins it. For a file
        // top/side.x, "top/side.*" (10 characters) beats "top/" (4).
        if (f.size() > best) out.clear();
        best = f.size();
        out.insert(i);
      }
    }
    return out;
  }

  // Knows three forms of entry: a folder ending in a slash covers everything below it, "name.*"
  // covers files of that name with any extension, and anything else must be the exact path.
  static bool matches(const std::string& entry, const std::string& path) {
    if (entry.ends_with('/')) return path.starts_with(entry);
    if (entry.ends_with(".*")) {
      // Drops the star but keeps the dot, so "top/side.*" does not match top/sidebar.h. The search
      // for a slash behind it keeps out files in a folder such as top/side.d/.
      std::string stem = entry.substr(0, entry.size() - 1);
      return path.starts_with(stem) && path.find('/', stem.size()) == std::string::npos;
    }
    return path == entry;
  }

  // Tries the text as a path from the root, then relative to the including file. Normalising folds
  // "..", so "../base/a.h" in mid/m.cpp becomes base/a.h. An empty result means the tree has no
  // such file.
  std::string resolve(const std::string& from, const std::string& included) const {
    if (tree_.files.contains(included)) return included;
    std::string beside = (fs::path(from).parent_path() / included).lexically_normal().generic_string();
    return tree_.files.contains(beside) ? beside : "";
  }

  // One allowed pair is enough, so a file shared by several libraries passes if any of its owners
  // may include the target. A library may always include itself.
  bool allows(const std::set<size_t>& from, const std::set<size_t>& to) const {
    for (size_t f : from)
      for (size_t t : to)
        if (t == f || allowed_.at(f).contains(t)) return true;
    return false;
  }

  // Holds for one exact target and any file of the named library, not for one including file.
  bool excepted(const std::set<size_t>& from, const std::string& target, const std::vector<Exception>& list) const {
    for (const auto& e : list)
      if (e.included == target && from.contains(byName_.at(e.library))) return true;
    return false;
  }

  // Shows each library by the first name of its row, so a file of mid-tool appears as mid; several
  // owners are joined with "or".
  std::string shown(const std::set<size_t>& libs) const {
    std::string out;
    for (size_t l : libs) out += (out.empty() ? "" : " or ") + table_[l].names[0];
    return out;
  }

  const std::vector<Library>& table_;
  const Tree& tree_;
  std::map<std::string, size_t> byName_;
  // The complete sets, direct and indirect, fixed in the constructor; run only reads them.
  std::map<size_t, std::set<size_t>> allowed_;
};

// A file that cannot be opened gives an empty string and no error, so callers must notice the
// absence themselves, as the test does for the table and the target list.
std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

Tree sourceTree(const fs::path& root, const fs::path& targetList) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().filename().string();
    // Hidden folders, build folders (build, build-debug) and node_modules are left out at any
    // depth, so generated and foreign sources are not held to the table.
    if (it->is_directory() && (name.starts_with(".") || name.starts_with("build") || name == "node_modules")) {
      // Without this the iterator would still descend into the folder on its next step.
      it.disable_recursion_pending();
      continue;
    }
    std::string ext = it->path().extension().string();
    // Only these two extensions enter the tree; an include of any other kind of file resolves to
    // nothing and is skipped.
    if (it->is_regular_file() && (ext == ".h" || ext == ".cpp"))
      tree.files[fs::relative(it->path(), root).generic_string()] = readFile(it->path());
  }
  std::istringstream in(readFile(targetList));
  std::string line;
  while (std::getline(in, line)) {
    // Each line is a target, a tab and a path: "mid<tab>mid/m.cpp" adds mid to the owners of
    // mid/m.cpp. Lines without a tab are ignored.
    size_t tab = line.find('\t');
    if (tab != std::string::npos) tree.targets[line.substr(tab + 1)].insert(line.substr(0, tab));
  }
  return tree;
}

TEST(Includes, FollowTheTableOfLibraries) {
  fs::path root = VORN_SOURCE_DIR;
  auto table = parseTable(readFile(root / "docs/architecture.md"));
  ASSERT_TRUE(table) << table.error().Text();
  Tree tree = sourceTree(root, VORN_TARGET_SOURCES);
  // An unreadable or empty list would leave every file to the name and folder rules, so a source
  // known to be listed is checked before the result is relied on.
  ASSERT_TRUE(tree.targets.contains("internal/error.cpp")) << "no target sources in " << VORN_TARGET_SOURCES;
  // No exceptions are granted to the real tree.
  auto wrong = Checker(*table, tree).run({});
  // Gathers all violations into one message, so a single run shows everything there is to mend.
  std::string list;
  for (const auto& w : wrong) list += w + "\n";
  EXPECT_TRUE(wrong.empty()) << list;
}

// The checker itself, on a small table and tree.
TEST(Includes, Checker) {
  const char* doc = R"(# Libraries
| library | folder | owns | may include |
|---|---|---|---|
| `base` | `base/` | the ground | std only |
| `mid`, `mid-tool` | `mid/` | the middle | `base`; prose, with `names` after the semicolon |
| `top` | `top/` | the top | `mid` |
| `side` | `top/side.*` | beside the top | `base` |

Text after the table.
)";
  auto table = parseTable(doc);
  ASSERT_TRUE(table) << table.error().Text();
  ASSERT_EQ(table->size(), 4u);
  EXPECT_EQ((*table)[1].names, (std::vector<std::string>{"mid", "mid-tool"}));
  // Shows that the backticked word in the prose after the semicolon is not taken for a library.
  EXPECT_EQ((*table)[1].mayInclude, std::vector<std::string>{"base"});
  EXPECT_TRUE((*table)[0].mayInclude.empty());

  Tree tree;
  // Shared by all cases. Only the Linux half of p is listed, so the cases for p_windows.cpp and
  // p.h have to go through the sibling rule.
  tree.targets = {{"base/a.cpp", {"base"}}, {"mid/m.cpp", {"mid"}}, {"mid/p_linux.cpp", {"mid"}},
                  {"top/t.cpp", {"top"}},    {"top/side.cpp", {"side"}}, {"mid/m_test.cpp", {"mid_test"}},
                  {"mid/tool.cpp", {"mid-tool"}}};
  struct Case {
    std::string file, text;
    std::vector<std::string> want;
  } cases[] = {
      {"top/t.cpp", "#include \"mid/m.h\"\n", {}},
      {"top/t.cpp", "#include \"base/a.h\"\n", {}},  // through mid
      {"top/t.cpp", "#include <vector>\n#include \"gtest/gtest.h\"\n", {}},  // outside the tree
      {"base/a.cpp", "#include \"base/a.h\"\n", {}},
      {"base/a.cpp", "  #  include \"mid/m.h\" // no\n", {"base/a.cpp: includes mid/m.h (base → mid)"}},
      {"base/a.h", "#include \"top/t.h\"\n", {"base/a.h: includes top/t.h (base → top)"}},
      {"mid/p_windows.cpp", "#include \"top/t.h\"\n", {"mid/p_windows.cpp: includes top/t.h (mid → top)"}},
      {"mid/p.h", "#include \"top/t.h\"\n", {"mid/p.h: includes top/t.h (mid → top)"}},
      {"mid/tool.cpp", "#include \"top/t.h\"\n", {"mid/tool.cpp: includes top/t.h (mid → top)"}},
      {"top/side.cpp", "#include \"mid/m.h\"\n", {"top/side.cpp: includes mid/m.h (side → mid)"}},
      {"top/side.h", "#include \"top/t.h\"\n", {"top/side.h: includes top/t.h (side → top)"}},
      {"base/a.cpp", "#include \"a.h\"\n", {}},  // beside the file
      {"mid/m.cpp", "#include \"mid/m_test.h\"\n", {"mid/m.cpp: includes mid/m_test.h (mid → no library)"}},
      {"mid/m_test.cpp", "#include \"top/t.h\"\n", {}},  // tests are no library's
      {"mid/m.cpp", "#include \"top/t.h\"\n", {}},       // the exception below
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that the text of one does not remain in the next.
    Tree t = tree;
    // The headers need only exist for includes to resolve. They are added before the case's own
    // text, which must replace the empty one where the case is itself a header, such as base/a.h.
    for (const char* f : {"base/a.h", "mid/m.h", "mid/p.h", "top/t.h", "top/side.h", "mid/m_test.h"}) t.files[f] = "";
    t.files[c.file] = c.text;
    // Both cases for mid/m.cpp get the exception for top/t.h. The one including mid/m_test.h is
    // still reported, which shows that an exception covers its own target only.
    bool excepted = c.file == "mid/m.cpp";
    auto got = Checker(*table, t).run(excepted ? std::vector<Exception>{{"mid", "top/t.h"}} : std::vector<Exception>{});
    EXPECT_EQ(got, c.want) << c.file << ": " << c.text;
  }
}

TEST(Includes, TableFormErrors) {
  // The head is valid, so each case fails through its rows alone; with no rows at all the table
  // counts as not found.
  const char* head = "| library | folder | owns | may include |\n|---|---|---|---|\n";
  struct Case {
    std::string rows, error;
  } cases[] = {
      {"", "no table of libraries"},
      {"| `a` | `a/` | x | internal, `b` |\n| `b` | `b/` | y | std only |\n", "not a library name: \"internal\""},
      {"| `a` | `a/` | x | `b` and `c` |\n", "not a library name: \"`b` and `c`\""},
      {"| `a` | `a/` | x | `c` |\n", "a may include c, which is no library of the table"},
      {"| `a` | `a/` | x |\n", "a row without four cells"},
      {"| a | `a/` | x | std only |\n", "a row without names or folders"},
  };
  for (const auto& c : cases) {
    auto got = parseTable(std::string(head) + c.rows);
    ASSERT_FALSE(got) << c.rows;
    // Compares a part of the message, since several errors also quote the offending row.
    EXPECT_NE(got.error().Text().find(c.error), std::string::npos) << got.error().Text();
  }
}

}  // namespace
}  // namespace checks
