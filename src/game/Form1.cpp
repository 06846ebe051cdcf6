#include "game/Form1.h"

#include <cmath>

#include "game/Form2.h"
#include "platform/forms/numbers.h"
#include "rgn/mod_RGN_UserFunction.h"
#include "ui/frmMenu.h"

using namespace mod_RGN_UserFunction;
using forms::CLng;
using forms::IntDiv;
using forms::Rnd;
using forms::Val;

forms::FormInstance<Form1_Form> Form1;

namespace {

// The base number of people for each count choice. A benchmark build may make the largest one
// bigger, to measure rows of a hundred people.
#ifndef QUILLOMBY_LARGEST_COUNT
#define QUILLOMBY_LARGEST_COUNT 25
#endif
constexpr std::int32_t kBaseCount[] = {1, 5, 10, QUILLOMBY_LARGEST_COUNT};

// A stored choice as an item index: the number its text begins with, rounded. An index that
// names no item of the group counts as if the key were missing.
int StoredChoice(const std::string& text, int items) {
  const std::int32_t index = CLng(Val(text));
  return index >= 0 && index < items ? index : -1;
}

// The left edge of a row of `people` centred on the screen as if each person took 30 pixels,
// though they stand 32 pixels apart.
std::int32_t CentredRowLeft(std::int32_t people) {
  const std::int32_t w = PixelToTwipsX(30);
  return IntDiv(static_cast<double>(forms::Screen.Width()) - static_cast<double>(people) * w, 2);
}

// Clears a flag when the scope ends, however it ends.
struct FlagScope {
  explicit FlagScope(bool& f) : flag(f) { flag = true; }
  ~FlagScope() { flag = false; }
  bool& flag;
};

}  // namespace

win32::COLORREF PeopleColour(double choice) {
  if (choice == 0) return win32::RGB(40, 40, 40);
  if (choice == 1) return win32::RGB(200, 200, 200);
  if (choice == 2) return win32::RGB(128, 0, 0);
  return win32::RGB(0, 0, 0);
}

Form1_Form::Form1_Form() : forms::Form("Form1", forms::FormStyle::Borderless) {
  Timer1.onTimer = [this] { Timer1_Timer(); };
}

void Form1_Form::Form_Load() {
  forms::Randomize();
  const std::string count = ReadIniString("DATA", "COUNT");
  if (!count.empty()) {
    const int countChoice = StoredChoice(count, frmMenu->mh.Count());
    frmMenu->mh(countChoice >= 0 ? countChoice : 1).Checked = true;
    const int fallChoice = StoredChoice(ReadIniString("DATA", "FALL"), frmMenu->ff.Count());
    frmMenu->ff(fallChoice >= 0 ? fallChoice : 0).Checked = true;
  } else {
    frmMenu->mh(1).Checked = true;
    frmMenu->ff(0).Checked = true;
  }
  CountJitter = static_cast<std::int32_t>(std::floor(Rnd() * 3.0)) - 1;
  SetupGame();
}

