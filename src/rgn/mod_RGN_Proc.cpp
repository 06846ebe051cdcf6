#include "rgn/mod_RGN_Proc.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/forms/numbers.h"
#include "platform/forms/runtime.h"
#include "platform/forms/settings_folder.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "rgn/frm_RGN_Picture.h"
#include "rgn/mod_RGN_Data.h"
#include "rgn/mod_RGN_UserFunction.h"

using namespace win32;
using namespace mod_RGN_UserFunction;
using forms::CLng;
using forms::IntDiv;
using forms::Val;

namespace mod_RGN_Proc {

RGNShape ShapeTable[16] = {};
std::int16_t RGNDataLoaded = 0;

void LoadRGNData() {
  for (int i = 0; i <= 14; ++i) FillRGNShape(i, ShapeTable[i]);
}

namespace {

// The canvas state in Tag: the pending region's handle before the first comma, the mode after it.
struct CanvasState {
  HRGN pending = 0;
  double mode = 0;
  std::size_t modeAt = 0;  // where the mode's text starts in the Tag; one past its end without a comma
  bool plainMode = false;  // the mode's text is the number as CStr writes it
};

// The Tag is read back for every sprite drawn, and parsing it would cost more than the rest of
// the bookkeeping. The last few Tags written are kept with the state they say, so reading one
// of them parses nothing. The text is the key: the same text always says the same. Longer
// texts than a handle and a short mode are not kept.
struct WrittenTag {
  std::array<char, 24> text{};
  std::size_t size = SIZE_MAX;  // none kept yet
  CanvasState state;
  bool says(std::string_view tag) const {
    return tag.size() == size && std::memcmp(tag.data(), text.data(), size) == 0;
  }
};
std::array<WrittenTag, 4> gWritten;
std::size_t gNextWritten = 0;

CanvasState ReadCanvasState(const forms::Form& canvas) {
  const std::string& tag = canvas.Tag;
  for (const WrittenTag& written : gWritten)
    if (written.says(tag)) return written.state;
  const std::string_view text = tag;
  const auto comma = text.find(',');
  const std::string_view p = text.substr(0, comma);
  const std::string_view modeText = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  CanvasState state;
  // The handle was written as a signed 32-bit number; its bits are the handle.
  state.pending = static_cast<HRGN>(CLng(Val(p)));
  state.mode = Val(modeText);
  state.modeAt = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
  state.plainMode = comma != std::string_view::npos && modeText == forms::CStr(state.mode);
  return state;
}

// Writes "handle,mode" into the Tag, reusing its storage. The mode's text stays as it was read,
// or, with `plain`, becomes the mode's number as CStr writes it.
void WriteCanvasState(forms::Form& canvas, HRGN pending, CanvasState state, bool plain) {
  char handle[16];
  const auto end = std::to_chars(handle, handle + sizeof handle, static_cast<std::int32_t>(pending)).ptr;
  const auto length = static_cast<std::size_t>(end - handle);
  std::string& tag = canvas.Tag;
  if (plain && !state.plainMode) {
    tag.assign(handle, length);
    tag += ',';
    tag += forms::CStr(state.mode);
    return;  // read afresh next time: the new text may say another mode ("inf" reads as 0)
  }
  const bool comma = state.modeAt <= tag.size();
  if (comma && state.modeAt - 1 == length)
    std::memcpy(tag.data(), handle, length);  // a number as long as the one before: in place
  else
    tag.replace(0, comma ? state.modeAt - 1 : tag.size(), handle, length);
  if (!comma) tag += ',';
  state.pending = pending;
  state.modeAt = length + 1;
  state.plainMode = state.plainMode && comma;
  if (tag.size() > WrittenTag{}.text.size()) return;
  WrittenTag& written = gWritten[gNextWritten];
  gNextWritten = (gNextWritten + 1) % gWritten.size();
  std::memcpy(written.text.data(), tag.data(), tag.size());
  written.size = tag.size();
  written.state = state;
}

}  // namespace

void InitRGNCanvas(forms::Form& canvas, double mode, double width, double height) {
  if (RGNDataLoaded != -1) {
    LoadRGNData();
    RGNDataLoaded = -1;
  }
  canvas.Tag = "0," + forms::CStr(mode);
  canvas.Left = 0.0f;
  canvas.Top = 0.0f;
  canvas.AutoRedraw = true;
  canvas.Width = width == -1 ? forms::Screen.Width() : static_cast<float>(width);
  canvas.Height = height == -1 ? static_cast<float>(ScreenHeightTwips()) : static_cast<float>(height);
  canvas.Cls();
}

void DrawRGNSprite(int shape, forms::Form& canvas, forms::NumberRef x, forms::NumberRef y,
                   std::optional<COLORREF> colour) {
  x.set(PixelToTwipsX(TwipsToPixelX(x)));
  y.set(PixelToTwipsY(TwipsToPixelY(y)));
  const CanvasState state = ReadCanvasState(canvas);
  const HRGN n = AddRGNShape(state.pending, shape, x, y);
  const bool picture = state.mode == 1 || state.mode == 2;
  if (picture) {
    if (state.pending == 0) canvas.Cls();
    PaintRGNPicture(shape, canvas, x, y);
  }
  // Modes other than 0, 1 and 2 are written back as their number.
  WriteCanvasState(canvas, n, state, true);
  if (state.mode == 2) {
    const COLORREF c = colour ? *colour : canvas.BackColor.get();
    const LOGBRUSH logBrush{BS_SOLID, c, 0};
    const HBRUSH brush = CreateBrushIndirect(&logBrush);
    const HGDIOBJ previous = SelectObject(canvas.hdc(), brush);
    const HRGN r = CreateRGNShape(shape, x, y);
    FillRgn(canvas.hdc(), r, brush);
    SelectObject(canvas.hdc(), previous);
    DeleteObject(brush);
    DeleteObject(r);
  }
}

HRGN AddRGNShape(HRGN pending, int shape, double x, double y) {
  const HRGN r = CreateRGNShape(shape, x, y);
  if (pending != 0) {
    CombineRgn(r, pending, r, RGN_OR);
    DeleteObject(pending);
  }
  return r;
}

HRGN CreateRGNShape(int shape, double x, double y) {
  static constexpr XFORM identity{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  // An index outside the table reads as an empty record, so it fails like record 15 does.
  static const RGNShape empty{};
  const RGNShape& record = shape >= 0 && shape <= 15 ? ShapeTable[shape] : empty;
  const DWORD bytes = record.rdh.dwSize + record.rdh.nRgnSize;
  const HRGN r = ExtCreateRegion(&identity, bytes, reinterpret_cast<const RGNDATA*>(&record));
  if (r == 0) {
    forms::MsgBox("It failed in reading of region data.", forms::vbOKOnly);
    forms::End();
  }
  if (x != 0 || y != 0)
    OffsetRgn(r, IntDiv(x, forms::Screen.TwipsPerPixelX()), IntDiv(y, forms::Screen.TwipsPerPixelY()));
  return r;
}

void PaintRGNPicture(int shape, forms::Form& canvas, double x, double y) {
  const HRGN r = CreateRGNShape(shape, 0, 0);
  OffsetRgn(r, IntDiv(x, forms::Screen.TwipsPerPixelX()), IntDiv(y, forms::Screen.TwipsPerPixelY()));
  SelectClipRgn(canvas.hdc(), r);
  canvas.PaintPicture(frm_RGN_Picture->pPicture(shape).Picture, static_cast<float>(x), static_cast<float>(y),
                      SRCCOPY);
  SelectClipRgn(canvas.hdc(), 0);
  DeleteObject(r);
}

void SetRGNWindow(forms::Form& canvas) {
  const CanvasState state = ReadCanvasState(canvas);
  const HRGN h = state.pending;
  if (SetWindowRgn(canvas.hwnd(), h, 1) == 0 && h != 0) DeleteObject(h);
  WriteCanvasState(canvas, 0, state, false);
  forms::DoEvents();
}

std::string SettingsFilePath() {
  // Where the program cannot write beside itself (an installed copy) the choices would be silently lost.
  std::string path = forms::WritableFolderOr(forms::App.Path(), "quillomby");
  if (path.empty() || path.back() != '/') path += '/';
  return path + forms::App.EXEName() + ".ini";
}

std::string ReadIniString(std::string_view section, std::string_view key) {
  const std::string path = SettingsFilePath();
  std::vector<char> buffer(512, ' ');
  const std::string s(section), k(key);
  GetPrivateProfileStringA(s.c_str(), k.c_str(), nullptr, buffer.data(), 511, path.c_str());
  std::string text(buffer.data(), strnlen(buffer.data(), buffer.size()));
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

void WriteIniString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string path = SettingsFilePath();
  forms::MakeFolderFor(path);  // a configuration folder is made at the first write, not at start
  const std::string s(section), k(key), v(value);
  WritePrivateProfileStringA(s.c_str(), k.c_str(), v.c_str(), path.c_str());
}

void UnloadOtherForms(std::string_view name) {
  const std::vector<forms::Form*> loaded = forms::Runtime::current().forms();
  for (forms::Form* form : loaded) {
    const auto& now = forms::Runtime::current().forms();
    if (std::find(now.begin(), now.end(), form) == now.end()) continue;  // unloaded on the way
    if (form->Name != name) forms::Unload(*form);
  }
}

}  // namespace mod_RGN_Proc
