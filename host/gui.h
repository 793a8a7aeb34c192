#pragma once
// The desktop client's run: the UI framework, the main window and tray, the start-up sequence.
#include <memory>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/instance.h"

namespace host {

// The framework's application version (appVersion) and its locale, "zh-Hans"; before anything else of
// the client runs.
void setFrameworkLocale();

// Runs the client until it quits and returns the process's exit code. args are the arguments after
// the program path; lock (may be null) is the single-instance lock this process holds.
int runGui(std::shared_ptr<App> app, int& argc, char** argv, const std::vector<std::string>& args,
           std::unique_ptr<InstanceLock> lock);

}  // namespace host
