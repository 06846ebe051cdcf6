/*
 * Turns property changes into window moves and a redrawn image, and builds dialogs and pop-up
 * menus for the desktop. Setting a size or position runs a hook that ends in placeWindow or
 * updateImage. Drawing only touches the image behind hdc_; flushImage later passes the changed
 * parts to the desktop. A Hidden form has no window, so its window steps do nothing while its
 * values are still stored.
 */
#include "platform/forms/form.h"

#include <vector>

#include "platform/forms/controls.h"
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
    // A hidden item takes its whole submenu with it and uses up no id.
    if (!child->Visible) continue;
    desktop::MenuEntry entry;
    // The id is read before the push, and a submenu is numbered before the next sibling: A holding
    // B and C, followed by D, gives 0, 1, 2, 3.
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

// Initial values do not run the hooks, which is needed because the hooks read hwnd_ and hdc_,
// members set up later. The hooks capture this, so they hold only while the form stays at its
// address.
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
  if (style_ != FormStyle::Hidden) {
    window_ = Runtime::current().desktop().createWindow(style_ == FormStyle::Dialog ? desktop::WindowKind::Dialog
                                                                                   : desktop::WindowKind::Sprite);
    hwnd_ = win32::CreateWindowHandle(window_);
    // The starting position and size ran no hook, so the new window is placed here.
    placeWindow();
  }
}

Form::~Form() { destroyWindow(); }

// Runs from Unload and again from the destructor; each handle is zeroed once released, so the
// second run finds nothing to do. hwnd_ was made from window_ and goes before it.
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

// Rounds to the nearest pixel, halves to even: at 15 twips per pixel, 37.5 twips is 2.5 and gives
// 2.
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
  // An image is at least one pixel each way: a width of 7 twips at 15 per pixel rounds to 0 and
  // becomes 1.
  const std::int32_t w = std::max(1, pixelsX(Width)), h = std::max(1, pixelsY(Height));
  if (!hdc_) {
    hdc_ = win32::CreateImageDC(w, h);
    win32::ClearImage(hdc_, BackColor);
  } else {
    win32::ResizeImageDC(hdc_, w, h, BackColor);
  }
  if (window_) Runtime::current().desktop().setImage(window_, win32::ImageOf(hdc_));
}

// Stores all four values without their hooks, so the window is placed once; four assignments would
// place it four times and rebuild the image twice.
void Form::Move(float left, float top, float width, float height) {
  Left.setQuietly(left);
  Top.setQuietly(top);
  Width.setQuietly(width);
  Height.setQuietly(height);
  placeWindow();
  updateImage();
}

void Form::Cls() {
  if (hdc_) win32::ClearImage(hdc_, BackColor);
}

// The opcode is ignored. IntDiv truncates where pixelsX rounds: at 15 twips per pixel, x = 29
// draws at pixel 1, while a form's Left of 29 lands on pixel 2.
void Form::PaintPicture(const win32::Bitmap& picture, float x, float y, win32::DWORD /*opcode*/) {
  if (!hdc_) return;
  win32::DrawBitmap(hdc_, picture, IntDiv(x, Screen.TwipsPerPixelX()), IntDiv(y, Screen.TwipsPerPixelY()));
}

void Form::flushImage() {
  if (!hdc_) return;
  // The parts are taken before window_ is tested, so a form without a window has its changes
  // consumed too.
  const auto parts = win32::TakeChangedParts(hdc_);
  if (!parts.empty() && window_) Runtime::current().desktop().imageChanged(window_, parts);
}

namespace {

// A font name and the metric-compatible faces that stand in for it where it is not installed.
std::vector<std::string> FontFamilies(const std::string& name) {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> standIns = {
      {"ＭＳ Ｐ明朝", {"MS PMincho", "IPAPMincho"}},
      {"ＭＳ 明朝", {"MS Mincho", "IPAMincho"}},
      {"ＭＳ Ｐゴシック", {"MS PGothic", "IPAPGothic"}},
      {"ＭＳ ゴシック", {"MS Gothic", "IPAGothic"}},
      {"Times New Roman", {"Liberation Serif"}},
      {"Arial", {"Liberation Sans"}},
  };
  // The requested name stays first, ahead of its substitutes; a name not in the table gives a list
  // of itself alone.
  std::vector<std::string> families{name};
  for (const auto& [font, substitutes] : standIns)
    if (font == name) families.insert(families.end(), substitutes.begin(), substitutes.end());
  return families;
}

// Borrows the pixels without copying them, so the bitmap must outlive the image. A row is width *
// 4 bytes.
desktop::Image ImageOfBitmap(const win32::Bitmap& b) {
  return {b.pixels.data(), b.width, b.height, b.width * 4};
}

// A bitmap with a mask keeps its alpha; one without is opaque.
win32::Bitmap WithAlpha(const win32::Bitmap& b) {
  win32::Bitmap out = b;
  if (!b.hasAlpha)
    for (auto& p : out.pixels) p |= 0xFF000000u;
  out.hasAlpha = true;
  return out;
}

}  // namespace

