// The model's side of the self-update: the check and the installation that follows a positive one.
#include "gui/model/model.h"

namespace gui {

bool isManifest(std::string_view address) {
  return (address.size() > 5 && address.ends_with(".json")) || address.ends_with("/");
}

void Model::CheckUpdate(bool manual) {
  checkThread("Model::CheckUpdate");
  if (update.checking) return;
  update.checking = true;
  auto b = B;
  auto post = resultPost();
  Go([this, b, post, manual] {
    auto r = b->CheckUpdate();
    post([this, manual, r] {
      update.checking = false;
      update.checkedAt = now();
      if (!r) {
        update.err = r.error().Text();
        if (manual) Toast("检查更新失败：" + update.err);
        return;
      }
      update.err.clear();
      update.info = *r;
      if (update.info && update.info->Available) {
        if (manual) update.later.clear();
        installUpdate(*update.info);
      } else if (manual) {
        Toast("已是最新版本");
      }
    });
  });
}

void Model::installUpdate(const backend::Update& u) {
  if (u.Latest == update.installing || u.Latest == update.ready) return;
  update.installing = u.Latest;
  update.progress = 0;
  update.manual = false;
  auto b = B;
  auto post = resultPost();
  std::string version = u.Latest;
  Go([this, b, post, u, version] {
    auto r = b->InstallUpdate(u, [this, post, version](double x) {
      post([this, version, x] {
        if (update.installing == version) update.progress = x;
      });
    });
    post([this, version, r] {
      if (update.installing != version) return;  // a newer version took over
      update.installing.clear();
      if (r && *r) {
        update.ready = version;
        return;
      }
      if (!r) update.err = r.error().Text();
      update.manual = true;
    });
  });
}

}  // namespace gui
