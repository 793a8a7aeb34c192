// File drops through the window's drag and drop events: the hover state by key while files are over a
// zone, the drop with the local paths, and drags that carry no files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using testing::Harness;

// Drives file drags and drops through the harness and checks what the view sees while it is built
// and what the drop handler receives. The views copy DragHover into a local captured by reference,
// so after each event the test reads the value from the latest build. The first test runs one
// sequence in which later counts depend on earlier drops; the second repeats the drag and the drop
// with an empty path list.
TEST(Drop, HoverStateAndDroppedPaths) {
  std::vector<std::vector<std::string>> drops;
  bool hoverSeen = false;
  Harness h([&](Context& c) {
    hoverSeen = c.DragHover("import-zone");
    c.Column([&] {
      c.Key("import-zone")
          .DropZone([&] { c.Key("zone-label").Text("点击选择文件，或把文件拖到这里"); })
          .Padding(22, 16)
          .Background(hoverSeen ? Color::Hex(0xEAF0FF) : Color::Hex(0xF0F1F5))
          .OnDrop([&](const std::vector<std::string>& paths) { drops.push_back(paths); });
      c.Key("elsewhere").Box().Size(100, 60);
    });
  });
  // The label is a child of the zone, so this drag reaches the zone only through its content.
  h.DragFiles(h.Find("zone-label").rect.Center(), {"/tmp/rules.yaml"});
  EXPECT_TRUE(hoverSeen) << "the view sees the drag over the zone, also over its children";
  EXPECT_TRUE(h.Find("import-zone").dragHover);
  EXPECT_EQ(h.Find("import-zone").background, Color::Hex(0xEAF0FF));
  h.DragFiles(h.Find("elsewhere").rect.Center(), {"/tmp/rules.yaml"});
  EXPECT_FALSE(hoverSeen);
  // Returns the drag to the zone first, because the hover is already off after "elsewhere" and
  // leaving would otherwise prove nothing.
  h.DragFiles(h.Find("import-zone").rect.Center(), {"/tmp/rules.yaml"});
  h.LeaveDrag();
  EXPECT_FALSE(hoverSeen) << "a drag that leaves the window ends the hover";
  // Two files in one drop must give one handler call with both paths in order, with the space and
  // the non-ASCII characters intact.
  h.DropFilesOn("import-zone", {"/tmp/规则 1.yaml", "/tmp/two.txt"});
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], (std::vector<std::string>{"/tmp/规则 1.yaml", "/tmp/two.txt"}));
  EXPECT_FALSE(hoverSeen);
  h.DropFiles(h.Find("elsewhere").rect.Center(), {"/tmp/x"});
  EXPECT_EQ(drops.size(), 1u) << "outside the zone nothing takes it";
}

TEST(Drop, ADragWithoutFilesIsIgnored) {
  int drops = 0;
  bool hoverSeen = false;
  Harness h([&](Context& c) {
    hoverSeen = c.DragHover("zone");
    c.Key("zone").DropZone([&] { c.Box().Size(100, 100); }).OnDrop([&](const std::vector<std::string>&) { drops++; });
  });
  h.DragFiles(h.Find("zone").rect.Center(), {});
  EXPECT_FALSE(hoverSeen);
  // The drop is tried as well as the drag, since the handler must stay uncalled even when the
  // release is over the zone.
  h.DropFilesOn("zone", {});
  EXPECT_EQ(drops, 0);
}

}  // namespace
}  // namespace ui
