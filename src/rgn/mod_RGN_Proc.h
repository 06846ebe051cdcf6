// The shape table, the canvas routines and the settings-file routines of the region sprite
// library. The rest of the program calls them through mod_RGN_UserFunction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/forms/byref.h"
#include "platform/forms/form.h"
#include "platform/win32/types.h"
#include "rgn/RGNShape.h"

namespace mod_RGN_Proc {

// The fifteen shapes 0-14; record 15 stays zero. All zero until the first canvas is prepared.
extern RGNShape ShapeTable[16];
// 0 until LoadRGNData has run, then -1.
extern std::int16_t RGNDataLoaded;

void LoadRGNData();

void InitRGNCanvas(forms::Form& canvas, double mode, double width, double height);
void DrawRGNSprite(int shape, forms::Form& canvas, forms::NumberRef x, forms::NumberRef y,
                   std::optional<win32::COLORREF> colour);
void SetRGNWindow(forms::Form& canvas);

win32::HRGN AddRGNShape(win32::HRGN pending, int shape, double x, double y);
win32::HRGN CreateRGNShape(int shape, double x, double y);
void PaintRGNPicture(int shape, forms::Form& canvas, double x, double y);

std::string ReadIniString(std::string_view section, std::string_view key);
void WriteIniString(std::string_view section, std::string_view key, std::string_view value);
void UnloadOtherForms(std::string_view name);

// The settings file: the executable's folder, a "/" unless the folder ends with one, the
// executable's base name and ".ini".
std::string SettingsFilePath();

}  // namespace mod_RGN_Proc
