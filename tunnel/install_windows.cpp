/*
 * Supplies what an installation needs from Windows: InstallEnv::System fills in the callbacks for
 * service control, elevation, the process path and the error file, and copyOnce replaces a single
 * file. The service manager object holds a service handle that Open or Create sets and the other
 * methods work on. On the unelevated side, runElevated makes a temporary folder, starts the child
 * through the consent prompt, waits, and turns exit code and error file into a result. On the
 * child's side, writeErrorFile fills that file after checking whose folder it is in.
 */
#include "tunnel/win_windows.h"
// Shell, service control and security headers after <windows.h>.
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <winsvc.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "core/core.h"
#include "internal/format.h"
#include "tunnel/install.h"
#include "tunnel/paths.h"
#include "tunnel/proto.h"

namespace tunnel {

using internal::Errorf;
using internal::Fail;
using internal::Sprintf;
namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kName = L"vornapp-helper";
constexpr const wchar_t* kDisplayName = L"vornapp helper";
constexpr const wchar_t* kDescription = L"vornapp network service (TUN)";
// SYSTEM and Administrators manage it; interactive users and service logons query it; authenticated
// users may also start it.
constexpr const wchar_t* kServiceSddl =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
    L"(A;;CCLCSWLOCRRC;;;SU)(A;;CCLCSWRPLOCRRC;;;AU)";

// Owns the manager handle it is given. SetAccess, SetRecovery and Start use service_ as it is, so
// a successful Open or Create has to come first.
class scm final : public ServiceManager {
 public:
  scm(SC_HANDLE manager, bool full) : manager_(manager), full_(full) {}
  ~scm() override {
    closeService();
    CloseServiceHandle(manager_);
  }

  Result<> Open() override {
    closeService();
    // Without full, only querying the status and starting are requested, which kServiceSddl grants
    // to authenticated users; asking for all rights would fail in an unelevated program.
    service_ = OpenServiceW(manager_, kName, full_ ? SERVICE_ALL_ACCESS : (SERVICE_QUERY_STATUS | SERVICE_START));
    if (!service_) return std::unexpected(Error(win::ErrorText(GetLastError())));
    return {};
  }

  // nullopt means that the state is unknown, not that the service runs. A service still in the
  // middle of stopping gives false.
  std::optional<bool> Stopped() override {
    SERVICE_STATUS st{};
    if (!service_ || !QueryServiceStatus(service_, &st)) return std::nullopt;
    return st.dwCurrentState == SERVICE_STOPPED;
  }

  // ControlService can return before the service has ended, and its result is dropped; Stopped
  // tells when the stop is complete.
  void Stop() override {
    SERVICE_STATUS st{};
    if (service_) ControlService(service_, SERVICE_CONTROL_STOP, &st);
  }

  Result<> Delete() override {
    Result<> out;
    // A service already marked for deletion is on its way out, so that counts as success.
    if (!DeleteService(service_) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
      out = std::unexpected(Error(win::ErrorText(GetLastError())));
    // Windows removes a deleted service only when its last handle is closed; keeping this one open
    // would hold the name and block Create.
    closeService();
    return out;
  }

  Result<> Create(const std::string& exe) override {
    closeService();
    std::wstring path = win::Wide(exe);
    // A path with a blank needs quotes, or Windows would first try the part before the blank as
    // the program.
    std::wstring cmd = path.find_first_of(L" \t") == std::wstring::npos ? path : L"\"" + path + L"\"";
    cmd += L" helper";
    service_ = CreateServiceW(manager_, kName, kDisplayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, cmd.c_str(), nullptr, nullptr, nullptr,
                              nullptr /* LocalSystem */, nullptr);
    if (!service_) return std::unexpected(Error(win::ErrorText(GetLastError())));
    // The structure takes a writable pointer, hence the copy. A failure to set the description
    // does not fail the creation.
    std::wstring desc = kDescription;
    SERVICE_DESCRIPTIONW d{desc.data()};
    ChangeServiceConfig2W(service_, SERVICE_CONFIG_DESCRIPTION, &d);
    return {};
  }

  Result<> SetAccess() override {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kServiceSddl, SDDL_REVISION_1, &sd, nullptr))
      return std::unexpected(Error(win::ErrorText(GetLastError())));
    BOOL ok = SetServiceObjectSecurity(service_, DACL_SECURITY_INFORMATION, sd);
    // Read before LocalFree, which may overwrite the last error.
    DWORD e = GetLastError();
    LocalFree(sd);
    if (!ok) return std::unexpected(Error(win::ErrorText(e)));
    return {};
  }

