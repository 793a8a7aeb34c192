/*
 * Judges the folder that a caller names and copies it into a folder held by SYSTEM or the
 * Administrators, using Win32 calls. Both entry points open the folder itself without following a
 * link, then read attributes and owner from that one handle. engineDir first has ownFolder accept
 * or rebuild users and the per-user folder, parent before child. copyTree then walks the source by
 * path, and copyFileTo looks at each file again through its own handle. One Budget counts over the
 * whole walk.
 */
#include "tunnel/win_windows.h"
// Security headers after <windows.h>.
#include <aclapi.h>
#include <sddl.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "internal/format.h"
#include "tunnel/folder.h"

namespace tunnel {

using internal::Fail;
using internal::Sprintf;

namespace {

// The engine's folders: SYSTEM and Administrators only, nothing inherited from the data folder.
constexpr const wchar_t* kEngineSddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// C:\work and C:/work pass, as does \\server\share. C:work depends on the current folder of that
// drive and \work on the current drive, so both are refused.
bool absolute(const std::string& p) {
  if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && (p[2] == '\\' || p[2] == '/'))
    return true;
  return p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
}

// Opens a file system entry itself (a link or junction is not followed) for reading its attributes
// and security.
win::Handle openEntry(const std::wstring& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all. The wide sharing
  // keeps this look from blocking others who use or delete the entry.
  return win::Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

Result<DWORD> attributes(HANDLE h, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::unexpected(win::SysErr("stat " + path, GetLastError()));
  return info.dwFileAttributes;
}

bool isFolder(DWORD attrs) {
  // A junction carries the directory bit as well, so that bit alone would let it pass as a folder.
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The owner SID of an open entry; the descriptor is returned for LocalFree.
Result<PSID> ownerOf(HANDLE h, const std::string& path, PSECURITY_DESCRIPTOR* sd) {
  PSID owner = nullptr;
  DWORD rc = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, sd);
  if (rc != ERROR_SUCCESS) return std::unexpected(win::SysErr("owner of " + path, rc));
  // The SID lies inside *sd, so it must not be used after the LocalFree of that descriptor.
  return owner;
}

// Text that does not convert to a SID gives false, which callers report as "not yours"; only an
// owner that can't be read is an error.
Result<bool> ownedBy(HANDLE h, const std::string& path, const std::string& sidText) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  auto owner = ownerOf(h, path, &sd);
  if (!owner) return std::unexpected(owner.error());
  PSID want = nullptr;
  bool same = false;
  if (ConvertStringSidToSidW(win::Wide(sidText).c_str(), &want)) {
    same = EqualSid(*owner, want) != 0;
    LocalFree(want);
  }
  LocalFree(sd);
  return same;
}

// Removes an entry and everything below it; junctions and links are removed, never entered.
void removeTree(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a read-only file, so the attribute has to go first.
  if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  // For a junction the listing is skipped; RemoveDirectoryW below then removes the link and leaves
  // its target alone.
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        std::wstring n = fd.cFileName;
        if (n != L"." && n != L"..") removeTree(path + L"\\" + n);
      } while (FindNextFileW(f, &fd));
      FindClose(f);
    }
  }
  // This fails while anything is left inside. The failure is not returned, but ownFolder still
  // notices, because CreateDirectoryW then finds the path taken.
  RemoveDirectoryW(path.c_str());
}

Result<> makeFolder(const std::wstring& path, const std::string& shown) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kEngineSddl, SDDL_REVISION_1, &sd, nullptr))
    return std::unexpected(win::SysErr("security descriptor", GetLastError()));
  // The access list is set as the folder is created, so there is no moment at which it has the
  // parent's inherited access.
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  BOOL ok = CreateDirectoryW(path.c_str(), &sa);
  DWORD e = GetLastError();
  LocalFree(sd);
  if (!ok) return std::unexpected(win::SysErr("mkdir " + shown, e));
  return {};
}

// A folder of SYSTEM or the Administrators; anything else at the path is removed and made again.
Result<> ownFolder(const std::string& path) {
  std::wstring w = win::Wide(path);
  {
    // The inner block closes this handle before removeTree runs. While a handle is open, a deleted
    // entry can keep its name, and makeFolder would then fail.
    win::Handle h = openEntry(w);
    if (h.valid()) {
      auto attrs = attributes(h.get(), path);
      PSECURITY_DESCRIPTOR sd = nullptr;
      auto owner = ownerOf(h.get(), path, &sd);
      // attrs and owner are tested before they are read, since either may hold an error. An entry
      // that opens but can't be judged counts as foreign and is removed, while a folder that
      // passes keeps its content.
      bool ours = attrs && owner && isFolder(*attrs) &&
                  (IsWellKnownSid(*owner, WinLocalSystemSid) || IsWellKnownSid(*owner, WinBuiltinAdministratorsSid));
      if (sd) LocalFree(sd);
      if (ours) return {};
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
      return std::unexpected(win::SysErr("open " + path, GetLastError()));
    }
  }
  removeTree(w);
  return makeFolder(w, path);
}

struct Budget {
  unsigned long long bytes = 0;
  int entries = 0;
};

