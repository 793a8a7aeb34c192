/*
 * Reads the current user's app theme setting from the registry; a missing or unreadable value
 * counts as light.
 */
#include <windows.h>

#include "toolkit/sysdark.h"

namespace ui::detail {

bool SystemPrefersDark() {
  DWORD value = 1, size = sizeof value;
  LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return rc == ERROR_SUCCESS && value == 0;
}

}  // namespace ui::detail
