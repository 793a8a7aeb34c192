/*
 * Checks the unlock board from reply to record, and the two builders of picture paths. The client
 * tests feed canned replies through a Recorder, so they cover the status handling and both body
 * shapes as well as the field mapping. The path tests are tables of input and expected path, where
 * an empty string means refused.
 */
#include "account/unlock.h"

#include <gtest/gtest.h>

#include "account/fake_test.h"

namespace account {
namespace {

using testing::Recorder;
using testing::Reply;

// The two cells differ on purpose: the first sends a rate of 0 and a full "shots", the second
// leaves the rate out and sends null for "shots". The Board test relies on both differences, and
// the reply table relies on there being exactly one region.
const char* kBoard = R"({
  "ts": 1767225600.5,
  "regions": [{
    "key": "hk", "code": "HK", "country": "中国香港", "name": "香港",
    "count": {"ok": 1, "no": 1, "total": 2},
    "cells": [
      {"id": "netflix", "name": "Netflix", "category": "streaming", "state": "ok", "region": "HK",
       "avail": {"rate": 0, "probes": 24, "fail": 0, "hours": "ooooxo", "covered_hours": 6,
                 "browser": {"status": "ok", "at": 1767225000}},
       "shots": {"mode": "latest", "list": ["a.png"],
                 "latest": [{"id": "s1", "at": 1767225500, "status": "ok", "text": "可用", "image": "shots/s1.png"}]}},
      {"id": "chatgpt", "name": "ChatGPT", "category": "ai", "state": "no", "text": "不支持",
       "avail": {"probes": 3}, "shots": null}
    ]
  }],
  "display": {
    "categories": {"ai": "AI", "streaming": "流媒体"},
    "states": {"ok": {"text": "解锁", "light": {"fg": "#065F46", "bg": "#D1FAE5"}, "dark": {"fg": "#A7F3D0", "bg": "#064E3B"}}},
    "hours": {"o": {"text": "正常", "light": "#10B981", "dark": "#34D399"}},
    "refresh_secs": 30,
    "shot_words": {"ok": "正常"},
    "icon": "icons/{id}.png"
  }
})";

TEST(UnlockData, Board) {
  Recorder rec;
  rec.Answer(200, kBoard);
  auto d = rec.client().UnlockData();
  ASSERT_TRUE(d) << d.error().Text();
  // Exact comparison of doubles works here because a fraction of .5 has an exact binary form.
  EXPECT_EQ(d->TS, 1767225600.5);
  ASSERT_EQ(d->Regions.size(), 1u);
  const auto& r = d->Regions[0];
  EXPECT_EQ(r.Count.Total, 2);
  ASSERT_EQ(r.Cells.size(), 2u);
  ASSERT_TRUE(r.Cells[0].Avail);
  EXPECT_FALSE(r.Cells[0].Avail->NoRate);  // "rate": 0 is a rate
  EXPECT_EQ(r.Cells[0].Avail->Browser->At, 1767225000);
  EXPECT_EQ(r.Cells[0].Shots->Latest[0].Image, "shots/s1.png");
  // This cell does have an "avail" object, holding only "probes", so the optional is filled and
  // NoRate alone tells that the rate was missing.
  EXPECT_TRUE(r.Cells[1].Avail->NoRate);
  EXPECT_EQ(r.Cells[1].Avail->Rate, 0);
  // A null "shots" leaves the optional empty instead of failing the whole board.
  EXPECT_FALSE(r.Cells[1].Shots);
  // Looking up with at() throws for a missing key, where operator[] would add an empty entry and
  // hide the cause.
  EXPECT_EQ(d->Display.States.at("ok").Dark.BG, "#064E3B");
  EXPECT_EQ(d->Display.Hours.at("o").Light, "#10B981");
  EXPECT_EQ(d->Display.RefreshSecs, 30);
  EXPECT_EQ(d->IconPath("netflix"), "/v1/unlock-data/icons/netflix.png");
}