// Writes to dst.new and moves it over dst at the end, so a failed copy leaves an earlier dst as it
// was.
Result<> copyFileTo(const std::wstring& src, const std::wstring& dst, const std::string& shown, Budget& budget) {
  win::Handle in(CreateFileW(src.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return {};  // gone since it was listed
    return std::unexpected(win::SysErr("open " + shown, e));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(in.get(), &info)) return std::unexpected(win::SysErr("stat " + shown, GetLastError()));
  // Swapped for a link or a folder since it was listed: left behind.
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return {};
  if (GetFileType(in.get()) != FILE_TYPE_DISK) return {};
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967296 + 5 = 4294967301 bytes.
  budget.bytes += (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (budget.bytes > kMaxCopyBytes) return Fail(Sprintf("%s: more than %d MiB to copy", shown, kMaxCopyBytes >> 20));
  std::wstring tmp = dst + L".new";
  win::Handle out(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return std::unexpected(win::SysErr("create " + shown, GetLastError()));
  if (auto copied = win::CopyAll(in.get(), out.get(), shown, shown); !copied) {
    // out was opened without sharing, so the temporary file can't be deleted, or moved further
    // down, until this handle is closed.
    out.reset();
    DeleteFileW(tmp.c_str());
    return copied;
  }
  if (!FlushFileBuffers(out.get())) {
    DWORD e = GetLastError();
    out.reset();
    DeleteFileW(tmp.c_str());
    return std::unexpected(win::SysErr("write " + shown, e));
  }
  out.reset();
  if (!MoveFileExW(tmp.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD e = GetLastError();
    DeleteFileW(tmp.c_str());
    return std::unexpected(win::SysErr("rename " + shown, e));
  }
  return {};
}

Result<> copyTree(const std::wstring& src, const std::wstring& dst, const std::string& shown, int depth, Budget& budget) {
  if (depth > kMaxCopyDepth) return Fail(Sprintf("%s: folders nested too deep to copy", shown));
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileExW((src + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // The root of an empty drive has not even a "." entry, so finding no file means there is
    // nothing to copy.
    if (e == ERROR_FILE_NOT_FOUND) return {};
    return std::unexpected(win::SysErr("list " + shown, e));
  }
  Result<> result;
  do {
    std::wstring name = fd.cFileName;
    // In a do loop, continue goes to the condition, so FindNextFileW still moves on to the next
    // entry.
    if (name == L"." || name == L"..") continue;
    if (++budget.entries > kMaxCopyEntries) {
      result = Fail(Sprintf("%s: more than %d entries to copy", shown, kMaxCopyEntries));
      break;
    }
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // links and junctions stay behind
    std::string path = shown + "\\" + win::Utf8(name);
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      std::wstring target = dst + L"\\" + name;
      DWORD attrs = GetFileAttributesW(target.c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES && !isFolder(attrs)) removeTree(target);
      // With no security given, the folder inherits the entries that kEngineSddl marks OICI for
      // the folders makeFolder creates. One left by an earlier copy is reused with what it holds.
      if (!CreateDirectoryW(target.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        result = std::unexpected(win::SysErr("mkdir " + path, GetLastError()));
        break;
      }
      result = copyTree(src + L"\\" + name, target, path, depth + 1, budget);
    } else {
      std::wstring target = dst + L"\\" + name;
      DWORD attrs = GetFileAttributesW(target.c_str());
      // MoveFileExW can't replace a folder with a file, so a folder left here must go before the
      // copy.
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) removeTree(target);
      result = copyFileTo(src + L"\\" + name, target, path, budget);
    }
  } while (result && FindNextFileW(f, &fd));
  FindClose(f);
  return result;
}

}  // namespace

Result<> checkDir(const Peer& caller, const std::string& dir) {
  if (dir.empty() || !absolute(dir)) return Fail("the working directory must be an absolute path");
  win::Handle h = openEntry(win::Wide(dir));
  if (!h.valid()) return std::unexpected(win::SysErr("lstat " + dir, GetLastError()));
  auto attrs = attributes(h.get(), dir);
  if (!attrs) return std::unexpected(attrs.error());
  if (!isFolder(*attrs)) return Fail(Sprintf("%s is not a folder", dir));
  // An administrator skips only the owner check; the path must still be absolute and name a real
  // folder.
  if (caller.Admin) return {};
  auto mine = ownedBy(h.get(), dir, caller.User);
  if (!mine) return std::unexpected(mine.error());
  if (!*mine) return Fail(Sprintf("%s is not yours", dir));
  return {};
}

Result<std::string> engineDir(const std::string& dataDir, const Peer& caller, const std::string& dir) {
  // User becomes a folder name below users, so separators and dots are refused: S-1-5-21-7 passes,
  // ..\x does not.
  for (char c : caller.User)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return Fail(Sprintf("bad peer user %q", caller.User));
  // The data folder itself is made when missing, as on Linux; the service secures it at start.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(win::Wide(dataDir)), ec);
  if (ec) return Fail(Sprintf("mkdir %s: %s", dataDir, ec.message()));
  std::string users = dataDir + "\\users";
  if (auto r = ownFolder(users); !r) return std::unexpected(r.error());
  std::string mine = users + "\\" + caller.User;
  if (auto r = ownFolder(mine); !r) return std::unexpected(r.error());

  // The caller's folder is looked at again right before the copy.
  win::Handle h = openEntry(win::Wide(dir));
  if (!h.valid()) return std::unexpected(win::SysErr("open " + dir, GetLastError()));
  auto attrs = attributes(h.get(), dir);
  if (!attrs) return std::unexpected(attrs.error());
  if (!isFolder(*attrs)) return Fail(Sprintf("%s is not a folder", dir));
  if (!caller.Admin) {
    auto owned = ownedBy(h.get(), dir, caller.User);
    if (!owned) return std::unexpected(owned.error());
    if (!*owned) return Fail(Sprintf("%s is not yours", dir));
  }
  Budget budget;
  if (auto r = copyTree(win::Wide(dir), win::Wide(mine), dir, 0, budget); !r) return std::unexpected(r.error());
  return mine;
}

}  // namespace tunnel
