/*
 * Builds and runs a native dialog from a list of controls. setContent makes child windows of the
 * buttons and keeps the other controls as Drawn records, which paint goes through in order on
 * WM_PAINT. A click comes back as WM_COMMAND and goes to the host with the control's index; a
 * close command is passed on too, so the window stays until its owner acts. The constructor makes
 * the window before the font, because the font's height is taken from the window's device context.
 * runModal pumps messages until finish sets the flag they share.
 */
#include "platform/desktop/windows/dialog_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/desktop/windows/win_text.h"

namespace desktop::windows {

namespace {

// Without WS_VISIBLE the window stays hidden until showCentred. WS_CLIPCHILDREN keeps paint from
// drawing over the buttons. setContent computes the frame from these same two constants, so
// creation and sizing have to use the same styles.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kDialogExStyle = WS_EX_CONTROLPARENT;

// Buttons' command ids: the control's index above every id the system uses for itself.
constexpr int kFirstButtonId = 1000;

// The dialog's own font: a proportional Gothic face that has the Japanese characters, at the
// size dialogs use; the system's message font where none of these is installed.
constexpr const wchar_t* kDialogFamilies[] = {L"Yu Gothic UI", L"MS UI Gothic", L"IPAPGothic", L"Noto Sans CJK JP"};
constexpr double kDialogPoints = 9.0;

// Asks the system for fonts of exactly this family. A name of LF_FACESIZE characters or more would
// not fit the query with its terminator, so it counts as not installed.
bool Installed(const std::wstring& family) {
  if (family.empty() || family.size() >= LF_FACESIZE) return false;
  LOGFONTW query = {};
  query.lfCharSet = DEFAULT_CHARSET;
  family.copy(query.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  const HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(
      dc, &query,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
        *reinterpret_cast<bool*>(found) = true;
        // Zero ends the enumeration: the first match is answer enough.
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

std::wstring MessageFontFamily() {
  NONCLIENTMETRICSW metrics = {};
  // The call checks this size, so it has to be set first.
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return L"MS Shell Dlg";
  return metrics.lfMessageFont.lfFaceName;
}

// Swaps the byte order: 0xRRGGBB comes in, and a COLORREF holds red in its lowest byte. 0x112233
// becomes 0x00332211.
COLORREF ColourRef(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A 32-bit top-down DIB section of the picture; premultiplied for GdiAlphaBlend, or straight as an
// icon's colour bitmap wants it.
HBITMAP BitmapOf(const Image& image, bool premultiply) {
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return nullptr;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.width;
  // A negative height makes the first row in memory the top one, the same order in which the loop
  // below writes.
  info.bmiHeader.biHeight = -image.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  auto* out = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < image.height; ++y) {
    // The stride counts bytes, so the row is found through a byte pointer. The source rows may
    // have padding; the 32-bit DIB has none, which lets `out` simply run on.
    const auto* row = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const BYTE*>(image.pixels) +
                                                             std::size_t(y) * image.stride);
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = row[x];
      if (premultiply) {
        const std::uint32_t a = p >> 24;
        // Multiplies by alpha / 255, rounded to the nearest. With a = 128, a channel of 255 gives
        // (32640 + 127) / 255 = 128 and one of 100 gives (12800 + 127) / 255 = 50.
        const auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        p = (a << 24) | (scale((p >> 16) & 0xFF) << 16) | (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
      }
      *out++ = p;
    }
  }
  return bitmap;
}

HICON IconOf(const Image& image) {
  const HBITMAP colour = BitmapOf(image, false);
  if (colour == nullptr) return nullptr;
  // The alpha channel decides; the mask only has to exist.
  const HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
  ICONINFO info = {};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  const HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are freed here whether or not it made an icon.
  // The caller owns the icon.
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

}  // namespace

bool DialogWindow::Register() {
  // A class brush may be a system colour's index plus one. It is the colour paint fills behind
  // labels, so they blend in with the erased background.
  return NativeWindow::Register(kClassName, CS_HREDRAW | CS_VREDRAW, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
}

DialogWindow::DialogWindow(DialogHost& host, WindowId id, HWND owner) : host_(host), id_(id) {
  // Comes first, since font() below needs the handle. The window has no size until setContent
  // gives it one.
  create(kClassName, kDialogExStyle, kDialogStyle, owner);
  std::wstring family;
  for (const wchar_t* f : kDialogFamilies)
    if (Installed(f)) {
      family = f;
      break;
    }
  if (family.empty()) family = MessageFontFamily();
  dialogFont_ = font(family, kDialogPoints, false);
}

DialogWindow::~DialogWindow() {
  // Lets a runModal loop that is still waiting come to its end, and hides the window before its
  // parts go.
  finish();
  clearContent();
  // Only after clearContent, because the buttons use dialogFont_ until they are destroyed.
  for (const HFONT f : fonts_) DeleteObject(f);
  if (icon_ != nullptr) DestroyIcon(icon_);
}

// Makes a font for the window's resolution and records it in fonts_, which owns it until the
// destructor. Callers must not delete the result, which is null when the system makes none.
HFONT DialogWindow::font(const std::wstring& family, double points, bool bold) {
  const HDC dc = GetDC(handle());
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(handle(), dc);
  LOGFONTW lf = {};
  // A negative height asks for the character height without the internal leading, which is what a
  // point size means. 9 points at 96 dpi give 9 * 96 / 72 = 12, so -12.
  lf.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  // Cuts a longer name to fit; the zeroed structure supplies the terminator.
  family.substr(0, LF_FACESIZE - 1).copy(lf.lfFaceName, LF_FACESIZE - 1);
  const HFONT made = CreateFontIndirectW(&lf);
  if (made != nullptr) fonts_.push_back(made);
  return made;
}

// Takes the window back to no controls. The bitmaps belong to the Drawn records and are freed
// here, while their fonts stay with fonts_. The default button is forgotten too, so that
// showCentred cannot focus a destroyed window.
void DialogWindow::clearContent() {
  for (const HWND button : buttons_) DestroyWindow(button);
  buttons_.clear();
  for (const Drawn& d : drawn_)
    if (d.image != nullptr) DeleteObject(d.image);
  drawn_.clear();
  defaultButton_ = -1;
  defaultHandle_ = nullptr;
}

void DialogWindow::setContent(const Dialog& dialog) {
  clearContent();
  SetWindowTextW(handle(), Wide(dialog.caption).c_str());
  clientWidth_ = std::max(1, dialog.clientWidth);
  clientHeight_ = std::max(1, dialog.clientHeight);
  // The dialog gives its client size, but SetWindowPos wants the outer one. The adjusted rectangle
  // reaches to negative left and top, hence the subtractions below.
  RECT frame = {0, 0, clientWidth_, clientHeight_};
  AdjustWindowRectEx(&frame, kDialogStyle, FALSE, kDialogExStyle);
  SetWindowPos(handle(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  if (const HICON icon = IconOf(dialog.icon)) {
    // The window gets the new icon for both sizes before the old one is destroyed, so it never
    // refers to a freed handle. A dialog without a usable icon keeps the previous one.
    SendMessageW(handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = icon;
  }

  LOGFONTW base = {};
  // Reads back the face the constructor settled on, as the fallback for controls whose own fonts
  // are not installed.
  GetObjectW(dialogFont_, sizeof base, &base);
  for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
    const DialogControl& c = dialog.controls[i];
    const RECT bounds = {c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom};
    if (c.kind == DialogControl::Kind::Button) {
      const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (c.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      // The command id carries the index in dialog.controls, not the one among the buttons: a
      // button that is control 2 gets id 1002, and message() takes the 1000 off again.
      const HWND button = CreateWindowExW(0, L"BUTTON", Wide(c.text).c_str(), style, bounds.left, bounds.top,
                                          bounds.right - bounds.left, bounds.bottom - bounds.top, handle(),
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstButtonId + i)),
                                          GetModuleHandleW(nullptr), nullptr);
      if (button == nullptr) continue;
      SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(dialogFont_), FALSE);
      // The first button marked default that could be made wins; later ones do not replace it.
      if (c.isDefault && defaultButton_ < 0) {
        defaultButton_ = static_cast<int>(i);
        defaultHandle_ = button;
      }
      buttons_.push_back(button);
      continue;
    }
    Drawn d;
    d.kind = c.kind;
    d.bounds = bounds;
    d.text = Wide(c.text);
    std::wstring family = base.lfFaceName;
    for (const std::string& f : c.fonts)
      if (Installed(Wide(f))) {
        family = Wide(f);
        break;
      }
    // A control that asks for nothing special shares dialogFont_ instead of adding another font to
    // fonts_. One that is only bold still gets the dialog's face and size.
    const bool own = !c.fonts.empty() || c.points > 0 || c.bold;
    d.font = own ? font(family, c.points > 0 ? c.points : kDialogPoints, c.bold) : dialogFont_;
    if (c.colour) d.colour = ColourRef(*c.colour);
    d.lineWidth = std::max(1, c.lineWidth);
    if (c.kind == DialogControl::Kind::Image) {
      // Null when the picture is empty or the bitmap cannot be made; paint then leaves the control
      // out.
      d.image = BitmapOf(c.image, true);
      d.imageWidth = c.image.width;
      d.imageHeight = c.image.height;
    }
    drawn_.push_back(std::move(d));
  }
  InvalidateRect(handle(), nullptr, TRUE);
}

void DialogWindow::setTopMost() {
  SetWindowPos(handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void DialogWindow::showCentred() {
  const RECT area = host_.workArea();
  RECT frame;
  GetWindowRect(handle(), &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // The work area need not start at zero, so its corner is added. In an area from 0 to 1920, a
  // frame 300 wide starts at (1920 - 300) / 2 = 810.
  const int x = area.left + (area.right - area.left - width) / 2, y = area.top + (area.bottom - area.top - height) / 2;
  SetWindowPos(handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  SetForegroundWindow(handle());
  // Comes after the window is shown and activated, so that the focus ends on the button.
  if (defaultHandle_ != nullptr) SetFocus(defaultHandle_);
}

void DialogWindow::hide() { ShowWindow(handle(), SW_HIDE); }

// Runs a nested loop that takes the messages of all this thread's windows, so the others stay
// alive meanwhile. It does not hide the dialog itself; finish does.
void DialogWindow::runModal() {
  showCentred();
  finished_ = false;
  MSG msg;
  while (!finished_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // Zero is WM_QUIT and -1 an error. Both end the loop, but only the first is posted again,
    // since this loop has taken it off the queue.
    if (got <= 0) {
      // The program is asked to quit: the loop that runs the program sees it too.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // Enter presses the default button, Tab moves between the buttons.
    if (handle() != nullptr && IsDialogMessageW(handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Works from inside a message handler: the loop tests the flag once that message has been
// dispatched.
void DialogWindow::finish() {
  finished_ = true;
  if (handle() != nullptr) hide();
}

void DialogWindow::paint() {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(handle(), &ps);
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  const HBRUSH back = GetSysColorBrush(COLOR_BTNFACE);
  SetBkMode(dc, TRANSPARENT);
  for (const Drawn& d : drawn_) {
    switch (d.kind) {
      case DialogControl::Kind::Label: {
        // One line, left-aligned, cut at the label's edges, on the label's own background.
        FillRect(dc, &d.bounds, back);
        const HGDIOBJ old = SelectObject(dc, d.font);
        SetTextColor(dc, d.colour.value_or(text));
        RECT box = d.bounds;
        // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
        DrawTextW(dc, d.text.c_str(), static_cast<int>(d.text.size()), &box,
                  DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        break;
      }
      case DialogControl::Kind::Line: {
        const COLORREF colour = d.colour.value_or(text);
        const POINT a = {d.bounds.left, d.bounds.top}, b = {d.bounds.right, d.bounds.bottom};
        // A wide pen is centred on the line, its extra pixel above or left of it.
        const int before = d.lineWidth / 2;
        const HBRUSH brush = CreateSolidBrush(colour);
        // Level and upright lines are filled as rectangles, which gives exact pixels. A level line
        // of width 3 at y = 10 has before = 1 and covers rows 9 to 11; one of width 2 covers 9 and
        // 10.
        if (a.y == b.y) {
          const RECT r = {std::min(a.x, b.x), a.y - before, std::max(a.x, b.x), a.y - before + d.lineWidth};
          FillRect(dc, &r, brush);
        } else if (a.x == b.x) {
          const RECT r = {a.x - before, std::min(a.y, b.y), a.x - before + d.lineWidth, std::max(a.y, b.y)};
          FillRect(dc, &r, brush);
        } else {
          LOGBRUSH lb = {BS_SOLID, colour, 0};
          // Slanted lines need a real pen. Flat caps keep it from reaching past the end points.
          const HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT, d.lineWidth, &lb, 0, nullptr);
          const HGDIOBJ old = SelectObject(dc, pen);
          MoveToEx(dc, a.x, a.y, nullptr);
          LineTo(dc, b.x, b.y);
          SelectObject(dc, old);
          DeleteObject(pen);
        }
        DeleteObject(brush);
        break;
      }
      case DialogControl::Kind::Image: {
        // A picture at its own size, its transparent pixels showing the dialog beneath.
        if (d.image == nullptr) break;
        const HDC source = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(source, d.image);
        // The constant alpha of 255 leaves the blending to each pixel's own alpha, which needs the
        // premultiplied colours BitmapOf made.
        const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        GdiAlphaBlend(dc, d.bounds.left, d.bounds.top, d.imageWidth, d.imageHeight, source, 0, 0, d.imageWidth,
                   d.imageHeight, blend);
        SelectObject(source, old);
        DeleteDC(source);
        break;
      }
      // Buttons are child windows that draw themselves and are never put in drawn_.
      case DialogControl::Kind::Button: break;
    }
  }
  EndPaint(handle(), &ps);
}

LRESULT DialogWindow::message(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: paint(); return 0;
    case WM_COMMAND: {
      // Ids below the first button's come out negative and are dropped, as IDCANCEL does: 2 - 1000
      // = -998.
      const int control = LOWORD(wParam) - kFirstButtonId;
      if (HIWORD(wParam) == BN_CLICKED && control >= 0 && control < 0x8000) host_.dialogButtonClicked(id_, control);
      // IDCANCEL (Escape) does nothing: the dialog never rejects itself.
      return 0;
    }
    // IsDialogMessageW asks this when Enter is pressed. The answer is the command id, not the
    // control index; zero says there is no default button.
    case DM_GETDEFID:
      if (defaultButton_ < 0) return 0;
      return MAKELRESULT(kFirstButtonId + defaultButton_, DC_HASDEFID);
    case WM_CLOSE:
      // The toolkit decides whether the window goes.
      host_.dialogCloseRequested(id_);
      return 0;
    default: return DefWindowProcW(handle(), msg, wParam, lParam);
  }
}

}  // namespace desktop::windows