  Result<> SetRecovery() override {
    // Restarts follow 2, 5 and 10 seconds after the first three failures, and the last entry
    // repeats for later ones. A day (86400 s) without a failure resets the count.
    SC_ACTION actions[3] = {{SC_ACTION_RESTART, 2000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 10000}};
    SERVICE_FAILURE_ACTIONSW fa{};
    fa.dwResetPeriod = 86400;
    fa.cActions = 3;
    fa.lpsaActions = actions;
    if (!ChangeServiceConfig2W(service_, SERVICE_CONFIG_FAILURE_ACTIONS, &fa))
      return std::unexpected(Error(win::ErrorText(GetLastError())));
    return {};
  }

  Result<> Start() override {
    // A service that already runs is no error. Success means that the start was accepted, not that
    // the service has finished starting.
    if (!StartServiceW(service_, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
      return std::unexpected(Error(win::ErrorText(GetLastError())));
    return {};
  }

 private:
  void closeService() {
    if (service_) CloseServiceHandle(service_);
    service_ = nullptr;
  }

  SC_HANDLE manager_;
  SC_HANDLE service_ = nullptr;
  bool full_;
};

bool elevated() {
  HANDLE raw = nullptr;
  // A token that cannot be read counts as not elevated.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  win::Handle token(raw);
  TOKEN_ELEVATION e{};
  DWORD len = sizeof e;
  return GetTokenInformation(token.get(), TokenElevation, &e, len, &len) && e.TokenIsElevated;
}

Result<std::string> selfPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::unexpected(win::SysErr("own executable", GetLastError()));
    // A truncated path returns the full buffer size, so only a smaller n shows that the path is
    // complete. The buffer grows from 260 to 520, 1040 and so on.
    if (n < buf.size()) {
      buf.resize(n);
      return win::Utf8(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

// The platform's command-line rule: quotes around an argument with blanks, tabs or quotes, and
// backslashes doubled before a quote.
std::wstring quoteArg(const std::wstring& a) {
  // An empty argument goes on to the quoted form, because unquoted it would vanish from the
  // command line.
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      slashes++;
      continue;
    }
    if (c == L'"') {
      // One backslash before a quote becomes 1 * 2 + 1 = 3: two stand for the backslash, the third
      // escapes the quote.
      out.append(slashes * 2 + 1, L'\\');
    } else {
      out.append(slashes, L'\\');
    }
    slashes = 0;
    out += c;
  }
  // Trailing backslashes meet the closing quote, so they are doubled as well; otherwise the last
  // one would escape it and the next argument would be joined on.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// The current user's SID, which an elevated child shares with the user who confirmed the prompt.
Result<std::string> currentUser() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
    return std::unexpected(win::SysErr("own token", GetLastError()));
  win::Handle token(raw);
  DWORD size = 0;
  // This call is expected to fail and only reports the size needed.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size))
    return std::unexpected(win::SysErr("own token user", GetLastError()));
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid))
    return std::unexpected(win::SysErr("own SID", GetLastError()));
  std::string out = win::Utf8(sid);
  LocalFree(sid);
  return out;
}

