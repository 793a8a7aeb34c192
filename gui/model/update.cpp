// The model's side of the self-update: the check and the installation that follows a positive one.
#include "gui/model/model.h"
#include "gui/shell/view.h"

namespace gui {

// The match is on the literal tail and is case-sensitive: "a.json" counts, while a bare ".json"
// (exactly five characters) does not.
bool isManifest(std::string_view address) {
  return (address.size() > 5 && address.ends_with(".json")) || address.ends_with("/");
}

void Model::CheckUpdate(bool manual) {
  checkThread("Model::CheckUpdate");
  // One check at a time: a manual request during a running check is dropped without a toast.
  if (update.checking) return;
  update.checking = true;
  auto b = B;
  auto post = resultPost();
  Go([b, post, manual] {
    auto r = b->CheckUpdate();
    post([manual, r](Model& m) {
      m.update.checking = false;
      m.update.checkedAt = m.now();
      // A failed check leaves info as the last successful one set it.
      if (!r) {
        m.update.err = r.error().Text();
        if (manual) m.Toast("检查更新失败：" + m.update.err);
        return;
      }
      m.update.err.clear();
      m.update.info = *r;
      if (m.update.info && m.update.info->Available) {
        if (manual) m.update.later.clear();
        m.installUpdate(*m.update.info);
      } else if (manual) {
        m.Toast("已是最新版本");
      }
    });
  });
}

void Model::installUpdate(const backend::Update& u) {
  // Repeated checks land here, so a version in progress or already installed is not started twice.
  if (u.Latest == update.installing || u.Latest == update.ready) return;
  update.installing = u.Latest;
  update.progress = 0;
  update.manual = false;
  auto b = B;
  auto post = resultPost();
  std::string version = u.Latest;
  Go([b, post, u, version] {
    auto r = b->InstallUpdate(u, [post, version](double x) {
      post([version, x](Model& m) {
        if (m.update.installing == version) m.update.progress = x;
      });
    });
    post([version, r](Model& m) {
      // The version acts as the ticket, as seq does elsewhere.
      if (m.update.installing != version) return;  // a newer version took over
      m.update.installing.clear();
      // False without an error also counts as not installed and ends in manual. Since installing
      // is already cleared, a later check can try the same version again.
      if (r && *r) {
        m.update.ready = version;
        return;
      }
      if (!r) m.update.err = r.error().Text();
      m.update.manual = true;
    });
  });
}

void Model::downloadUpdate() {
  // A manifest is no download page, so it goes to the fallback address.
  if (update.info && !update.info->URL.empty() && !isManifest(update.info->URL)) {
    B->OpenURL(update.info->URL);
    return;
  }
  B->OpenURL(std::string(fallbackURL()));
}

}  // namespace gui
