// The message box buttons in the user's language, from Qt's own translations: the Qt desktop
// inside this process under a Japanese and under the C locale. The buttons' texts are read from
// the Qt widgets, as no X property holds them.
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>

#include <cstdlib>
#include <functional>
#include <vector>

#include "qt_desktop_fixture.h"

namespace xtest {
namespace {

using ::testing::UnorderedElementsAreArray;

struct Recorder final : desktop::Events {
  std::function<void()> onTick;
  void mouseDown(desktop::WindowId, desktop::MouseButton, desktop::ShiftState, desktop::Point) override {}
  void mouseUp(desktop::WindowId, desktop::MouseButton, desktop::ShiftState, desktop::Point) override {}
  void timer(desktop::TimerId) override {
    if (onTick) onTick();
  }
  void closeRequested(desktop::WindowId) override {}
};

struct LanguageCase {
  const char* name;
  const char* lang;
  std::vector<std::string> yesNo;
  std::string ok;
};

void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.name; }

// The user's language is what the environment says, before the desktop starts.
struct Language {
  explicit Language(const char* lang) {
    setenv("LANG", lang, 1);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(name);
  }
};

class MessageBoxButtons : public ::testing::WithParamInterface<LanguageCase>,
                          private Language,
                          public QtDesktopFixture<Recorder> {
 protected:
  MessageBoxButtons() : Language(GetParam().lang) {}

  // The texts of the open message box's buttons without their mnemonics ("&Yes" is "Yes",
  // "はい(&Y)" is "はい"), read on a tick once it is open; then Enter answers it.
  std::vector<std::string> buttonsOf(desktop::Buttons buttons) {
    std::vector<std::string> texts;
    events_.onTick = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !texts.empty() || WindowTitle(d(), FocusWindow(d())) != "a title") return;
      for (const QAbstractButton* button : box->buttons()) {
        QString text = button->text();
        text.remove(QRegularExpression(QStringLiteral("\\(&.\\)$"))).remove(QLatin1Char('&'));
        texts.push_back(text.toStdString());
      }
      PressKey(d(), "Return");
    };
    const desktop::TimerId timer = desk_->startTimer(50);
    desk_->messageBox("a question", "a title", buttons);
    desk_->stopTimer(timer);
    events_.onTick = nullptr;
    return texts;
  }
};

TEST_P(MessageBoxButtons, FollowTheUsersLanguage) {
  const LanguageCase& c = GetParam();
  EXPECT_THAT(buttonsOf(desktop::Buttons::YesNo), UnorderedElementsAreArray(c.yesNo));
  EXPECT_THAT(buttonsOf(desktop::Buttons::Ok), UnorderedElementsAreArray({c.ok}));
}

INSTANTIATE_TEST_SUITE_P(Desktop, MessageBoxButtons,
                         ::testing::Values(LanguageCase{"japanese", "ja_JP.UTF-8", {"はい", "いいえ"}, "OK"},
                                           LanguageCase{"c", "C", {"Yes", "No"}, "OK"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xtest
