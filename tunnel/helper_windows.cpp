#include "tunnel/win_windows.h"
// Service control after <windows.h>.
#include <winsvc.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/core.h"
#include "internal/crashlog/crashlog.h"
#include "internal/format.h"
#include "tunnel/helper.h"
#include "tunnel/paths.h"
#include "tunnel/serve.h"

namespace tunnel {

using internal::Fail;

namespace {

// The data folder: full control for SYSTEM and Administrators, read and execute for authenticated
// users, inherited by what is made inside; nothing inherited from above.
constexpr const wchar_t* kDataSddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;AU)";

// The one service of this process, as the dispatcher's callbacks reach it.
struct Service {
  std::mutex mu;
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS status{};
  HANDLE stop = nullptr;  // set by the stop and shutdown controls
  DWORD checkpoint = 0;
  Result<> result;

  void report(DWORD state, DWORD accepted, DWORD win32Exit = NO_ERROR, DWORD specific = 0) {
    std::lock_guard lock(mu);
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = accepted;
    status.dwWin32ExitCode = win32Exit;
    status.dwServiceSpecificExitCode = specific;
    bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? ++checkpoint : 0;
    status.dwWaitHint = pending ? 15000 : 0;
    SetServiceStatus(handle, &status);
  }
  void interrogate() {
    std::lock_guard lock(mu);
    SetServiceStatus(handle, &status);
  }
};

Service& service() {
  static Service s;
  return s;
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID) {
  Service& s = service();
  switch (code) {
    case SERVICE_CONTROL_INTERROGATE:
      s.interrogate();
      return NO_ERROR;
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      s.report(SERVICE_STOP_PENDING, 0);
      SetEvent(s.stop);
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// The service's life: start-pending, folder, crash log, socket, running until stopped.
void execute() {
  Service& s = service();
  s.report(SERVICE_START_PENDING, 0);

  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::u8path(HelperDataDir()), ec);
  (void)internal::crashlog::Open(HelperCrashLog(), "helper " + HelperVersion);
  // The engine reads its log filter from the environment, whichever way it looks.
  SetEnvironmentVariableW(win::Wide(core::LogFilterVar).c_str(), L"off");
  _putenv_s(core::LogFilterVar, "off");
  (void)secure(HelperDataDir(), kDataSddl);  // a failure here does not stop the service

  auto engine = CoreEngine();
  Server server(SocketPath(), HelperDataDir(), *engine);
  if (auto r = server.Start(); !r) {
    s.result = r;
    s.report(SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR, 1);
    return;
  }
  s.report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  WaitForSingleObject(s.stop, INFINITE);
  // Ends the connection under the connection lock, closes and removes the socket.
  server.Stop();
  s.report(SERVICE_STOPPED, 0);
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  Service& s = service();
  s.handle = RegisterServiceCtrlHandlerExW(L"vornapp-helper", control, nullptr);
  if (!s.handle) {
    s.result = std::unexpected(win::SysErr("register service handler", GetLastError()));
    return;
  }
  execute();
}

}  // namespace

Result<> RunHelper() {
  Service& s = service();
  s.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!s.stop) return std::unexpected(win::SysErr("create event", GetLastError()));
  wchar_t name[] = L"vornapp-helper";
  SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
  // Returns once the service has stopped; outside the service manager it fails at once.
  if (!StartServiceCtrlDispatcherW(table)) {
    DWORD e = GetLastError();
    if (e == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return Fail("the helper runs as the Windows service vornapp-helper");
    return std::unexpected(win::SysErr("service dispatcher", e));
  }
  return s.result;
}

}  // namespace tunnel