// The child's error file: created new (never through a link) in a folder, not a junction, that
// belongs to this user.
Result<> writeErrorFile(const std::string& file, const std::string& text) {
  fs::path p = fs::u8path(file);
  std::wstring dir = p.parent_path().wstring();
  // Backup semantics let CreateFileW open a folder, and the reparse flag opens a junction itself
  // instead of its target, so the attribute check below can see it.
  win::Handle h(CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return std::unexpected(win::SysErr("open error folder", GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return Fail("the error folder is not a plain folder");
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
      ERROR_SUCCESS)
    return Fail("the error folder's owner cannot be read");
  auto me = currentUser();
  PSID mine = nullptr;
  // owner points into sd, so sd is freed only after the comparison. If the current user cannot be
  // determined, same stays false and nothing is written.
  bool same = me && ConvertStringSidToSidW(win::Wide(*me).c_str(), &mine) && EqualSid(owner, mine);
  if (mine) LocalFree(mine);
  LocalFree(sd);
  if (!same) return Fail("the error folder belongs to another user");
  win::Handle out(CreateFileW(p.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.valid()) return std::unexpected(win::SysErr("create error file", GetLastError()));
  DWORD written = 0;
  if (!WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    return std::unexpected(win::SysErr("write error file", GetLastError()));
  return {};
}

Result<> runElevated(const std::string& exe, const std::vector<std::string>& args) {
  wchar_t tmp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
  if (n == 0) return std::unexpected(win::SysErr("temporary folder", GetLastError()));
  std::random_device rd;
  std::wstring dir;
  // Only a name clash is retried, up to 12 attempts in all; other errors end the loop at once.
  for (int i = 0;; i++) {
    wchar_t suffix[17];
    swprintf(suffix, 17, L"%08x%08x", rd(), rd());
    dir = std::wstring(tmp, n) + win::Wide(kAdminPrefix) + suffix;
    if (CreateDirectoryW(dir.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS || i > 10)
      return std::unexpected(win::SysErr("mkdir " + win::Utf8(dir), GetLastError()));
  }
  // Removes the folder on each return below, so the error file has to be read into memory before
  // the function ends.
  struct Cleanup {
    std::wstring dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(fs::path(dir), ec);
    }
  } cleanup{dir};

  std::wstring errorFile = dir + L"\\" + win::Wide(kErrorFile);
  std::wstring params;
  for (const auto& a : args) params += quoteArg(win::Wide(a)) + L" ";
  // The error file goes last because runElevatedChild takes its last argument as that file.
  params += quoteArg(errorFile);
  std::wstring file = win::Wide(exe);

  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  // NOCLOSEPROCESS provides the handle to wait on, NOASYNC lets the call finish its work without a
  // message loop in this thread, and NO_UI keeps error dialogs away.
  sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  sei.lpVerb = L"runas";
  sei.lpFile = file.c_str();
  sei.lpParameters = params.c_str();
  sei.nShow = SW_HIDE;
  if (!ShellExecuteExW(&sei)) {
    DWORD e = GetLastError();
    if (e == ERROR_CANCELLED) return Fail("已取消授权");
    return std::unexpected(Errorf("请求管理员权限失败: %v", Error(win::ErrorText(e))));
  }
  win::Handle proc(sei.hProcess);
  // On a timeout the child is not ended; only the handle to it is closed.
  if (WaitForSingleObject(proc.get(), static_cast<DWORD>(kElevatedLimit.count())) != WAIT_OBJECT_0)
    return Fail("安装服务超时");
  DWORD code = 0;
  GetExitCodeProcess(proc.get(), &code);
  std::optional<std::string> text;
  if (code != 0) {
    std::ifstream f(fs::path(errorFile), std::ios::binary);
    if (f) {
      std::stringstream s;
      s << f.rdbuf();
      text = s.str();
    }
  }
  return childResult(static_cast<int>(code), text);
}

}  // namespace

// Writes a temporary file beside the target and renames it over the target only when it is
// complete, so a failed copy leaves dst as it was. CREATE_ALWAYS overwrites a .new file left by an
// earlier attempt.
Result<> copyOnce(const std::string& src, const std::string& dst, int /*mode: the folder's rights apply*/) {
  std::wstring s = win::Wide(src), d = win::Wide(dst), tmp = d + L".new";
  win::Handle in(CreateFileW(s.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) return std::unexpected(win::SysErr("open " + src, GetLastError()));
  win::Handle out(CreateFileW(tmp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return std::unexpected(win::SysErr("create " + win::Utf8(tmp), GetLastError()));
  if (auto copied = win::CopyAll(in.get(), out.get(), src, win::Utf8(tmp)); !copied) {
    // out was opened without sharing, so the file cannot be deleted before this handle is closed.
    out.reset();
    DeleteFileW(tmp.c_str());
    return copied;
  }
  // Flushing before the rename brings the content to disk before it gets the final name. e keeps
  // the flush error unless closing fails as well.
  BOOL flushed = FlushFileBuffers(out.get());
  DWORD e = GetLastError();
  HANDLE raw = out.get();
  BOOL closed = CloseHandle(raw);
  if (!closed) e = GetLastError();
  // The handle is closed above, one way or the other.
  out.release();
  if (!flushed || !closed) {
    DeleteFileW(tmp.c_str());
    return std::unexpected(win::SysErr("write " + win::Utf8(tmp), e));
  }
  if (!MoveFileExW(tmp.c_str(), d.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(win::SysErr("rename " + win::Utf8(tmp), GetLastError()));
  return {};
}

InstallEnv InstallEnv::System() {
  InstallEnv env;
  env.Dir = HelperDir();
  env.Exe = HelperExe();
  env.LibraryName = core::LibraryName;
  env.Companions = {"wintun.dll"};
  env.Socket = SocketPath();
  env.Manager = [](bool full) -> Result<std::unique_ptr<ServiceManager>> {
    // Full access needs an elevated process; connecting does not, and it is enough for opening and
    // starting the service.
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, full ? SC_MANAGER_ALL_ACCESS : SC_MANAGER_CONNECT);
    if (!m) return std::unexpected(Error(win::ErrorText(GetLastError())));
    return std::unique_ptr<ServiceManager>(std::make_unique<scm>(m, full));
  };
  env.Elevated = [] { return elevated(); };
  env.Self = [] { return selfPath(); };
  env.Elevate = [](const std::string& exe, const std::vector<std::string>& args) { return runElevated(exe, args); };
  env.Disconnect = [] {
    HelperRequest req;
    req.Op = "disconnect";
    (void)Call(limits::Disconnect, req);
  };
  // A failure to write is dropped here, since the parent still gets the exit code.
  env.WriteError = [](const std::string& file, const std::string& text) { (void)writeErrorFile(file, text); };
  env.Pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return env;
}

}  // namespace tunnel
