#pragma once
// The host's small desktop pieces behind its hooks: the rule-file dialog, the system's web handler,
// the clipboard and the widgets' light or dark palette. They need a QApplication (QtWidgets).
#include <functional>
#include <string>
#include <string_view>

#include "internal/error.h"

class QFileDialog;
class QWindow;

namespace host {

// An open-file dialog for one existing rule file: title "选择规则文件", button "选择", the filters
// "规则文件" (yaml, yml, conf, txt, list) and "所有文件" (*).
void configureRulesDialog(QFileDialog& dialog);

// Runs that dialog over parent (may be null) on the UI thread: the first chosen path with the
// system's separators, "" when the user cancelled.
std::string runRulesDialog(QWindow* parent);

// The pickRulesFile hook over the main window: from another thread it queues the dialog onto the UI
// thread and waits for it (on the UI thread it runs at once). An error when the application ends
// before the dialog could run; parent may be gone by then.
std::function<internal::Result<std::string>()> rulesFilePicker(QWindow* parent);

// Hands a checked web address to the system's default handler.
void openWebAddress(const std::string& address);

// Puts text on the clipboard as plain text.
void copyToClipboard(const std::string& text);

// The framework's light or dark choice for its own widgets (tray menu, file dialog): "dark", "light",
// or "system", which follows the system's dark preference as the window does.
void setThemeSource(std::string_view source);

}  // namespace host
