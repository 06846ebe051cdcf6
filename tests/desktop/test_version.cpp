// The version dialog of the real program on an X desktop: opened from the pop-up menu with the
// keyboard, centred, above the row and with the focus, showing the icon, the texts and the
// separator; Escape leaves it, Enter and the close box close it, and the game goes on meanwhile.
#include <gmock/gmock.h>

#include <cstdlib>

#include "desktop_fixture.h"
#include "ui/app_icon.h"

namespace xtest {
namespace {

constexpr const char* kTitle = "バージョン情報";
constexpr int kClientWidth = 263, kClientHeight = 75;  // 3945 x 1125 twips

// The client area's pixels out of a picture.
struct Client {
  const Picture& shot;
  Box box;
  std::uint32_t at(int x, int y) const { return shot.at(box.x + x, box.y + y); }
};

// A part of a picture, for the artifact.
Picture Crop(const Picture& p, Box b) {
  Picture out{b.width, b.height, {}};
  for (int y = b.y; y < b.bottom(); ++y)
    for (int x = b.x; x < b.right(); ++x) out.pixels.push_back(p.at(x, y));
  return out;
}

bool Dark(std::uint32_t c) { return ((c >> 16) & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60; }

// Pixels in the box that are dark: text.
int DarkPixels(const Client& c, Box b) {
  int n = 0;
  for (int y = b.y; y < b.bottom(); ++y)
    for (int x = b.x; x < b.right(); ++x) n += Dark(c.at(x, y));
  return n;
}

class VersionDialog : public ProgramWithFocusTest {
 protected:
  std::pair<int, int> person() const { return PersonPoint(row_, row_.people / 2); }

  // Right-clicks a person and chooses "バージョン情報" with the keyboard: from no entry, Up
  // goes to "終了" and again, past the separator, to the dialog's item. The click rests before
  // its press unless `rest` is false.
  std::optional<Window> open(bool rest = true) {
    focused_->focus();
    const auto [x, y] = person();
    if (rest)
      ClickAtRest(d(), x, y, 3);
    else
      Click(d(), x, y, 3);
    if (!WaitFor([&] { return program_->popups().size() == 1 && focused_->keyboardTaken(); })) {
      ADD_FAILURE() << "no menu took the keyboard:\n" << program_->log();
      return std::nullopt;
    }
    PressKey(d(), "Up");
    PressKey(d(), "Up");
    PressKey(d(), "Return");
    const auto dialog = program_->waitForTitled(kTitle, 10s);
    if (!dialog) ADD_FAILURE() << "no version dialog:\n" << program_->log();
    return dialog;
  }

  // The dialog's frame is centred on the work area (within a pixel), it stands above the band
  // and the sky, and it has the focus.
  void expectCentredOnTopWithFocus(Window dialog) {
    const Box area = session_.workArea();
    std::optional<Box> frame;
    EXPECT_TRUE(WaitFor([&] {
      frame = FrameOf(d(), dialog);
      return frame && std::abs(2 * frame->x + frame->width - 2 * area.x - area.width) <= 2 &&
             std::abs(2 * frame->y + frame->height - 2 * area.y - area.height) <= 2;
    })) << (frame ? ToString(*frame) : "no frame") << " is not centred on " << ToString(area);
    EXPECT_GT(StackIndex(d(), dialog), StackIndex(d(), row_.windows.band));
    EXPECT_GT(StackIndex(d(), dialog), StackIndex(d(), row_.windows.sky));
    EXPECT_TRUE(WaitFor([&] { return FocusWindow(d()) == dialog; })) << "the dialog has no focus";
  }

  bool gone(Window dialog) const {
    return WaitFor([&] {
      const auto shown = program_->windows();
      return std::find(shown.begin(), shown.end(), dialog) == shown.end();
    });
  }

};

// The first opening: centred, on top, focused, the content as the form has it; Escape leaves
// it open and Enter closes it. The second: centred and on top again, closed by its close box.
// The row stays through all of it.
TEST_F(VersionDialog, OpensFromTheMenuShowsItsContentAndClosesWithEnterOrTheCloseBox) {
  ASSERT_NO_FATAL_FAILURE(start(Settings(2, 0, 2)));
  const auto dialog = open();
  ASSERT_TRUE(dialog);
  expectCentredOnTopWithFocus(*dialog);
  const auto client = Geometry(d(), *dialog);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->width, kClientWidth);
  EXPECT_EQ(client->height, kClientHeight);
  EXPECT_THAT(NetWmState(d(), *dialog), ::testing::IsSupersetOf({"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE"}));

  // The icon at 8, 16 as it is, its transparent pixels showing the dialog; it has the red
  // letter and the grey tub. The client area is taken again until the dialog has painted it.
  const win32::Bitmap icon = AppIcon();
  ASSERT_EQ(icon.width, 32);
  Picture shot;
  const Box inShot{0, 0, client->width, client->height};
  std::uint32_t back = 0;
  int wrong = 0, red = 0, grey = 0;
  const bool painted = WaitFor([&] {
    const auto taken = ClientPicture(d(), *dialog);
    if (!taken) return false;
    shot = *taken;
    const Client c{shot, inShot};
    back = c.at(2, 2);  // the dialog's own colour, where nothing is drawn
    wrong = red = grey = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const std::uint32_t p = icon.pixels[static_cast<std::size_t>(y) * 32 + x];
        const std::uint32_t alpha = icon.hasAlpha ? p >> 24 : 0xFF;
        if (alpha != 0 && alpha != 0xFF) continue;
        const std::uint32_t seen = c.at(8 + x, 16 + y);
        wrong += seen != (alpha == 0 ? back : p & 0xFFFFFF);
        const int r = (seen >> 16) & 0xFF, g = (seen >> 8) & 0xFF, b = seen & 0xFF;
        red += alpha != 0 && r > 0xC0 && g < 0x40 && b < 0x40;
        grey += alpha != 0 && std::max({r, g, b}) - std::min({r, g, b}) <= 8 && r > 0x50 && r < 0xD0;
      }
    return wrong == 0;
  });
  const auto frame = FrameOf(d(), *dialog);
  ASSERT_TRUE(frame);
  const Box around{std::max(frame->x - 16, 0), std::max(frame->y - 16, 0), frame->width + 32, frame->height + 32};
  // The frame and what is around it where the screen can be read, the client area where not.
  const Picture screen = Screenshot(d());
  ASSERT_TRUE(WritePng(screen.pixels.empty() ? shot : Crop(screen, around), ArtifactPath("version.png")));
  EXPECT_TRUE(painted) << wrong << " icon pixels differ; see " << ArtifactPath("version.png");
  const Client c{shot, inShot};
  EXPECT_GT(red, 20);
  EXPECT_GT(grey, 50);

