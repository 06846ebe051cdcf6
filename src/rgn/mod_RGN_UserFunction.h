// The region sprite library as the rest of the program calls it: canvas and settings entry
// points, screen-unit conversions, the usable screen's height and the top-most band.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/forms/byref.h"
#include "platform/forms/form.h"
#include "platform/win32/types.h"

namespace mod_RGN_UserFunction {

// Canvas entry points (they hand everything on to mod_RGN_Proc unchanged).
void InitRGNCanvas(forms::Form& canvas, double mode, double width, double height);
// x and y are snapped to whole pixels and written back into the caller's variables.
void DrawRGNSprite(int shape, forms::Form& canvas, forms::NumberRef x, forms::NumberRef y,
                   std::optional<win32::COLORREF> colour = std::nullopt);
void SetRGNWindow(forms::Form& canvas);

// Settings file.
std::string ReadIniString(std::string_view section, std::string_view key);
void WriteIniString(std::string_view section, std::string_view key, std::string_view value);

void UnloadOtherForms(std::string_view name);

// Twips and pixels, by the screen's factors at the moment of the call; always whole numbers.
std::int32_t TwipsToPixelX(double twips);
std::int32_t TwipsToPixelY(double twips);
std::int32_t PixelToTwipsX(double pixels);
std::int32_t PixelToTwipsY(double pixels);

// The height of the usable screen in twips.
std::int32_t ScreenHeightTwips();

// Puts the window into the top-most band; with flag false it is also shown.
void SetTopMostWindow(forms::Form& form, bool flag);

}  // namespace mod_RGN_UserFunction
