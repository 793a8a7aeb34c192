#pragma once
// The wallet.

namespace gui {

struct walletState {};

}  // namespace gui
