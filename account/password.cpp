// Sign-in, registration and the password operations.
#include "account/call.h"

namespace account {

using internal::Fail;
using internal::Result;

namespace {

// Passes a success through unchanged and runs the error of a failure through CredentialErr. Login,
// Register, ForgotPassword and ResetPassword wrap their calls in it; ChangePassword hands back the
// error just as Do gave it.
template <typename T>
Result<T> credential(Result<T> r) {
  if (!r) return Fail(CredentialErr(r.error()));
  return r;
}

}  // namespace

Result<account::Login> Client::Login(std::string_view email, std::string_view password, std::string_view deviceID,
                                     std::string_view deviceName, std::string_view platform,
                                     std::string_view osVersion, std::string_view appVersion) {
  JSON body = Object({{"email", JSON(email)}, {"password", JSON(password)}});
  SetIf(body, "device_id", deviceID);
  SetIf(body, "device_name", deviceName);
  SetIf(body, "platform", platform);
  SetIf(body, "os_version", osVersion);
  SetIf(body, "app_version", appVersion);
  auto r = credential(Call<account::Login>(*this, "POST", "/v1/app/login", body));
  // The error has already been through credential, so it goes out as it is. This check must also
  // come before the next line, because r-> needs a result that holds a value.
  if (!r) return r;
  // A reply that succeeds but has an empty token is turned into a failure, so a caller who gets a
  // Login value can count on a non-empty Token.
  if (r->Token.empty()) return Fail("登录失败：没有返回会话");
  return r;
}

Result<> Client::Register(std::string_view email, std::string_view password) {
  return credential(Do("POST", "/v1/register", Object({{"email", JSON(email)}, {"password", JSON(password)}})));
}

Result<> Client::ForgotPassword(std::string_view email) {
  return credential(Do("POST", "/v1/forgot-password", Object({{"email", JSON(email)}})));
}

Result<> Client::ResetPassword(std::string_view email, std::string_view code, std::string_view password) {
  return credential(Do("POST", "/v1/reset-password",
                       Object({{"code", JSON(code)}, {"email", JSON(email)}, {"password", JSON(password)}})));
}

// Not a credential operation: a 401 here is an expired sign-in.
Result<> Client::ChangePassword(std::string_view current, std::string_view password) {
  return Do("POST", "/v1/user/password", Object({{"current_password", JSON(current)}, {"password", JSON(password)}}));
}

}  // namespace account
