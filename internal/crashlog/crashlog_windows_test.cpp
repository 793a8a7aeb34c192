// Open takes over the process's standard error and installs the unhandled-exception filter, so each
// case runs in a child: this program started again as "<exe> --crashlog-child MODE LOGPATH".
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "internal/crashlog/crashlog.h"
#include "internal/format.h"

namespace internal::crashlog {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kChildFlag = L"--crashlog-child";
constexpr int kOpenFailed = 3;

std::string utf8(const std::wstring& w) {
  std::u8string s = fs::path(w).u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// What a child does after Open; its exit code tells the parent how it went.
int child(const std::wstring& mode, const std::wstring& log) {
  if (!Open(utf8(log), "app 1.1.26")) return kOpenFailed;
  if (mode == L"open") return 0;
  if (mode == L"write") {
    std::fputs("through stdio\n", stderr);
    std::cerr << "through cerr\n";
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), "through the handle\n", 19, &done, nullptr);
    return 0;
  }
  if (mode == L"crash") {
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    return 0;
  }
  return 2;
}

std::wstring ownExe() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return buf;
}

// Runs the child and gives its exit code; a child that does not end within a minute is a failure.
DWORD runChild(const wchar_t* mode, const fs::path& log) {
  std::wstring exe = ownExe();
  std::wstring cmd = L"\"" + exe + L"\" " + kChildFlag + L" " + mode + L" \"" + log.wstring() + L"\"";
  // The child's standard handles are NUL: Wine's debugger, which a crash starts, writes its own
  // report to standard output.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  DWORD err = GetLastError();
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    ADD_FAILURE() << "CreateProcess: error " << err;
    return 0xffffffff;
  }
  DWORD code = 0xffffffff;
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    ADD_FAILURE() << "child did not end";
    TerminateProcess(pi.hProcess, 1);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class CrashLogWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // A user name need not be ASCII, and the log lives under the user's folder.
    std::random_device rd;
    dir = fs::temp_directory_path() / fs::path(Sprintf("crashlog-%x", static_cast<unsigned>(rd()))) / fs::path(L"李伟");
    fs::create_directories(dir);
    file = dir / "crash.log";
  }
  void TearDown() override {
    // After a crash the system's debugger may still hold the log open for a moment.
    std::error_code ec;
    for (int i = 0; i < 100 && (fs::remove_all(dir.parent_path(), ec), ec); i++) Sleep(100);
    EXPECT_FALSE(ec) << ec.message();
  }
  fs::path dir, file;
};

TEST_F(CrashLogWindows, HeaderAndEveryWayOfWritingToStandardError) {
  ASSERT_EQ(runChild(L"write", file), 0u);
  std::string text = readFile(file);
  EXPECT_EQ(text.rfind("=== ", 0), 0u) << text;
  EXPECT_NE(text.find(" app 1.1.26 pid "), std::string::npos) << text;
  // Local year-month-day hours:minutes:seconds.
  ASSERT_GT(text.size(), 20u);
  EXPECT_EQ(text[8], '-');
  EXPECT_EQ(text[11], '-');
  EXPECT_EQ(text[17], ':');
  for (const char* line : {"\nthrough stdio\n", "\nthrough cerr\n", "\nthrough the handle\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << "standard error is written in binary";

  // A second run appends its own header.
  ASSERT_EQ(runChild(L"open", file), 0u);
  std::string again = readFile(file);
  EXPECT_EQ(again.substr(0, text.size()), text);
  EXPECT_EQ(again.find("=== ", text.size()), text.size());
}

TEST_F(CrashLogWindows, OneMebibyteIsKeptOneMoreIsEmptied) {
  for (long long size : {kMaxBytes, kMaxBytes + 1}) {
    { std::ofstream(file, std::ios::binary) << std::string(static_cast<size_t>(size), 'x'); }
    ASSERT_EQ(runChild(L"open", file), 0u);
    std::string text = readFile(file);
    if (size == kMaxBytes) {
      EXPECT_EQ(text.substr(0, static_cast<size_t>(size)), std::string(static_cast<size_t>(size), 'x'));
      EXPECT_EQ(text.find("===", 0), static_cast<size_t>(size));
    } else {
      EXPECT_EQ(text.rfind("=== ", 0), 0u) << "an oversized log is emptied first";
      EXPECT_LT(text.size(), 200u);
    }
  }
}

TEST_F(CrashLogWindows, AnUnhandledExceptionWritesAStack) {
  EXPECT_EQ(runChild(L"crash", file), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  std::string text = readFile(file);
  EXPECT_NE(text.find("fatal error: exception 0xc0000005 at "), std::string::npos) << text;
  size_t stack = text.find("stack of the crashing thread:\n");
  ASSERT_NE(stack, std::string::npos) << text;
  // Frames name their module: at least one lies in this program.
  std::string exe = utf8(fs::path(ownExe()).filename().wstring());
  EXPECT_NE(text.find(exe + "+0x", stack), std::string::npos) << text;
}

TEST_F(CrashLogWindows, AnUnwritablePathIsAnError) {
  EXPECT_EQ(runChild(L"open", dir / "missing" / "crash.log"), static_cast<DWORD>(kOpenFailed));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace internal::crashlog

int main(int argc, char** argv) {
  // The arguments as UTF-16: the log's path need not fit the ANSI code page.
  int wargc = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  if (wargv && wargc == 4 && std::wstring(wargv[1]) == internal::crashlog::kChildFlag) {
    int code = internal::crashlog::child(wargv[2], wargv[3]);
    std::fflush(stderr);
    return code;
  }
  LocalFree(wargv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
