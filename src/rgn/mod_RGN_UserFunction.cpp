/*
 * Forwards the canvas, settings and form calls to mod_RGN_Proc, and works out the unit
 * conversions, the screen height and the top-most call here. The dependency runs both ways:
 * mod_RGN_Proc snaps sprite positions with these conversions. InitRGNCanvas has to come before
 * DrawRGNSprite, because its first call fills the shape table.
 */
#include "rgn/mod_RGN_UserFunction.h"

#include "platform/forms/numbers.h"
#include "platform/forms/runtime.h"
#include "platform/win32/user32.h"
#include "rgn/mod_RGN_Proc.h"

using forms::CLng;
using forms::IntDiv;
using forms::Screen;

namespace mod_RGN_UserFunction {

// The entry points hand every argument on unchanged, so the write-back of DrawRGNSprite reaches
// the caller's variables.
void InitRGNCanvas(forms::Form& canvas, double mode, double width, double height) {
  mod_RGN_Proc::InitRGNCanvas(canvas, mode, width, height);
}
void DrawRGNSprite(int shape, forms::Form& canvas, forms::NumberRef x, forms::NumberRef y,
                   std::optional<win32::COLORREF> colour) {
  mod_RGN_Proc::DrawRGNSprite(shape, canvas, x, y, colour);
}
void SetRGNWindow(forms::Form& canvas) { mod_RGN_Proc::SetRGNWindow(canvas); }
std::string ReadIniString(std::string_view section, std::string_view key) {
  return mod_RGN_Proc::ReadIniString(section, key);
}
void WriteIniString(std::string_view section, std::string_view key, std::string_view value) {
  mod_RGN_Proc::WriteIniString(section, key, value);
}
void UnloadOtherForms(std::string_view name) { mod_RGN_Proc::UnloadOtherForms(name); }

// At 15 twips per pixel, 95 twips give 6 pixels and PixelToTwipsX turns those into 90;
// DrawRGNSprite snaps positions by this round trip.
std::int32_t TwipsToPixelX(double twips) { return IntDiv(twips, Screen.TwipsPerPixelX()); }
std::int32_t TwipsToPixelY(double twips) { return IntDiv(twips, Screen.TwipsPerPixelY()); }
std::int32_t PixelToTwipsX(double pixels) { return CLng(Screen.TwipsPerPixelX() * pixels); }
std::int32_t PixelToTwipsY(double pixels) { return CLng(Screen.TwipsPerPixelY() * pixels); }

std::int32_t ScreenHeightTwips() {
  // SM_CYFULLSCREEN leaves out the caption of a maximised window, so its height is added back:
  // 1017 + 23 pixels at 15 twips give 15600.
  const int a = win32::GetSystemMetrics(win32::SM_CYFULLSCREEN);
  const int b = win32::GetSystemMetrics(win32::SM_CYCAPTION);
  return CLng(Screen.TwipsPerPixelY() * (a + b));
}

void SetTopMostWindow(forms::Form& form, bool flag) {
  const win32::UINT flags = flag ? (win32::SWP_NOMOVE | win32::SWP_NOSIZE)
                                 : (win32::SWP_NOMOVE | win32::SWP_NOSIZE | win32::SWP_SHOWWINDOW);
  // The four zeros are ignored, since both flag sets contain SWP_NOMOVE and SWP_NOSIZE.
  win32::SetWindowPos(form.hwnd(), win32::HWND_TOPMOST, 0, 0, 0, 0, flags);
  if (!flag) form.Visible.setQuietly(true);  // the window is shown by the call itself
}

}  // namespace mod_RGN_UserFunction
