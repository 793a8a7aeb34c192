// Key scopes: keys given inside a scope are combined with its path, so short fixed keys stay apart
// between instances and each keeps its own state; the harness finds them by path. The per-frame key
// index answers Find, Occurrence and LastRect as the tree search did.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "toolkit/engine.h"
#include "toolkit/testing/harness.h"
#include "toolkit/tree.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// Checks how keys declared inside scopes turn into paths and ids, and that lookup, input and
// stored state follow them. A view opens scopes with a callback or a guard and gives its elements
// short keys; the harness then finds them by full path or by the last segments of one. Later tests
// look below the harness, at the id hashes and at the tree's key index, which is compared with
// linear searches. Most views read the test's locals by reference, so a test changes them and
// builds a frame before it checks.
TEST(Scope, KeysInALoopNeedNoLabelsAndAreFoundByPath) {
  std::vector<int> clicks;
  Harness h([&](Context& c) {
    c.Column([&] {
      for (int i = 0; i < 3; i++) {
        c.Scope(i, [&] {
          c.Key("card").Row([&] {
            c.Key("name").Text("节点 " + std::to_string(i));
            // The index is captured by value because the handler runs after the loop has ended;
            // clicks is shared by reference and outlives the harness.
            c.Key("connect").Box().Size(60, 24).OnClick([&clicks, i] { clicks.push_back(i); });
          }).Height(40);
        });
      }
    });
  });
  // Rows are 40 high with no gap, so the top of an element tells which scope it came from:
  // "connect" with occurrence 2 must be at 2 * 40 = 80.
  struct Case {
    const char* key;
    int occurrence;
    float y;  // top of the element found
  };
  const Case cases[] = {
      {"0/connect", 0, 0}, {"1/connect", 0, 40}, {"2/connect", 0, 80},  // full paths
      {"connect", 0, 0},   {"connect", 2, 80},                          // the end of a path
      {"1/card", 0, 40},   {"card", 1, 40},
  };
  for (const Case& k : cases) {
    testing::Found f = h.Find(k.key, k.occurrence);
    ASSERT_TRUE(f) << k.key << " #" << k.occurrence;
    EXPECT_EQ(f.rect.y, k.y) << k.key << " #" << k.occurrence;
    // Wrapping one side in std::string compares the characters, not the pointers. The key found is
    // the bare one, without its scope.
    EXPECT_EQ(f.key, k.key == std::string("card") || k.key == std::string("1/card") ? "card" : "connect");
  }
  EXPECT_EQ(h.Find("2/connect").path, "2/connect");
  EXPECT_EQ(h.Count("connect"), 3);
  EXPECT_EQ(h.Count("1/connect"), 1);
  EXPECT_FALSE(h.Find("3/connect"));
  // Occurrences count from 0, so with three matches 3 is one past the last.
  EXPECT_FALSE(h.Find("connect", 3));
  h.Click("1/connect");
  h.Click("connect", 2);
  EXPECT_EQ(clicks, (std::vector<int>{1, 2}));
}

TEST(Scope, APlainKeyOutsideScopesComesFirstEvenWithASlash) {
  Harness h([](Context& c) {
    c.Key("a/b").Box().Size(10, 10);  // a key that happens to hold a slash
    c.Scope("a", [&] { c.Key("b").Box().Size(20, 20); });
    c.Key("b").Box().Size(30, 30);
  });
  // The three boxes differ in width so that the result names its source. Both the plain key and
  // the scoped one read as "a/b", yet only the plain one is found and counted.
  EXPECT_EQ(h.Find("a/b").rect.w, 10);
  EXPECT_EQ(h.Count("a/b"), 1);
  // The unscoped "b" wins although it is declared after the scoped one, so this precedence does
  // not follow tree order.
  EXPECT_EQ(h.Find("b").rect.w, 30) << "the unscoped key, not the scoped one";
  EXPECT_EQ(h.Count("b"), 1);
}