  // The separator spans the client width: white at 58 (drawn last), the window-text colour at
  // 59 beneath it, the dialog's colour around them.
  const std::uint32_t text = c.at(0, 59);
  EXPECT_TRUE(Dark(text)) << std::hex << text;
  int separator = 0;
  for (int x = 0; x < kClientWidth; ++x)
    separator += (c.at(x, 57) != back) + (c.at(x, 58) != 0xFFFFFF) + (c.at(x, 59) != text) + (c.at(x, 60) != back);
  EXPECT_EQ(separator, 0) << "separator pixels differ";
  // Text in the three labels: the name, the version and the credit line.
  EXPECT_GT(DarkPixels(c, {56, 16, 145, 19}), 40) << "no product name";
  EXPECT_GT(DarkPixels(c, {101, 35, 101, 19}), 40) << "no version";
  EXPECT_GT(DarkPixels(c, {52, 62, 185, 13}), 40) << "no credit line";

  PressKey(d(), "Escape");
  ASSERT_TRUE(Answers(d(), *dialog)) << "the dialog went with Escape";
  EXPECT_TRUE(Viewable(d(), *dialog));
  PressKey(d(), "Return");
  EXPECT_TRUE(gone(*dialog)) << "Enter left the dialog open";

  const auto again = open();
  ASSERT_TRUE(again);
  expectCentredOnTopWithFocus(*again);
  RequestClose(d(), *again);
  EXPECT_TRUE(gone(*again)) << "the close box left the dialog open";

  EXPECT_TRUE(program_->process().running()) << program_->log();
  EXPECT_THAT(program_->windows(), ::testing::UnorderedElementsAre(row_.windows.band, row_.windows.sky))
      << "the row's windows changed";
}

// The game's timer goes on while the dialog is open: the falling tubs change the sky's shape.
TEST_F(VersionDialog, TheGameGoesOnWhileItIsOpen) {
  // About 25 people, lined up: the last tub starts falling more than ten seconds in.
  ASSERT_NO_FATAL_FAILURE(start(Settings(3, 0, 2)));
  const auto [x, y] = person();
  // mutter drops a press that comes with the pointer's arrival (see ClickAtRest); xfwm4 takes a
  // resting click for a raise.
  if (session_.windowManager() == "mutter")
    ClickAtRest(d(), x, y);
  else
    Click(d(), x, y);
  // The menu's click rests first, so that it comes as the game goes: one that was taken inside a
  // tick held that tick, and the game stood still while the menu and the dialog were open.
  const auto dialog = open(true);
  ASSERT_TRUE(dialog);
  for (int change = 0; change < 2; ++change) {
    const Mask before = WindowShapeMask(d(), row_.windows.sky);
    EXPECT_TRUE(WaitFor([&] { return WindowShapeMask(d(), row_.windows.sky) != before; }))
        << "the sky stood still while the dialog was open";
    EXPECT_TRUE(Viewable(d(), *dialog));
  }
  PressKey(d(), "Return");
  EXPECT_TRUE(gone(*dialog));
  EXPECT_TRUE(program_->process().running()) << program_->log();
}

}  // namespace
}  // namespace xtest