TEST(UnlockData, Replies) {
  // The same board inside an envelope must give the same result as the bare one.
  std::string wrapped = std::string(R"({"code":0,"data":)") + kBoard + "}";
  struct Case {
    // Holds either a response or a transport error, so one table covers both. The row with status
    // 0 is still a response and ends in the HTTP message, while the "timeout" row ends in the
    // network one.
    internal::Result<Response> reply;
    const char* err;  // nullptr: success
  } cases[] = {
      {Reply(200, kBoard), nullptr},
      {Reply(200, wrapped), nullptr},
      {Reply(200, R"({"regions":[]})"), "AI·流媒体状态暂时没有数据"},
      {Reply(200, R"({"code":5,"message":"  维护中 "})"), "维护中"},
      {Reply(200, R"({"code":5,"message":"   "})"), "AI·流媒体状态暂时没有数据"},
      {Reply(200, R"({"code":0,"data":{"regions":[]}})"), "AI·流媒体状态暂时没有数据"},
      {Reply(200, R"({"code":0,"data":{"regions":"hk"}})"), "AI·流媒体状态暂时没有数据"},
      {Reply(200, R"({"regions":[{"count":{"ok":"1"}}]})"), "AI·流媒体状态暂时没有数据"},  // wrong kind
      {Reply(200, "<html>"), "AI·流媒体状态暂时没有数据"},
      {Reply(200, "[]"), "AI·流媒体状态暂时没有数据"},
      {Reply(401, kBoard), "登录已失效，请重新登录"},
      {Reply(503, kBoard), "AI·流媒体状态暂时无法获取（HTTP 503）"},
      {Reply(0, "", "reset"), "AI·流媒体状态暂时无法获取（HTTP 0）"},
      {internal::Fail("timeout"), "网络错误：timeout"},
  };
  for (const auto& c : cases) {
    // Each case gets its own Recorder, so no canned answer carries over from the case before.
    Recorder rec;
    auto reply = c.reply;
    // The lambda keeps its own copy of the reply and returns that for whatever request is sent.
    rec.reply = [reply](const testing::Sent&) { return reply; };
    auto r = rec.client().UnlockData();
    if (!c.err) {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ(r->Regions.size(), 1u);
    } else {
      ASSERT_FALSE(r) << c.err;
      // The full text is compared, which also proves that the blanks around "维护中" were trimmed.
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
  // The table compares only texts; this checks that a 401 gives the very error ErrLoginExpired,
  // even with an empty body.
  Recorder rec;
  rec.Answer(401, "");
  EXPECT_TRUE(rec.client().UnlockData().error().SameAs(ErrLoginExpired));
}

TEST(UnlockData, IconPath) {
  // The id ".." is refused because escaping leaves dots alone, so it reaches the final check
  // unchanged. The id "%2e%2e" passes: it becomes "%252e%252e", and decoding that once gives
  // "%2e%2e", which holds no "..".
  struct Case {
    const char* tpl;
    const char* id;
    const char* path;
  } cases[] = {
      {"icons/{id}.png", "netflix", "/v1/unlock-data/icons/netflix.png"},
      {"  icons/{id}.png ", "a/b", "/v1/unlock-data/icons/a%2Fb.png"},
      {"{id}/{id}.svg", "x y", "/v1/unlock-data/x%20y/x%20y.svg"},
      {"logo.png", "x", "/v1/unlock-data/logo.png"},
      {"", "x", ""},
      {"icons/{id}.png", "", ""},
      {"../icons/{id}.png", "x", ""},
      {"https://cdn.example/{id}.png", "x", ""},
      {"/icons/{id}.png", "x", ""},
      // Server data that would escape the folder once decoded, or carries control characters.
      {"{id}", "..", ""},
      {"icons/{id}/x.png", "../..", ""},
      {"%2e%2e/{id}.png", "x", ""},
      {"icons/{id}.png", "%2e%2e", "/v1/unlock-data/icons/%252e%252e.png"},  // the id's "%" is escaped itself
      {"icons/%2F%2Fevil.example%3A//{id}", "x", ""},
      {"icons/\n{id}.png", "x", ""},
      {"icons/{id}.png", "a\r\nb", ""},
  };
  for (const auto& c : cases) {
    // Only the template is set, since IconPath reads nothing else from the record.
    UnlockData d;
    d.Display.Icon = c.tpl;
    EXPECT_EQ(d.IconPath(c.id), c.path) << c.tpl << " / " << c.id;
  }
}

TEST(UnlockData, ShotPath) {
  // The row that starts with the right folder and then climbs out with ".." shows that the prefix
  // alone is not enough. The last rows pair literal and encoded characters: DEL is refused in both
  // forms, a blank only in its literal one.
  struct Case {
    const char* ref;
    const char* path;
  } cases[] = {
      {"/v1/unlock-data/shots/a.png", "/v1/unlock-data/shots/a.png"},
      {"  shots/a.png ", "/v1/unlock-data/shots/a.png"},
      {"/static/a.png", ""},
      {"//evil.example/a.png", ""},
      {"https://evil.example/a.png", ""},
      {"shots/a.png?x=1", ""},
      {"shots/a.png#top", ""},
      {"shots\\a.png", ""},
      {"../a.png", ""},
      {"/v1/unlock-data/../user/balance", ""},
      {"", ""},
      {"   ", ""},
      {"shots/%2e%2e/%2E%2E/user", ""},
      {"/v1/unlock-data/%2e%2e/x", ""},
      {"shots/%0d%0aX-Evil: 1", ""},
      {"shots/\ta.png", ""},
      {"shots/a b.png", ""},
      {"shots/a\x7f.png", ""},
      {"shots/a%7f.png", ""},
      {"shots/a%20b.png", "/v1/unlock-data/shots/a%20b.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShotPath(c.ref), c.path) << c.ref;
}

}  // namespace
}  // namespace account
