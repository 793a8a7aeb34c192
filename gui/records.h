#pragma once
// The records of the backend library under their short names inside the screens.
#include "backend/backend.h"

namespace gui {

using backend::Backend;
using backend::fromAccount;
using backend::LineLog;
using backend::logLine;
using backend::LoginResult;
using backend::SavedLoginInfo;
using backend::Rules;
using backend::Server;
using backend::Service;
using backend::Settings;
using backend::Time;
using backend::toAccount;
using backend::TunnelStatus;
using backend::Update;
using backend::User;

}  // namespace gui
