/*
 * Connects the host to the desktop through Qt: a file dialog for rules, web addresses, the
 * clipboard and the widget palette. The dialog is the involved part, since it must run on the UI
 * thread while its caller may be a task on another one. rulesFilePicker queues the dialog there
 * and blocks on a shared Pending until a result arrives or the queued call is dropped. The other
 * functions check what they need first and quietly do nothing when it is absent.
 */
#include "host/desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <QWindow>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "toolkit/window.h"

namespace host {

void configureRulesDialog(QFileDialog& d) {
  d.setWindowTitle(QStringLiteral("选择规则文件"));
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setFileMode(QFileDialog::ExistingFile);
  d.setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
  // The first filter is the one active when the dialog opens.
  d.setNameFilters({QStringLiteral("规则文件 (*.yaml *.yml *.conf *.txt *.list)"), QStringLiteral("所有文件 (*)")});
}

// Must run on the UI thread and blocks in exec until the dialog closes. Cancelling gives an empty
// string.
std::string runRulesDialog(QWindow* parent) {
  QFileDialog d;
  configureRulesDialog(d);
  if (parent) {
    // The main window is a QWindow, not a widget: the dialog is attached to it as a transient child
    // (the native dialogs take their parent from there too).
    (void)d.winId();
    // windowHandle is null until the native window exists, which the winId call brings about.
    if (QWindow* own = d.windowHandle()) own->setTransientParent(parent);
  }
  if (d.exec() != QDialog::Accepted) return {};
  QStringList files = d.selectedFiles();
  if (files.isEmpty()) return {};
  return QDir::toNativeSeparators(files.front()).toStdString();
}

namespace {

// One dialog handed to the UI thread. Whoever drops the last copy of the queued function without
// running it (the application ending) wakes the waiting task with nothing.
struct Pending {
  // Guards done and path, which the UI thread sets and the waiting task reads.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<std::string> path;

  // The first call wins. After a normal dialog the Finisher's destructor calls this again with
  // nullopt, and done keeps that from wiping the chosen path.
  void finish(std::optional<std::string> p) {
    std::lock_guard lock(mu);
    if (done) return;
    done = true;
    path = std::move(p);
    cv.notify_all();
  }
};

// Cannot be copied, so its destructor runs once, when the last shared_ptr to it goes.
struct Finisher {
  explicit Finisher(std::shared_ptr<Pending> p) : pending(std::move(p)) {}
  Finisher(const Finisher&) = delete;
  Finisher& operator=(const Finisher&) = delete;
  ~Finisher() { pending->finish(std::nullopt); }
  std::shared_ptr<Pending> pending;
};

}  // namespace

std::function<internal::Result<std::string>()> rulesFilePicker(QWindow* parent) {
  // Becomes null if the window is destroyed before the picker is called; the dialog then opens
  // without a parent.
  QPointer<QWindow> window(parent);
  return [window]() -> internal::Result<std::string> {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return internal::Fail("file dialog: no application");
    // On the UI thread the dialog runs directly: queueing it and waiting would block the very
    // thread that has to run it.
    if (QThread::currentThread() == app->thread()) return runRulesDialog(window.data());
    auto pending = std::make_shared<Pending>();
    auto finisher = std::make_shared<Finisher>(pending);
    QMetaObject::invokeMethod(
        app,
        [window, finisher] { finisher->pending->finish(runRulesDialog(window.data())); },
        Qt::QueuedConnection);
    // Leaves the queued function as the only holder. If this reference stayed, a dropped call
    // would not destroy the Finisher and the wait below would not end.
    finisher.reset();
    std::unique_lock lock(pending->mu);
    // The predicate also covers a dialog that finished before the wait began.
    pending->cv.wait(lock, [&] { return pending->done; });
    // No path means the call never delivered a result; a cancelled dialog arrives as an empty
    // string and counts as success.
    if (!pending->path) return internal::Fail("file dialog: the application is closing");
    return *pending->path;
  };
}

void openWebAddress(const std::string& address) {
  QUrl url(QString::fromStdString(address), QUrl::TolerantMode);
  // The host has checked the text; Qt's reading of it must agree before the system sees it.
  QString scheme = url.scheme().toLower();
  // Text with another scheme, such as file:, or without a host is dropped and the caller is not
  // told.
  if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) return;
  QDesktopServices::openUrl(url);
}

void copyToClipboard(const std::string& text) {
  // The clipboard needs a GUI application; the cast gives null for a plain core application and
  // for none at all.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

namespace {

// The dark look's colours for the framework's own widgets.
QPalette darkPalette() {
  const QColor window("#13151A"), surface("#1A1D24"), raised("#252A34"), text("#ECEEF4"), muted("#A9B0C0"),
      faint("#8A93A6"), border("#2A303B"), accent("#4D6BF2");
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, surface);
  p.setColor(QPalette::AlternateBase, raised);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::PlaceholderText, faint);
  p.setColor(QPalette::Button, raised);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::ToolTipBase, surface);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor("#9DB3FF"));
  p.setColor(QPalette::Light, raised);
  p.setColor(QPalette::Midlight, border);
  p.setColor(QPalette::Mid, border);
  p.setColor(QPalette::Dark, window);
  p.setColor(QPalette::Shadow, Qt::black);
  // Has to follow the calls above, because setColor without a group sets every group, Disabled
  // included, and would undo the muted text.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, muted);
  return p;
}

}  // namespace

// Any value other than "dark" or "light" follows the system: with a dark system it gets
// darkPalette, otherwise the default palette. An explicit "light" uses the style's standard
// palette, so a dark system does not affect it.
void setThemeSource(std::string_view source) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (source == "dark" || (source != "light" && ui::App::SystemDark()))
    QApplication::setPalette(darkPalette());
  else if (source == "light")
    QApplication::setPalette(QApplication::style()->standardPalette());
  else
    QApplication::setPalette(QPalette());  // the platform's own palette again
}

}  // namespace host
