#pragma once
// The window's phases and the shell's pages (the Model's phase and page).

namespace gui {

// Phases of the window.
enum class Phase : int {
  Starting = 0,     // splash
  SignedOut = 1,    // rail with the sign-in card or a page open to signed-out users
  PickService = 2,  // the service chooser in the sign-in card
  Main = 3,         // signed in
};

// Pages of the shell; only these are ever set.
enum class Page : int { Connect = 0, Buy = 1, Invite = 2, Settings = 5, Devices = 7, Wallet = 8, Nodes = 9, Orders = 10 };

// A page value from outside the model: the pages by their values, 3 and 6 also the settings, and
// the connect page for any other value.
Page pageFrom(int value);

}  // namespace gui