void Form1_Form::SetupGame() {
  FlagScope setting(settingUp_);
  // This set-up reads the screen as it is now; a change from here on comes through its
  // message processing and sets the row up once more.
  screenChanged_ = false;

  LastDropIndex = 0;

  for (int i = 0; i < frmMenu->mh.Count(); ++i) {
    if (frmMenu->mh(i).Checked) {
      AppliedCount = static_cast<float>(i);
      break;
    }
  }
  if (AppliedCount == 0 || AppliedCount == 1 || AppliedCount == 2 || AppliedCount == 3)
    PeopleCount = kBaseCount[static_cast<int>(AppliedCount)];

  for (int i = 0; i < frmMenu->ff.Count(); ++i) {
    if (frmMenu->ff(i).Checked) {
      AppliedFall = static_cast<float>(i);
      break;
    }
  }

  if (PeopleCount == 0) PeopleCount = 5;
  if (PeopleCount > 99) PeopleCount = 99;
  if (PeopleCount >= 5) PeopleCount += CountJitter;

  RowLeft = CentredRowLeft(PeopleCount);

  DodgerIndex = static_cast<std::int32_t>(std::floor(static_cast<double>(Rnd()) * PeopleCount * 2));
  if (AppliedFall == 1 && DodgerIndex == PeopleCount - 1) DodgerIndex = 999;

  // A stored colour that names no item counts as a missing one.
  std::string colourText = ReadIniString("DATA", "COLOR");
  if (StoredChoice(colourText, frmMenu->mc.Count()) < 0) colourText.clear();
  const double v = Val(colourText);
  BackColor = PeopleColour(v);
  frmMenu->mc(CLng(v)).Checked = true;

  BandTop = ScreenHeightTwips() - PixelToTwipsY(32);
  CalcTubStart();

  for (int i = 0; i < PeopleCount; ++i) {
    TubSpeed[i] = 0;
    PersonFrame[i] = 0;
    TubFallY[i] = TubStartY;
    TubY[i] = TubStartY;
    TubX[i] = i * PixelToTwipsX(32);
    if (frmMenu->ff(0).Checked)
      DropDelay[i] = 30 + 10 * i;
    else
      DropDelay[i] = static_cast<std::int32_t>(std::floor(static_cast<double>(Rnd()) * PeopleCount)) * 10 + 30;
    if (DropDelay[i] > DropDelay[LastDropIndex]) LastDropIndex = i;
  }

  InitRGNCanvas(*Form1, 0, forms::Screen.Width(), PixelToTwipsY(32));
  InitRGNCanvas(*Form2, 1, -1, -1);

  for (int i = 0; i < PeopleCount; ++i) {
    DrawRGNSprite(0, *Form1, static_cast<double>(i * PixelToTwipsX(32) + RowLeft), 0.0);
    DrawRGNSprite(14, *Form2, static_cast<double>(TubX[i] + RowLeft), TubY[i]);
  }

  SetRGNWindow(*Form1);
  SetRGNWindow(*Form2);

  Form1->Left = 0.0f;
  Form1->Top = static_cast<float>(BandTop);
  Form2->Visible = true;
  SetTopMostWindow(*Form1, false);
  SetTopMostWindow(*Form2, false);

  PersonState[0] = "wait";

  if (screenChanged_) SetupGame();
}

// Lets one tub fall from where slot 0 stands down to BandTop, and starts every tub at the
// distance of the last step that was still short of it.
void Form1_Form::CalcTubStart() {
  const std::int32_t cap = PixelToTwipsX(15);
  while (TubFallY[0] < BandTop) {
    if (TubSpeed[0] < cap)
      TubSpeed[0] += 5;
    else
      TubSpeed[0] = cap;
    TubFallY[0] += TubSpeed[0];
  }
  TubStartY = BandTop - (TubFallY[0] - TubSpeed[0]);
  TubSpeed[0] = 0;
}

void Form1_Form::Form_Click() {
  // A click that comes through the set-up's own message processing waits for the next game.
  if (settingUp_) return;
  if (PersonState[0] != "wait") return;
  frmMenu->mp.Enabled = false;
  frmMenu->mf.Enabled = false;
  for (int i = 0; i < PeopleCount; ++i) PersonState[i] = "fall0";
  Timer1.Enabled = true;
}

