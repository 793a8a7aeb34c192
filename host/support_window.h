#pragma once
// The support chat window. On Linux it is a child process of our own executable ("support-window"):
// GTK and WebKitGTK there, Qt here, the two talking over a socket pair. The child hands every request
// of its page to this side, which answers it through serveSupport with the engine's Request, so the
// page reaches the service with the user's session; links that leave the chat come back here for
// OpenURL; the window's place comes back as it moves and is saved when it closes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/support.h"
#include "internal/error.h"

namespace host {

inline constexpr const char* kSupportVerb = "support-window";
inline constexpr const char* kSupportTitle = "在线客服";
inline constexpr int kSupportWidth = 420;
inline constexpr int kSupportHeight = 640;

// Messages over the socket pair: a kind byte and length-prefixed fields.
namespace supportwire {
enum Kind : char {
  Request = 'R',  // child → client: id, method, url, content type, body, "1" when the body failed
  Answer = 'A',   // client → child: id, status, header count, name/value pairs…, body
  OpenLink = 'O',  // child → client: an address outside the chat
  Place = 'P',    // child → client: x, y of the window whenever it moves
  Load = 'L',     // client → child: show this address
  Show = 'S',     // client → child: bring the window forward
};
struct Frame {
  char kind = 0;
  std::vector<std::string> fields;
};
// Whole frames or an error; both block. A frame larger than 64 MiB is refused.
internal::Result<> write(int fd, const Frame& f);
internal::Result<Frame> read(int fd);
}  // namespace supportwire

struct SupportOptions {
  std::string exe;   // the program itself
  SupportSend send;  // the engine's Request
  // Called on the reader's thread: the receivers post to the UI thread themselves.
  std::function<void(const std::string& address)> openURL;
  std::function<void(int x, int y)> savePlace;  // the last place, once the window has closed
  std::function<std::optional<std::pair<int, int>>()> place;  // the saved place, asked on open
};

class SupportWindow {
 public:
  explicit SupportWindow(SupportOptions options);
  // Closes the window and waits for the requests under way.
  ~SupportWindow();
  SupportWindow(const SupportWindow&) = delete;
  SupportWindow& operator=(const SupportWindow&) = delete;

  // Shows the window on the address: a new one, or the open one, reloaded only when the address
  // differs from the one it was opened or last reloaded on. Called on the UI thread, or another that
  // lives as long as the window: the child's parent-death signal follows the thread that started it.
  internal::Result<> open(const std::string& address);
  bool isOpen();

 private:
  struct Child;
  void readLoop(std::shared_ptr<Child> child);
  void serve(std::shared_ptr<Child> child, supportwire::Frame f);

  SupportOptions options_;
  std::mutex mu_;  // guards child_, at_ and threads_
  std::shared_ptr<Child> child_;
  std::string at_;
  std::vector<std::thread> threads_;
  std::mutex busyMu_;
  std::condition_variable idle_;
  int busy_ = 0;
};

// The child's side: runs the window until it closes. args: the verb, the address, and the saved x and
// y when there is a place; the socket is descriptor 3.
int runSupportWindow(const std::vector<std::string>& args);

// The process entry for the verb; nullopt for any other start.
std::optional<int> runSupportCommand(const std::vector<std::string>& args);

}  // namespace host
