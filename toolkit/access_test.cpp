// The accessibility tree of a small form as Qt hands it to assistive tools (roles, names, states,
// autofill hints, protected text, actions) and the events the window sends when things change.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QWindow>
#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/testing/harness.h"

namespace ui {
namespace {

using testing::AccessNode;
using testing::Harness;

// Holds the state that the builder lambda reads through this on each build, and the harness that
// runs it. The harness builds its first frame while it is being constructed, so h has to stay the
// last member: members are initialised in declaration order, and the strings and flags must exist
// by then.
struct Form {
  std::string email, password, err, mode = "rule";
  bool remember = true;
  int logins = 0;
  Harness h{[this](Context& c) {
    c.Key("auth-dialog")
        .Column([&] {
          // With err empty no element is added at all, so the dialog's children start with the
          // email field. Once a message is set, the status line comes first and every later child
          // moves up by one index.
          if (!err.empty()) c.Key("auth-msg").Text(err).Role(Role::Status);
          c.Key("in-邮箱").Input(email).Label("邮箱").Placeholder("请输入邮箱").Autofill(Autofill::Email).AutoFocus()
              .Height(40);
          c.Key("in-密码").Input(password).Label("密码").Masked().Autofill(Autofill::CurrentPassword).Height(40);
          c.Key("remember")
              .Row([&] { c.Text("记住密码"); })
              .Role(Role::CheckBox)
              .Label("记住密码")
              .Checked(remember)
              .OnClick([this] { remember = !remember; });
          c.Key("tg-ipv6").Box().Size(40, 24).Role(Role::Switch).Label("IPv6").Checked(false).Disabled();
          c.Key("mode")
              .Row([&] {
                // v points to a string literal, so the click handler can copy the pointer and use
                // it after the loop and the build have ended.
                for (const char* v : {"rule", "global"})
                  c.Key(std::string("mode-") + v)
                      .Box([&] { c.Text(v == std::string("rule") ? "规则" : "全局"); })
                      .Role(Role::RadioButton)
                      .Label(std::string("代理模式：") + (v == std::string("rule") ? "规则" : "全局"))
                      .Checked(mode == v)
                      .OnClick([this, v] { mode = v; });
              })
              .Role(Role::RadioGroup)
              .Label("代理模式");
          c.Key("tabs").Row([&] {
            c.Key("tab-all").Box([&] { c.Text("全部节点"); }).Role(Role::Tab).Label("全部节点").Checked(true).OnClick([] {});
            c.Key("tab-fav").Box([&] { c.Text("收藏"); }).Role(Role::Tab).Label("收藏").Checked(false).OnClick([] {});
          }).Role(Role::TabList);
          c.Key("forgot").Paragraph([&] { c.Key("link-forgot").Run("忘记密码？").Link("https://example.com/reset"); });
          // A button by what it does: clickable and labelled.
          c.Key("primary-登录").Box([&] { c.Text("登录"); }).Height(46).Label("登录").OnClick([this] { logins++; });
          // A panel's do-nothing handler that swallows clicks makes no control.
          c.Box([&] { c.Text("decoration"); }).OnClick([] {});
        })
        .Role(Role::Dialog)
        .Label("登录")
        .Padding(20)
        .Gap(10);
  }};
};

// Compares the exposed tree with the form, first without a message and then with one.
TEST(Access, TheTreeOfASmallForm) {
  Form f;
  AccessNode root = f.h.Accessible();
  EXPECT_EQ(root.role, "window");
  ASSERT_EQ(root.children.size(), 1u);
  const AccessNode& dialog = root.children[0];
  EXPECT_EQ(dialog.role, "dialog");
  EXPECT_EQ(dialog.name, "登录");
  std::vector<std::string> roles;
  // Only direct children are listed. The tab list has no label, which leaves its entry ending in a
  // space, and the switch is reported as a check box.
  for (const AccessNode& c : dialog.children) roles.push_back(c.role + " " + c.name);
  EXPECT_EQ(roles, (std::vector<std::string>{"editable text 邮箱", "editable text 密码", "check box 记住密码",
                                             "check box IPv6", "grouping 代理模式", "page tab list ",
                                             "link 忘记密码？", "button 登录"}));
  const AccessNode* email = root.Find("editable text", "邮箱");
  ASSERT_TRUE(email);
  EXPECT_TRUE(email->focused) << "it took the focus when the form appeared";
  EXPECT_TRUE(email->focusable);
  EXPECT_TRUE(email->editable);
  EXPECT_EQ(email->userText, "email");
  // The description is the field's placeholder, while userText above carries the autofill hint.
  EXPECT_EQ(email->description, "请输入邮箱");
  EXPECT_FALSE(email->protectedText);
  const AccessNode* remember = root.Find("check box", "记住密码");
  EXPECT_TRUE(remember->checkable);
  EXPECT_TRUE(remember->checked);
  EXPECT_EQ(remember->actions, std::vector<std::string>{QAccessibleActionInterface::toggleAction().toStdString()});
  const AccessNode* ipv6 = root.Find("check box", "IPv6");
  EXPECT_TRUE(ipv6->disabled);
  EXPECT_FALSE(ipv6->checked);
  const AccessNode* group = root.Find("grouping", "代理模式");
  // An ASSERT, because the lines below index both children.
  ASSERT_EQ(group->children.size(), 2u);
  EXPECT_EQ(group->children[0].role, "radio button");
  EXPECT_TRUE(group->children[0].checked);
  EXPECT_FALSE(group->children[1].checked);
  const AccessNode* tab = root.Find("page tab", "全部节点");
  // For a tab, Checked comes out as the selected state rather than as checked.
  EXPECT_TRUE(tab->selected);
  EXPECT_FALSE(root.Find("page tab", "收藏")->selected);
  const AccessNode* button = root.Find("button", "登录");
  EXPECT_EQ(button->actions, std::vector<std::string>{QAccessibleActionInterface::pressAction().toStdString()});
  Rect want = f.h.Find("primary-登录").rect;  // whole pixels through Qt
  EXPECT_NEAR(button->rect.x, want.x, 0.5f);
  EXPECT_NEAR(button->rect.y, want.y, 0.5f);
  // The size gets a wider tolerance than the position, since rounding can move both edges by up to
  // half a pixel each.
  EXPECT_NEAR(button->rect.w, want.w, 1);
  EXPECT_NEAR(button->rect.h, want.h, 1);
  EXPECT_FALSE(root.Find("button", "decoration"));
  // The status line appears with a message.
  f.err = "邮箱格式不正确";
  // A change to err reaches the tree only when a frame is built. The earlier root is a copy of the
  // old state, so the tree is fetched again.
  f.h.Frame();
  AccessNode tree = f.h.Accessible();
  const AccessNode* status = tree.Find("status bar");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->name, "邮箱格式不正确");
}

TEST(Access, AMaskedFieldIsProtectedAndShowsOnlyDots) {
  Form f;
  // The email field takes the focus when the form appears, so the click is needed to send the
  // typing to the password.
  f.h.Click("in-密码");
  f.h.Type("秘密pw");
  AccessNode tree = f.h.Accessible();
  const AccessNode* pw = tree.Find("editable text", "密码");
  ASSERT_TRUE(pw);
  EXPECT_TRUE(pw->protectedText);
  // One dot per character, not per byte: the two Chinese characters and "pw" are 8 bytes in UTF-8
  // but give 4 dots, and the cursor stands at 4.
  EXPECT_EQ(pw->value, "••••");
  EXPECT_EQ(pw->userText, "current-password");
  EXPECT_EQ(pw->cursor, 4);
}

// Works on the live Qt interfaces instead of the harness's copied nodes, so that actions can be
// invoked and an interface can be followed across frames.
TEST(Access, ActionsRunTheHandlers) {
  Form f;
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(static_cast<QWindow*>(f.h.GetWindow().QtWindow()));
  ASSERT_TRUE(root);
  QAccessibleInterface* dialog = root->child(0);
  ASSERT_TRUE(dialog);
  QAccessibleInterface* button = nullptr;
  // The dialog has the same name as the button, but the search covers only the dialog's children,
  // so the name is enough to find the button.
  for (int i = 0; i < dialog->childCount(); i++)
    if (dialog->child(i)->text(QAccessible::Name) == QStringLiteral("登录")) button = dialog->child(i);
  ASSERT_TRUE(button);
  ASSERT_TRUE(button->actionInterface());
  button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // Checked without a frame in between: doAction runs the click handler before it returns.
  EXPECT_EQ(f.logins, 1);
  // The same interface stands for the element in later frames.
  f.h.Frame();
  EXPECT_TRUE(button->isValid());
  // Indices count from 0 over email, password, remember, IPv6, mode, tabs, link and button, which
  // makes the button 7 as long as err is empty.
  EXPECT_EQ(dialog->indexOfChild(button), 7);
}

TEST(Access, FocusAndStateChangeEvents) {
  Form f;
  // Drops what building the form may have sent, so that the list holds only events caused by the
  // clicks below.
  f.h.ClearAccessibilityEvents();
  f.h.Click("in-密码");
  f.h.Click("remember");
  // mode goes from "rule" to "global", which changes both radio buttons, hence one state event for
  // each of them further down.
  f.h.Click("mode-global");
  std::vector<std::string> ev = f.h.AccessibilityEvents();
  // Looks for an event anywhere in the list, so neither order nor repeats matter. It captures ev
  // by reference and therefore also searches the list assigned to ev later.
  auto has = [&](const std::string& e) { return std::find(ev.begin(), ev.end(), e) != ev.end(); };
  EXPECT_TRUE(has("focus 密码"));
  EXPECT_TRUE(has("state 记住密码 unchecked"));
  EXPECT_TRUE(has("state 代理模式：全局 checked"));
  EXPECT_TRUE(has("state 代理模式：规则 unchecked"));
  f.h.ClearAccessibilityEvents();
  f.h.Click("in-邮箱");
  f.h.Type("a");
  ev = f.h.AccessibilityEvents();
  EXPECT_TRUE(has("focus 邮箱"));
  // The field was empty before, so its whole new value is "a".
  EXPECT_TRUE(has("text 邮箱 a"));
}

}  // namespace
}  // namespace ui
