/*
 * Puts the Engine interface in front of the free functions of core: each override hands its
 * arguments on unchanged and returns core's Result as it is. The adapter holds no state of its
 * own.
 */
#include "core/core.h"
#include "tunnel/state.h"

namespace tunnel {

namespace {

class coreEngine final : public Engine {
 public:
  Result<> Load() override { return core::Load(); }
  Result<> SetDebug(bool on) override { return core::SetDebug(on); }
  Result<> SetAppDirectory(std::string_view folder) override { return core::SetAppDirectory(folder); }
  Result<> SetAllowIPv6(bool allow) override { return core::SetAllowIPv6(allow); }
  Result<> SetMixedInboundPort(int32_t port) override { return core::SetMixedInboundPort(port); }
  Result<> SetTagAndMode(std::string_view tag, std::string_view mode) override {
    return core::SetTagAndMode(tag, mode);
  }
  Result<> Connect(int32_t flags) override { return core::Connect(flags); }
  Result<> Disconnect() override { return core::Disconnect(); }
  Result<> SetRules(const core::Rules& rules) override { return core::SetRules(rules); }
  Result<> OnNetworkChange() override { return core::OnNetworkChange(); }
};

}  // namespace

// The caller owns the object; a second call makes another adapter over the same core functions.
std::unique_ptr<Engine> CoreEngine() { return std::make_unique<coreEngine>(); }

}  // namespace tunnel