void Form::controlClicked(int index) {
  // The index counts controls of every kind, because Show adds one dialog entry per stored control
  // in the same order. Other kinds and buttons without a handler are ignored.
  if (index < 0 || index >= static_cast<int>(controls_.size())) return;
  const ControlRef& c = controls_[static_cast<std::size_t>(index)];
  if (c.button && c.button->onClick) c.button->onClick();
}

void Form::Show(int modal) {
  if (style_ != FormStyle::Dialog) {
    Visible = true;
    return;
  }
  const float tx = Screen.TwipsPerPixelX(), ty = Screen.TwipsPerPixelY();
  const auto px = [tx](float t) { return CLng(t / tx); };
  const auto py = [ty](float t) { return CLng(t / ty); };
  const auto box = [&](float l, float t, float w, float h) {
    // Origin and size are rounded apart, so controls of equal width stay equal in pixels: at 15
    // twips per pixel, left 22 and width 22 end at 1 + 1 = 2, though 44 alone would round to 3.
    return desktop::Rect{px(l), py(t), px(l) + px(w), py(t) + py(h)};
  };
  desktop::Dialog dialog;
  dialog.caption = Caption;
  dialog.clientWidth = px(ClientWidth);
  dialog.clientHeight = py(ClientHeight);
  // The pictures must live as long as the dialog shows them.
  std::vector<win32::Bitmap> pictures;
  // Room for one picture per control and the icon keeps the vector from reallocating while the
  // dialog points into its elements.
  pictures.reserve(controls_.size() + 1);
  if (!Icon.pixels.empty()) dialog.icon = ImageOfBitmap(pictures.emplace_back(WithAlpha(Icon)));
  for (const ControlRef& c : controls_) {
    desktop::DialogControl d;
    if (c.button) {
      d.kind = desktop::DialogControl::Kind::Button;
      d.bounds = box(c.button->Left, c.button->Top, c.button->Width, c.button->Height);
      d.text = c.button->Caption;
      d.isDefault = c.button->Default;
    } else if (c.label) {
      d.kind = desktop::DialogControl::Kind::Label;
      d.bounds = box(c.label->Left, c.label->Top, c.label->Width, c.label->Height);
      d.text = c.label->Caption;
      if (!c.label->font.Name.empty()) d.fonts = FontFamilies(c.label->font.Name);
      d.points = c.label->font.Size;
      d.bold = c.label->font.Bold;
    } else if (c.line) {
      d.kind = desktop::DialogControl::Kind::Line;
      // A line's rectangle holds its two end points, not an origin and a size, so box does not
      // apply.
      d.bounds = {px(c.line->X1), py(c.line->Y1), px(c.line->X2), py(c.line->Y2)};
      if (c.line->BorderColor) {
        const win32::COLORREF k = *c.line->BorderColor;
        // A COLORREF has red in its lowest byte and the desktop's colour has blue there: 0x030201
        // becomes 0x010203.
        d.colour = (std::uint32_t{win32::GetRValue(k)} << 16) | (std::uint32_t{win32::GetGValue(k)} << 8) |
                   win32::GetBValue(k);
      }
      d.lineWidth = c.line->BorderWidth;
    } else if (c.image) {
      d.kind = desktop::DialogControl::Kind::Image;
      d.bounds = box(c.image->Left, c.image->Top, c.image->Width, c.image->Height);
      d.image = ImageOfBitmap(pictures.emplace_back(WithAlpha(c.image->Picture)));
    }
    dialog.controls.push_back(std::move(d));
  }
  Runtime& rt = Runtime::current();
  rt.desktop().setDialog(window_, dialog);
  // Shows pending drawing first, since a modal run would hold back the flush at the end of the
  // current dispatch.
  rt.flushImages();
  if (modal == vbModal) {
    // The window is gone once this returns; the form itself may already be unloaded.
    rt.desktop().runModal(window_);
  } else {
    Visible = true;
  }
}

void Form::PopupMenu(Menu& menu) {
  Runtime& rt = Runtime::current();
  std::vector<const Menu*> items;
  const auto entries = entriesOf(menu, items);
  rt.flushImages();
  const auto chosen = rt.desktop().popupMenu(entries, rt.desktop().pointer());
  // No choice, or an id outside items, runs no handler.
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(items.size())) return;
  const Menu* item = items[static_cast<std::size_t>(*chosen)];
  // An item that opens a submenu has no click of its own here, even if it carries a handler.
  if (item->Enabled && item->children().empty()) item->Click();
}

}  // namespace forms
