// Connection control: the in-process proxy, the helper for the tunnel kinds, and the status poll.
#include <filesystem>

#include "host/app.h"
#include "internal/format.h"
#include "tunnel/install.h"
#include "tunnel/paths.h"

namespace host {

namespace fs = std::filesystem;
using internal::Fail;
using internal::Result;

Result<int64_t> App::Probe(const std::string& node) { return engine_.ProbeLatency(node); }

Result<> App::Refresh() { return engine_.ForceGetAppData(); }

bool App::HelperInstalled() {
  std::error_code ec;
  return fs::exists(fsPath(tunnel::HelperExe()), ec);
}

Result<> App::UninstallHelper() { return tunnel::Uninstall(); }

// Until the connection control lands.
Result<> App::Connect(const std::string&, const gui::Settings&) { return Fail("Connect: not available yet"); }
Result<> App::Disconnect() { return Fail("Disconnect: not available yet"); }
Result<> App::Select(const std::string&, const std::string&) { return Fail("Select: not available yet"); }

}  // namespace host
