#pragma once
// The accessibility bridge: the elements of the last frame that a screen reader should know (those
// with a role, a label, inputs and links) as Qt accessible interfaces under the window's own, with
// focus, state, name and text events after each frame.
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/engine.h"

class QAccessibleInterface;
class QWindow;

namespace ui::detail {

class AccessBridge {
 public:
  AccessBridge(QWindow* window, Engine& engine);
  ~AccessBridge();
  AccessBridge(const AccessBridge&) = delete;
  AccessBridge& operator=(const AccessBridge&) = delete;

  // Sends the events of what changed in the frame just built (only while a screen reader listens, or
  // an observer is set).
  void AfterFrame();
  void SetObserver(std::function<void(const std::string&)> f) { observer_ = std::move(f); }

  // The exposed elements of the current frame; item 0 stands for the window.
  struct Item {
    const Element* element = nullptr;
    uint64_t id = 0;
    int occurrence = 0;
    int parent = -1;
    std::vector<int> children;
  };
  const std::vector<Item>& Items();
  int IndexOf(uint64_t id, int occurrence);
  QAccessibleInterface* Node(int item);  // the interface of an item (0: the window's)
  QWindow* Window() const { return window_; }
  Engine& GetEngine() { return engine_; }
  void Changed();  // the user acted through accessibility: redraw
  std::function<void()> onChange;

 private:
  void Build();

  QWindow* window_;
  Engine& engine_;
  std::vector<Item> items_;
  std::map<std::pair<uint64_t, int>, int> index_;
  uint64_t builtFrame_ = ~uint64_t(0);
  std::map<std::pair<uint64_t, int>, QAccessibleInterface*> nodes_;
  std::function<void(const std::string&)> observer_;
  struct Seen {
    std::string name;
    int checked = -1;  // -1: not checkable
    bool disabled = false;
    QString value;
  };
  std::map<std::pair<uint64_t, int>, Seen> seen_;
  uint64_t focusSerial_ = 0;
};

// The role an element is exposed with (its own, else from what it is), and its accessible name (its
// label, else the text inside it).
Role ExposedRole(const Element& e);
std::string ExposedName(const Element& e);
bool Exposed(const Element& e);

}  // namespace ui::detail
