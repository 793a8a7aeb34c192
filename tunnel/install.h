#pragma once
// Installing, starting and removing the helper service, elevating when needed, and the elevated
// child's entry ("install-helper" / "uninstall-helper").
//
// The elevated child never takes its sources from its command line: it installs its own executable
// and the engine library beside it, and it writes its error only into a file that it creates itself,
// exclusively and without following links, in a folder that belongs to the user who asked.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/error.h"

#ifdef _WIN32
// <winsvc.h> maps StartService to StartServiceW; the helper's operation keeps its own name. Windows
// files include <windows.h> before this header.
#undef StartService
#endif

namespace tunnel {

using internal::Error;
using internal::Result;

// Installs or reinstalls the helper from the program's executable and engine library (links
// resolved), asking for elevation when this process has none.
Result<> Install(const std::string& exe, const std::string& lib);
// Ends the connection and removes the helper, asking for elevation when needed.
Result<> Uninstall();
// Starts the installed service without elevation.
Result<> StartService();
// The elevated child: args are the command-line arguments after the program path. Exit codes:
// 0 done, 1 failed (the text in the error file), 2 fewer than two arguments.
int RunElevated(const std::vector<std::string>& args);

// ---- The layers below are what the functions above run on; tests drive them with fakes. ----

// The platform's service manager, connected, for the one service "vornapp-helper".
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Opens the service by name; fails (with the system's reason) when it does not exist.
  virtual Result<> Open() = 0;
  // Whether it is stopped; nullopt when its status cannot be read.
  virtual std::optional<bool> Stopped() = 0;
  // Sends the stop control; the result does not matter.
  virtual void Stop() = 0;
  // Deletes the service; a deletion already pending is no error.
  virtual Result<> Delete() = 0;
  // Creates the service for the installed executable.
  virtual Result<> Create(const std::string& exe) = 0;
  // Access rights and recovery actions; their failures are ignored.
  virtual Result<> SetAccess() = 0;
  virtual Result<> SetRecovery() = 0;
  // Starts the service; already running is no error.
  virtual Result<> Start() = 0;
};

// What the installer needs of the system.
struct InstallEnv {
  std::string Dir;                      // the installation folder (HelperDir)
  std::string Exe;                      // the installed executable (HelperExe)
  std::string LibraryName;              // the engine library's file name
  std::vector<std::string> Companions;  // files that lie beside the library and go with it
  std::string Socket;                   // the service's socket file, removed with the service

  // Connects to the service manager: with full rights for installing and removing, else with the
  // rights to query and start the service.
  std::function<Result<std::unique_ptr<ServiceManager>>(bool full)> Manager;
  std::function<bool()> Elevated;
  // This program's own executable, links resolved.
  std::function<Result<std::string>()> Self;
  // Runs exe with args elevated and waits for it (runElevated).
  std::function<Result<>(const std::string& exe, const std::vector<std::string>& args)> Elevate;
  // Asks the running helper to disconnect; the result does not matter.
  std::function<void()> Disconnect;
  // Writes the elevated child's error for the user who started it.
  std::function<void(const std::string& file, const std::string& text)> WriteError;
  std::function<void(std::chrono::milliseconds)> Pause;

  static InstallEnv System();
};

Result<> install(const InstallEnv& env, const std::string& exe, const std::string& lib);
Result<> uninstall(const InstallEnv& env);
Result<> startService(const InstallEnv& env);
int runElevatedChild(const InstallEnv& env, const std::vector<std::string>& args);

Result<> installService(const InstallEnv& env, const std::string& exe, const std::string& lib);
Result<> uninstallService(const InstallEnv& env);
Result<> removeService(ServiceManager& m, const std::function<void(std::chrono::milliseconds)>& pause);
// Up to 20 attempts of copyOnce, 250 ms apart; then "复制 <name>: <last error>".
Result<> copyFile(const std::string& src, const std::string& dst, int mode,
                  const std::function<void(std::chrono::milliseconds)>& pause);
// Copies src to dst + ".new" (mode: 0755 for programs, 0644 for libraries; owned by the installing
// administrator) and renames it over dst.
Result<> copyOnce(const std::string& src, const std::string& dst, int mode);

// The text for an elevated child's result: nothing for 0; else the error file's text, or the code.
Result<> childResult(int code, const std::optional<std::string>& errorText);

// The file in the error file's folder name ("error.txt") and the temporary folder's prefix.
inline constexpr const char* kAdminPrefix = "vornapp-admin-";
inline constexpr const char* kErrorFile = "error.txt";
// How long the elevated child may take.
inline constexpr std::chrono::milliseconds kElevatedLimit{120000};

#ifndef _WIN32
// The systemd units: the service runs HelperExe with "helper" as root; the socket unit listens on
// the helper's socket for every local user and starts the service on the first connection.
std::string ServiceUnit(const std::string& exe);
std::string SocketUnit(const std::string& socketPath);

// systemd driven through systemctl. unitDir receives the two unit files; bootedMarker is the folder
// that exists while systemd runs ("/run/systemd/system").
struct Systemd {
  std::string Systemctl = "/usr/bin/systemctl";
  std::string UnitDir = "/etc/systemd/system";
  std::string BootedMarker = "/run/systemd/system";
  std::string Socket;  // dialled to start the service through its socket unit
};
Result<std::unique_ptr<ServiceManager>> systemdManager(const Systemd& sd);

// runElevated through pkexec (or another program of the same contract: 126 when the user dismissed
// the prompt, 127 when authorisation failed).
Result<> runElevatedWith(const std::string& pkexec, const std::string& exe, const std::vector<std::string>& args,
                         std::chrono::milliseconds limit);
// The child's error file: created exclusively, links not followed, in a folder that belongs to the
// invoking user (owner) and that nobody else may write to; then handed to that user.
Result<> writeErrorFile(const std::string& file, const std::string& text, unsigned owner);
#endif

}  // namespace tunnel
