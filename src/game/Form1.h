// The band window: the row of people along the bottom of the usable screen, the game's data,
// its set-up, its tick, and the right press that opens the settings menu.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/forms/form.h"
#include "platform/forms/runtime.h"
#include "platform/forms/timer.h"
#include "platform/win32/types.h"

// The colour of the people for a colour choice; any other number gives black.
win32::COLORREF PeopleColour(double choice);

class Form1_Form : public forms::Form {
 public:
  Form1_Form();

  forms::Timer Timer1{50, false};

  // The game values.
  std::int32_t PeopleCount = 0;
  std::int32_t CountJitter = 0;
  float AppliedCount = 0;
  float AppliedFall = 0;
  std::int32_t RowLeft = 0;
  std::int32_t BandTop = 0;
  std::int32_t TubStartY = 0;
  std::int32_t DodgerIndex = 0;
  std::int32_t LastDropIndex = 0;

  // One slot per person, 0 to 100; slot 0 of PersonState is also the start gate.
  template <class T>
  using Slots = std::array<T, 101>;
  Slots<std::string> PersonState{};
  Slots<std::int32_t> TubSpeed{};
  Slots<std::int32_t> TubFallY{};
  Slots<std::int32_t> TubY{};
  Slots<std::int32_t> TubX{};
  Slots<std::int32_t> PersonFrame{};
  Slots<std::int32_t> DropDelay{};

  void SetupGame();
  void CalcTubStart();

  void Form_Load() override;
  void Form_Click() override;
  void Form_MouseDown(int Button, int Shift, float X, float Y) override;
  void Form_QueryUnload(int& Cancel, int UnloadMode) override;
  void Form_ScreenChange() override;
  void Timer1_Timer();

  // True while SetupGame runs: input that arrives through its message processing must not
  // start a game or a second set-up.
  bool SettingUp() const { return settingUp_; }

 private:
  // Puts both windows on the usable screen as it is now, the row centred along the band.
  void PlaceRow();

  bool settingUp_ = false;
  // The screen changed where it could not be followed at once: during a set-up, whose row was
  // laid out for the old one, or during a game, whose next tick follows it.
  bool screenChanged_ = false;
};

extern forms::FormInstance<Form1_Form> Form1;