TEST(Scope, GuardsAndNestingBuildThePath) {
  Harness h([](Context& c) {
    {
      // The guard must be a named variable: it holds the scope open until the enclosing block
      // ends, while an unnamed temporary would close it at the end of the statement.
      auto outer = c.PushScope("page");
      c.Scope("card", [&] {
        // This guard is destroyed as the callback returns, before "card" is closed, so the scopes
        // end in the reverse of the order they began.
        auto inner = c.PushScope(7);
        c.Key("k").Box().Size(10, 10);
      });
      c.Key("k").Box().Size(20, 20);  // back in "page" once the card's scopes ended
    }
    c.Key("k").Box().Size(30, 30);  // outside every scope
  });
  EXPECT_EQ(h.Find("page/card/7/k").rect.w, 10);
  EXPECT_EQ(h.Find("page/k").rect.w, 20);
  EXPECT_EQ(h.Find("k").rect.w, 30);
  EXPECT_EQ(h.Find("card/7/k").rect.w, 10) << "the end of a path";
  EXPECT_EQ(h.Find("7/k").rect.w, 10);
  // A partial path has to match neighbouring segments; this one leaves out the 7.
  EXPECT_FALSE(h.Find("card/k"));
  EXPECT_EQ(h.Find("page/card/7/k").path, "page/card/7/k");
}

TEST(Scope, IdsAreAStableHashOfTheScopeAndTheKey) {
  using detail::KeyId;
  using detail::PathId;
  using detail::ScopedId;
  // Fixed values: the ids do not depend on the standard library, the build or the run.
  EXPECT_EQ(KeyId("connect"), 0x205c4d9ec59c20b3ULL);
  EXPECT_EQ(KeyId(""), 0xf52a15e9a9b5e89bULL);
  EXPECT_EQ(PathId("card/connect"), 0x4877694d9cddfc71ULL);
  // A path is hashed segment by segment: KeyId for the first, then ScopedId folds each further
  // segment into the result so far.
  EXPECT_EQ(PathId("card/connect"), ScopedId(KeyId("card"), "connect"));
  EXPECT_EQ(PathId("a/b/c"), ScopedId(ScopedId(KeyId("a"), "b"), "c"));
  EXPECT_EQ(PathId("connect"), KeyId("connect"));
  // KeyId hashes a slash as an ordinary character, which keeps a key holding one apart from the
  // scoped path that reads the same.
  EXPECT_NE(ScopedId(KeyId("a"), "b"), KeyId("a/b"));
  EXPECT_NE(ScopedId(KeyId("a"), "b"), ScopedId(KeyId("b"), "a"));
  EXPECT_EQ(KeyId("x") & 1, 1u) << "keyed ids are odd";
  EXPECT_EQ(ScopedId(KeyId("s"), "x") & 1, 1u);
}

// What each of two scopes with the same inner keys reads back in its own frame.
struct Seen {
  bool hovered = false, pressed = false, focused = false;
  float scroll = 0;
};

