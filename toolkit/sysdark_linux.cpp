#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QString>
#include <cstdlib>
#include <cstring>

#include "toolkit/sysdark.h"

namespace ui::detail {

namespace {

// The desktop portal's "color-scheme": 0 no preference, 1 dark, 2 light. Returns -1 when unknown.
int PortalScheme() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return -1;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.Settings", "Read");
  call << QString("org.freedesktop.appearance") << QString("color-scheme");
  QDBusMessage reply = bus.call(call, QDBus::Block, 300);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
  QVariant v = reply.arguments().front();
  // The value comes wrapped in one or two variants.
  for (int i = 0; i < 2 && v.canConvert<QDBusVariant>(); i++) v = v.value<QDBusVariant>().variant();
  bool ok = false;
  uint scheme = v.toUInt(&ok);
  return ok ? int(scheme) : -1;
}

}  // namespace

bool SystemPrefersDark() {
  int scheme = PortalScheme();
  if (scheme >= 0) return scheme == 1;
  // Without a portal, a GTK theme forced through the environment ("Adwaita:dark").
  const char* gtk = std::getenv("GTK_THEME");
  return gtk && (std::strstr(gtk, ":dark") || std::strstr(gtk, "-dark"));
}

}  // namespace ui::detail
