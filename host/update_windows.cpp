// Self-updater on Windows: the archive updater is not offered there (installers are used instead);
// the HTTP client is in update_http_windows.cpp.
// An installer runs only when the system's Authenticode check trusts it and its signer is the one
// that signed the running program; every failure on the way refuses it.
#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>

#include "host/exepath.h"
#include "host/platform.h"
#include "host/update.h"
#include "internal/format.h"
#include "internal/system.h"

namespace host {

using internal::Errorf;
using internal::Fail;
using internal::Result;

Result<std::string> sha256File(const std::string&) { return Fail("update signatures are not supported on this system yet"); }

Result<> verifyDigest(std::string_view, std::string_view, std::string_view) {
  return Fail("update signatures are not supported on this system yet");
}

Result<> unpackArchive(const std::string&, const std::string&, bool) {
  return Fail("update archives are not supported on this system yet");
}

Result<std::string> makeUpdateTempDir() {
  wchar_t dir[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH) return Fail("no temporary folder");
  std::string base = narrow(std::wstring_view(dir, n));
  for (int i = 0; i < 100; ++i) {
    std::string p = base + "vornapp-update-" + std::to_string(GetTickCount64()) + "-" + std::to_string(i);
    if (CreateDirectoryW(widen(p).c_str(), nullptr)) return p;
  }
  return Fail("create the download folder: no free name");
}

namespace {

// The signer of a file the system trusts: its certificate's subject, encoded and for people.
struct Signer {
  std::string subject;  // the encoded distinguished name
  std::string name;     // the simple display name
};

std::string hresultText(LONG code) {
  std::string text = internal::OsErrorText(static_cast<DWORD>(code));
  std::string hex = internal::Sprintf("0x%08x", static_cast<unsigned long>(static_cast<DWORD>(code)));
  return text.empty() ? hex : text + " (" + hex + ")";
}

// Runs the trust verification on path and reads the first signer's certificate while the
// verification's state is open; the state is closed on every way out.
Result<Signer> trustedSigner(const std::string& path, std::string_view what) {
  std::wstring wide = widen(path);
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = wide.c_str();
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  struct Close {
    GUID& action;
    WINTRUST_DATA& data;
    ~Close() {
      data.dwStateAction = WTD_STATEACTION_CLOSE;
      WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    }
  } close{action, data};
  if (status == TRUST_E_NOSIGNATURE || status == TRUST_E_SUBJECT_FORM_UNKNOWN || status == TRUST_E_PROVIDER_UNKNOWN)
    return Fail(Errorf("%s is not signed", what));
  if (status != ERROR_SUCCESS) return Fail(Errorf("the signature of %s is not trusted: %s", what, hresultText(status)));
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
  CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (!cert || !cert->pCert || !cert->pCert->pCertInfo)
    return Fail(Errorf("the signer of %s cannot be read", what));
  const CERT_NAME_BLOB& subject = cert->pCert->pCertInfo->Subject;
  Signer out;
  out.subject.assign(reinterpret_cast<const char*>(subject.pbData), subject.cbData);
  wchar_t name[512];
  DWORD n = CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
  if (n > 1) out.name = narrow(std::wstring_view(name, n - 1));
  if (out.subject.empty()) return Fail(Errorf("the signer of %s cannot be read", what));
  return out;
}

bool sameName(const std::string& a, const std::string& b) {
  CERT_NAME_BLOB x{static_cast<DWORD>(a.size()), reinterpret_cast<BYTE*>(const_cast<char*>(a.data()))};
  CERT_NAME_BLOB y{static_cast<DWORD>(b.size()), reinterpret_cast<BYTE*>(const_cast<char*>(b.data()))};
  return CertCompareCertificateName(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, &x, &y) != FALSE;
}

}  // namespace

SignerCheck platformSignerCheck() {
  return [](const std::string& path) -> Result<> {
    auto theirs = trustedSigner(path, "the installer");
    if (!theirs) return Fail(theirs.error());
    // The expected signer is the running program's own: an unsigned build trusts no installer.
    auto self = executablePath();
    if (!self) return Fail(Errorf("the running program's path: %w", self.error()));
    auto own = trustedSigner(*self, "the running program");
    if (!own) return Fail(own.error());
    if (!sameName(own->subject, theirs->subject))
      return Fail(Errorf("the installer is signed by %q, not by %q", theirs->name, own->name));
    return {};
  };
}

Result<> openInstaller(const std::string& path) {
  std::wstring file = widen(path);
  std::wstring dir = fsPath(path).parent_path().wstring();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No dialog of the shell's own: the screens show the failure.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = dir.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return Fail(internal::Error(hresultText(static_cast<LONG>(GetLastError()))));
  return {};
}

}  // namespace host