TEST(Scope, KeyedStateFollowsScopedKeys) {
  std::map<std::string, std::string> texts{{"a", ""}, {"b", ""}};
  std::map<std::string, Seen> seen;
  Harness h([&](Context& c) {
    c.Column([&] {
      for (const char* name : {"a", "b"}) {
        c.Scope(name, [&] {
          Seen& s = seen[name];
          // Bare keys in these queries resolve within the current scope. They run before the
          // elements are declared in this pass, so they report what earlier frames left behind.
          s.hovered = c.Hovered("btn");
          s.pressed = c.Pressed("btn");
          s.focused = c.Focused("in");
          s.scroll = c.ScrollOffset("list");
          c.Row([&] {
            c.Key("btn").Box().Size(80, 30).OnClick([] {});
            c.Key("in").Input(texts[name]).Size(120, 30);
            c.Key("list").Scroll([&] {
              for (int i = 0; i < 10; i++) c.Box().Height(40);
            }).Size(100, 100);
          }).Gap(10);
        });
      }
    }).Gap(10);
  });
  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<void()> check;
  };
  // The steps share one harness and must stay in order: "release" needs the press before it,
  // "caret" types into the field that "focus" clicked, and the last step expects a's offset of 60
  // to have survived.
  const Case cases[] = {
      {"hover", [&] { h.Hover("a/btn"); },
       [&] {
         EXPECT_TRUE(seen["a"].hovered);
         EXPECT_FALSE(seen["b"].hovered);
       }},
      {"press", [&] { h.Press(h.Find("b/btn").rect.Center()); },
       [&] {
         EXPECT_TRUE(seen["b"].pressed);
         EXPECT_FALSE(seen["a"].pressed);
         EXPECT_FALSE(seen["a"].hovered);
       }},
      {"release", [&] { h.Release(h.Find("b/btn").rect.Center()); },
       [&] { EXPECT_FALSE(seen["b"].pressed); }},
      {"focus", [&] { h.Click("b/in"); },
       [&] {
         EXPECT_TRUE(seen["b"].focused);
         EXPECT_FALSE(seen["a"].focused);
         EXPECT_EQ(h.FocusedKey(), "b/in");
       }},
      {"caret", [&] { h.Type("xy"); },
       [&] {
         EXPECT_EQ(texts["b"], "xy");
         EXPECT_EQ(texts["a"], "");
         EXPECT_EQ(h.Find("b/in").caret, 2);
         EXPECT_EQ(h.Find("a/in").caret, 0);
       }},
      {"focus moves", [&] { h.Click("a/in"); },
       [&] {
         EXPECT_TRUE(seen["a"].focused);
         EXPECT_FALSE(seen["b"].focused);
         // Moving the focus does not reset the caret that typing "xy" left at 2.
         EXPECT_EQ(h.Find("b/in").caret, 2) << "b keeps its caret";
       }},
      {"scroll", [&] { h.Scroll("a/list", 60); },
       [&] {
         EXPECT_EQ(seen["a"].scroll, 60);
         EXPECT_EQ(seen["b"].scroll, 0);
       }},
      {"scroll the other", [&] { h.Scroll("b/list", 25); },
       [&] {
         EXPECT_EQ(seen["a"].scroll, 60);
         EXPECT_EQ(seen["b"].scroll, 25);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.act();
    // Builds the view once more so that its queries pick up the result of the action before the
    // check reads them.
    h.Frame();
    k.check();
  }
}

TEST(Scope, LoopsAndPopoversFollowScopedNames) {
  bool readB = false;
  bool open = false;
  std::map<std::string, float> phase;
  Harness h([&](Context& c) {
    c.Row([&] {
      for (const char* name : {"a", "b"}) {
        c.Scope(name, [&] {
          // The short circuit keeps b from calling Loop at all until readB is set, so its loop
          // cannot start together with a's.
          if (name[0] == 'a' || readB) phase[name] = c.Loop("pulse", 1s);
          c.Key("more").Box().Size(40, 30);
          if (name[0] == 'b' && open) c.Key("menu").Popover("more", [&] { open = false; }, [&] { c.Text("菜单"); });
        });
      }
    }).Gap(200).Padding(20);
  });
  h.Advance(250ms);
  readB = true;
  h.Frame();
  // 250 ms into a 1 s loop is a phase of 0.25. Building the extra frame starts b near 0 without
  // moving a beyond the tolerance.
  EXPECT_NEAR(phase["a"], 0.25f, 0.02f);
  EXPECT_NEAR(phase["b"], 0.0f, 0.02f) << "b's loop is its own, started when first read";
  open = true;
  h.Frame();
  testing::Found menu = h.Find("b/menu");
  ASSERT_TRUE(menu);
  // With a padding of 20, a width of 40 and a gap of 200, a's button starts at 20 and b's at 260,
  // so the wrong anchor would be plain to see.
  EXPECT_EQ(menu.rect.x, h.Find("b/more").rect.x) << "anchored to b's button, not a's";
  EXPECT_GT(menu.rect.y, h.Find("b/more").rect.Bottom() - 1);
}

TEST(Scope, SiblingScopesWithOneIdAreDuplicatesThatKeepClicksApart) {
  std::vector<int> clicks;
  // Sized up front because the view writes by index.
  std::vector<bool> hovered(2);
  Harness h([&](Context& c) {
    c.Column([&] {
      for (int i = 0; i < 2; i++) {
        c.Scope("card", [&] {
          hovered[size_t(i)] = c.Hovered("connect");
          c.Key("connect").Box().Size(60, 24).OnClick([&clicks, i] { clicks.push_back(i); });
        });
      }
    }).Gap(10);
  });
  EXPECT_EQ(h.Count("card/connect"), 2);
  // Pressed on the second, released on the first: no click anywhere.
  h.Press(h.Find("card/connect", 1).rect.Center());
  h.Release(h.Find("card/connect", 0).rect.Center());
  EXPECT_TRUE(clicks.empty());
  h.Click("card/connect", 1);
  h.Click("card/connect", 0);
  // The handlers stay separate per occurrence even though the elements share one id.
  EXPECT_EQ(clicks, (std::vector<int>{1, 0}));
  h.Hover("card/connect", 1);
  h.Frame();
  // Only the second box is under the pointer, but both queries ask about the same id.
  EXPECT_TRUE(hovered[0] && hovered[1]) << "one key to the state store, as unscoped duplicates";
}

// The index finds what the element-by-element search finds, across a tree with duplicates, unkeyed
// elements, scopes, layers and an index that grows while the tree does.
TEST(KeyIndex, AgreesWithTheTreeSearch) {
  std::string tip = "提示";
  Harness h([&](Context& c) {
    c.Column([&] {
      // The pair (i % 7, i % 50) repeats only after 350 steps, so the 300 rows all get different
      // ids, while the "dup" boxes share one id per scope.
      for (int i = 0; i < 300; i++) {
        c.Scope(i % 7, [&] {
          c.Key("row-" + std::to_string(i % 50)).Row([&] {
            c.Text("x");
            c.Key("dup").Box().Size(4, 4);
          }).Height(3);
        });
        if (i % 3 == 0) c.Key("plain").Box().Height(1);
      }
      c.Key("tipped").Box().Size(50, 20).Tooltip(tip);
    });
    c.Overlay([&] { c.Key("dup").Box().Size(5, 5); });
  });
  h.Hover("tipped");
  h.Advance(600ms);  // the tooltip layer joins the tree after the view
  const detail::Tree& t = h.GetWindow().EngineRef().Current();
  std::map<uint64_t, int> counts;
  t.ForEach([&](const Element& e) { counts[detail::Access::Id(e)]++; });
  // The 300 distinct rows alone cannot pass this; the unkeyed texts need ids of their own too.
  ASSERT_GT(counts.size(), 600u);
  for (const auto& [id, n] : counts) {
    ASSERT_EQ(t.CountOf(id), n);
    // Running to n inclusive also compares the answers for one occurrence past the last match.
    for (int k = 0; k <= n; k++) ASSERT_EQ(t.Find(id, k), detail::FindLinear(t, id, k)) << id << " #" << k;
    EXPECT_EQ(h.GetWindow().EngineRef().LastRect(id), detail::LastRectLinear(t, id));
  }
  t.ForEach([&](const Element& e) { ASSERT_EQ(t.Occurrence(&e), detail::OccurrenceLinear(t, &e)); });
  EXPECT_EQ(t.Find(detail::KeyId("no such key")), nullptr);
  EXPECT_EQ(t.Find(detail::KeyId("plain"), -1), nullptr);
  // Added for i = 0, 3, … 297, outside the numbered scopes, hence 100 under one id.
  EXPECT_EQ(t.CountOf(detail::KeyId("plain")), 100);
  EXPECT_EQ(h.Count("dup"), 1) << "the overlay's, outside every scope";
  // Scope 0 is entered for i = 0, 7, … 294, which makes 43; the row's own key is not part of the
  // path.
  EXPECT_EQ(h.Count("0/dup"), 43);
}

}  // namespace
}  // namespace ui
