#pragma once
// Records of the streaming and AI unlock board.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace account {

struct UnlockCount {
  int64_t OK = 0;     // "ok"
  int64_t No = 0;     // "no"
  int64_t Total = 0;  // "total"
};

struct UnlockBrowser {
  std::string Status;  // "status"
  double At = 0;       // "at"
};

// Availability statistics of a cell.
struct UnlockAvail {
  double Rate = 0;          // "rate": per cent over 24 hours
  double Probes = 0;        // "probes"
  double Fail = 0;          // "fail"
  std::string Hours;        // "hours": one code character per hour, oldest first
  double CoveredHours = 0;  // "covered_hours"
  std::optional<UnlockBrowser> Browser;  // "browser"
  bool NoRate = false;      // not on the wire: the reply carried no rate
};

struct UnlockShot {
  std::string ID;      // "id"
  double At = 0;       // "at": Unix seconds
  std::string Status;  // "status": "ok" marks a good result
  std::string Text;    // "text"
  std::string Image;   // "image": a screenshot reference for ShotPath
};

struct UnlockShots {
  std::string Mode;                // "mode"
  std::vector<std::string> List;   // "list"
  std::vector<UnlockShot> Latest;  // "latest": most recent first
};

// One service in one region.
struct UnlockCell {
  std::string ID;        // "id"
  std::string Name;      // "name"
  std::string Category;  // "category"
  std::string State;     // "state": a key of UnlockDisplay::States
  std::string Text;      // "text": overrides the state's word
  std::string Region;    // "region"
  std::optional<UnlockAvail> Avail;  // "avail"
  std::optional<UnlockShots> Shots;  // "shots"
};

struct UnlockRegion {
  std::string Key;      // "key"
  std::string Code;     // "code": country code
  std::string Country;  // "country"
  std::string Name;     // "name"
  UnlockCount Count;    // "count"
  std::vector<UnlockCell> Cells;  // "cells"
};

struct UnlockInk {
  std::string FG;  // "fg"
  std::string BG;  // "bg"
};

struct UnlockState {
  std::string Text;  // "text"
  UnlockInk Light;   // "light"
  UnlockInk Dark;    // "dark"
};

struct UnlockHour {
  std::string Text;   // "text"
  std::string Light;  // "light"
  std::string Dark;   // "dark"
};

// Texts and colours that the service chooses for the board.
struct UnlockDisplay {
  std::map<std::string, std::string> Categories;  // "categories"
  std::map<std::string, UnlockState> States;      // "states"
  std::map<std::string, UnlockHour> Hours;        // "hours"
  int64_t RefreshSecs = 0;                        // "refresh_secs"
  std::map<std::string, std::string> ShotWords;   // "shot_words"
  std::string Icon;                               // "icon": path template with "{id}"

};

struct UnlockData {
  double TS = 0;                       // "ts": Unix seconds
  std::vector<UnlockRegion> Regions;   // "regions"
  UnlockDisplay Display;               // "display"

  // The account-service path of a service's icon, empty when there is no safe one.
  std::string IconPath(std::string_view id) const;
};

// The account-service path of a screenshot reference, empty when the reference is not safe.
std::string ShotPath(std::string_view ref);

}  // namespace account