void Form1_Form::Timer1_Timer() {
  // The game goes on on the new screen: the tubs land on the band's new top and fall out of
  // the screen's new bottom.
  if (screenChanged_) {
    screenChanged_ = false;
    PlaceRow();
  }
  const std::int32_t cap = PixelToTwipsX(15);
  const std::int32_t landing = BandTop - PixelToTwipsY(6);
  for (int i = 0; i < PeopleCount; ++i) {
    int shape = 0;
    if (PersonState[i] == "fall0") {
      TubSpeed[i] += 1;
      if (TubSpeed[i] > DropDelay[i]) {
        TubSpeed[i] = 0;
        PersonState[i] = "fall";
      }
      shape = PersonFrame[i];
    } else if (PersonState[i] == "fall") {
      if (TubSpeed[i] < cap)
        TubSpeed[i] += 5;
      else
        TubSpeed[i] = cap;
      TubFallY[i] += TubSpeed[i];
      if (TubFallY[i] > landing) {
        if (i != DodgerIndex) TubSpeed[i] = -TubSpeed[i];
        PersonState[i] = "hit";
        PersonFrame[i] = 0;
        TubFallY[i] = landing;
      }
      TubY[i] = TubFallY[i];
      shape = PersonFrame[i];
    } else if (PersonState[i] == "hit") {
      TubSpeed[i] += 30;
      TubY[i] += TubSpeed[i];
      TubX[i] += PixelToTwipsX(1);
      if (PersonFrame[i] < 12) {
        PersonFrame[i] += 1;
        shape = i == DodgerIndex ? 13 : PersonFrame[i];
      } else {
        shape = i == DodgerIndex ? 0 : PersonFrame[i];
      }
    }
    DrawRGNSprite(14, *Form2, static_cast<double>(TubX[i] + RowLeft), TubY[i]);
    DrawRGNSprite(shape, *Form1, static_cast<double>(i * PixelToTwipsX(32) + RowLeft), 0.0);
  }

  SetRGNWindow(*Form1);
  SetRGNWindow(*Form2);

  if (TubY[LastDropIndex] > ScreenHeightTwips()) {
    Timer1.Enabled = false;
    PersonState[0] = "wait";
    if (forms::MsgBox("もう一回する？", forms::vbYesNo | forms::vbDefaultButton1) == forms::vbYes) {
      frmMenu->mp.Enabled = true;
      frmMenu->mf.Enabled = true;
      SetupGame();
    } else {
      forms::MsgBox("おしまい！！", forms::vbOKOnly);
      forms::End();
    }
  }
}

void Form1_Form::Form_MouseDown(int Button, int /*Shift*/, float /*X*/, float /*Y*/) {
  if (Button != forms::vbRightButton) return;
  // A press that comes through the set-up's own message processing is dropped: a set-up
  // nested in another would leave the windows with half a frame.
  if (settingUp_) return;
  PopupMenu(frmMenu->mpop);

  int count = 0;
  while (count < frmMenu->mh.Count() && !frmMenu->mh(count).Checked) ++count;
  if (count != AppliedCount) {
    AppliedCount = static_cast<float>(count);
    CountJitter = static_cast<std::int32_t>(std::floor(Rnd() * 3.0)) - 1;
    SetupGame();
  }

  int fall = 0;
  while (fall < frmMenu->ff.Count() && !frmMenu->ff(fall).Checked) ++fall;
  if (fall != AppliedFall) {
    AppliedFall = static_cast<float>(fall);
    SetupGame();
  }
}

// The usable screen changed (a panel came, went or grew, or the display was resized). A waiting
// row is set up again for it, as after a game; a game follows it from its next tick on.
void Form1_Form::Form_ScreenChange() {
  if (settingUp_ || PersonState[0] != "wait") {
    screenChanged_ = true;
    return;
  }
  SetupGame();
}

void Form1_Form::PlaceRow() {
  RowLeft = CentredRowLeft(PeopleCount);
  BandTop = ScreenHeightTwips() - PixelToTwipsY(32);
  Form1->Move(0.0f, static_cast<float>(BandTop), forms::Screen.Width(), static_cast<float>(PixelToTwipsY(32)));
  Form2->Move(0.0f, 0.0f, forms::Screen.Width(), static_cast<float>(ScreenHeightTwips()));
}

void Form1_Form::Form_QueryUnload(int& /*Cancel*/, int /*UnloadMode*/) {
  UnloadOtherForms("Form1");
  forms::End();
}
