#include "platform/forms/form.h"

#include <vector>

#include "platform/forms/menu.h"
#include "platform/forms/numbers.h"
#include "platform/forms/runtime.h"
#include "platform/win32/user32.h"

namespace forms {

namespace {

// Flattens the visible items under a menu into desktop entries; an entry's id is its place in
// `items`, so the chosen item can be found again.
std::vector<desktop::MenuEntry> entriesOf(const Menu& menu, std::vector<const Menu*>& items) {
  std::vector<desktop::MenuEntry> entries;
  for (const Menu* child : menu.children()) {
    if (!child->Visible) continue;
    desktop::MenuEntry entry;
    entry.id = static_cast<int>(items.size());
    items.push_back(child);
    entry.caption = child->Caption;
    entry.checked = child->Checked;
    entry.enabled = child->Enabled;
    entry.children = entriesOf(*child, items);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

Form::Form(std::string name, FormStyle style)
    : Name(std::move(name)),
      Left(0.0f, [this](const float&) { placeWindow(); }),
      Top(0.0f, [this](const float&) { placeWindow(); }),
      Width(3600.0f, [this](const float&) { placeWindow(); updateImage(); }),
      Height(2700.0f, [this](const float&) { placeWindow(); updateImage(); }),
      Visible(false,
              [this](const bool& v) {
                if (hwnd_) win32::ShowWindow(hwnd_, v ? win32::SW_SHOWNOACTIVATE : win32::SW_HIDE);
              }),
      AutoRedraw(false, [this](const bool&) { updateImage(); }),
      BackColor(win32::RGB(255, 255, 255), [this](const OLE_COLOR&) { Cls(); }),
      style_(style) {
  if (style_ == FormStyle::Borderless) {
    window_ = Runtime::current().desktop().createWindow(desktop::WindowKind::Sprite);
    hwnd_ = win32::CreateWindowHandle(window_);
    placeWindow();
  }
}

Form::~Form() { destroyWindow(); }

void Form::destroyWindow() {
  if (hdc_) {
    win32::DeleteImageDC(hdc_);
    hdc_ = 0;
  }
  if (hwnd_) {
    win32::DestroyWindowHandle(hwnd_);
    hwnd_ = 0;
  }
  if (window_) {
    Runtime::current().desktop().destroyWindow(window_);
    window_ = 0;
  }
}

std::int32_t Form::pixelsX(float twips) const { return CLng(twips / Screen.TwipsPerPixelX()); }
std::int32_t Form::pixelsY(float twips) const { return CLng(twips / Screen.TwipsPerPixelY()); }

void Form::placeWindow() {
  if (!hwnd_) return;
  win32::MoveWindow(hwnd_, pixelsX(Left), pixelsY(Top), pixelsX(Width), pixelsY(Height), 1);
}

// The persistent image exists while AutoRedraw is on and always has the form's size; a new
// size starts it afresh in BackColor.
void Form::updateImage() {
  if (!AutoRedraw) {
    if (hdc_) {
      win32::DeleteImageDC(hdc_);
      hdc_ = 0;
    }
    return;
  }
  const std::int32_t w = std::max(1, pixelsX(Width)), h = std::max(1, pixelsY(Height));
  if (!hdc_) {
    hdc_ = win32::CreateImageDC(w, h);
    win32::ClearImage(hdc_, BackColor);
  } else {
    win32::ResizeImageDC(hdc_, w, h, BackColor);
  }
  if (window_) Runtime::current().desktop().setImage(window_, win32::ImageOf(hdc_));
}

void Form::Cls() {
  if (hdc_) win32::ClearImage(hdc_, BackColor);
}

void Form::PaintPicture(const win32::Bitmap& picture, float x, float y, win32::DWORD /*opcode*/) {
  if (!hdc_) return;
  win32::DrawBitmap(hdc_, picture, IntDiv(x, Screen.TwipsPerPixelX()), IntDiv(y, Screen.TwipsPerPixelY()));
}

void Form::flushImage() {
  if (!hdc_) return;
  const auto parts = win32::TakeChangedParts(hdc_);
  if (!parts.empty() && window_) Runtime::current().desktop().imageChanged(window_, parts);
}

void Form::PopupMenu(Menu& menu) {
  Runtime& rt = Runtime::current();
  std::vector<const Menu*> items;
  const auto entries = entriesOf(menu, items);
  rt.flushImages();
  const auto chosen = rt.desktop().popupMenu(entries, rt.desktop().pointer());
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(items.size())) return;
  const Menu* item = items[static_cast<std::size_t>(*chosen)];
  if (item->Enabled && item->children().empty()) item->Click();
}

}  // namespace forms
