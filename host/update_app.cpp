// The host's update operations of Backend: the version check, the install (the updater, or an
// installer download), and the restart into the new version.
#include "host/app.h"
#include "host/appconfig.h"
#include "internal/format.h"

namespace host {

using internal::Errorf;
using internal::Fail;
using internal::Result;

Result<std::optional<backend::Update>> App::CheckUpdate() {
  {
    std::lock_guard lock(mu);
    if (!engineLoaded_) return std::optional<backend::Update>();  // no check without the engine
  }
  auto v = shop->CheckVersion("windows", "x64", appVersion());
  if (!v) return Fail(v.error());
  backend::Update u;
  u.Latest = v->LatestVersion;
  u.URL = v->DownloadURL;
  u.Available = v->UpdateAvailable;
  u.Force = v->ForceUpdate;
  return std::optional<backend::Update>(std::move(u));
}

Result<bool> App::InstallUpdate(const backend::Update& update, std::function<void(double)> progress) {
  {
    std::lock_guard lock(installerMu_);
    installer_.clear();
  }
  std::string manifest = manifestURL(update.URL, updateSystem, updateProcessor);
  if (manifest.empty()) return false;  // nothing to install automatically: the screens offer the download
  UpdateClient client;
  client.headerTimeout = updateHeaderTimeout;
  client.deadline = std::chrono::steady_clock::now() + updateLimit;
  SignerCheck signer = hooks.signerCheck ? hooks.signerCheck : platformSignerCheck();
  auto viaInstaller = [&]() -> Result<bool> {
    auto path = downloadInstaller(client, update.URL, progress, signer);
    if (!path) return Fail(path.error());
    std::lock_guard lock(installerMu_);
    installer_ = *path;
    return true;
  };
  Updater updater(updaterConfig);
  if (!updater.usable()) {
    if (isInstaller(update.URL)) return viaInstaller();
    return false;
  }
  // A probe: the manifest must be there before the updater is handed the source.
  int64_t probed = 0;
  auto probeSink = [&probed](std::string_view chunk) -> internal::Result<> {
    probed += static_cast<int64_t>(chunk.size());
    if (probed > (1 << 20)) return Fail("manifest larger than 1 MiB");
    return {};
  };
  if (auto probe = httpOpen(client, manifest, probeSink); !probe) {
    if (internal::Is(probe.error(), updateNotFound()) && isInstaller(update.URL)) return viaInstaller();
    return Fail(Errorf("检查更新包失败：%w", probe.error()));
  }
  updater.setSource(manifest);
  auto found = updater.check(client);
  if (!found) return Fail(Errorf("检查更新包失败：%w", found.error()));
  if (!*found) return Fail(internal::Error("更新包的版本不比当前版本新"));
  auto installed = updater.install(**found, client, [&](int64_t done, int64_t total) {
    if (total > 0 && progress) progress(static_cast<double>(done) / static_cast<double>(total));
  });
  if (!installed) return Fail(Errorf("安装更新失败：%w", installed.error()));
  return true;
}

bool App::UpdateIsInstaller() {
  std::lock_guard lock(installerMu_);
  return !installer_.empty();
}

void App::Relaunch() {
  std::string path;
  {
    std::lock_guard lock(installerMu_);
    path = installer_;
  }
  if (!path.empty()) {
    // The program quits only for an installer that was started; otherwise the reason is shown.
    auto opened = hooks.openInstaller ? hooks.openInstaller(path) : openInstaller(path);
    if (!opened) {
      std::string text = "安装更新失败：" + opened.error().Text();
      post([text](gui::Model& m) { m.Toast(text); });
      return;
    }
    if (hooks.quit) hooks.quit();
    return;
  }
  // A helper connection is resumed by the next start; the in-process proxy is not.
  if (auto st = helperStatus(); st && st->Connected) {
    {
      std::lock_guard lock(mu);
      prefs.ResumeConnection = true;
    }
    (void)savePrefs();
  }
  if (hooks.relaunch) hooks.relaunch();
}

}  // namespace host
