// Settings, routing rules and the small pass-throughs to the desktop.
#include "host/app.h"
#include "internal/format.h"

namespace host {

using internal::Fail;
using internal::Result;

// Until the settings and rules land.
void App::CopyText(const std::string&) {}
void App::OpenURL(const std::string&) {}
Result<std::string> App::PickRulesFile() { return Fail("PickRulesFile: not available yet"); }
Result<> App::SaveImported(const gui::Rules&, const std::string&) { return Fail("SaveImported: not available yet"); }
Result<> App::SaveRules(const gui::Rules&) { return Fail("SaveRules: not available yet"); }
void App::SaveSettings(const gui::Settings&) {}
Result<> App::SetOpenAtLogin(bool) { return Fail("SetOpenAtLogin: not available yet"); }

}  // namespace host
