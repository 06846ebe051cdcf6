// One sprite window of the Windows desktop: a borderless, top-most tool window that never takes
// the focus, cut to its shape by a window region (so clicks outside it reach the window
// beneath) and painted from the toolkit's image.
#pragma once

#include "platform/host/windows_api.h"

#include <optional>
#include <span>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/windows/native_window.h"

namespace desktop::windows {

// What a sprite window needs from the desktop that owns it.
class SpriteHost {
 public:
  virtual void spriteMouse(WindowId, bool pressed, MouseButton, ShiftState, Point) = 0;
  virtual void spriteCloseRequested(WindowId) = 0;

 protected:
  ~SpriteHost() = default;
};

class SpriteWindow final : public NativeWindow {
 public:
  static constexpr const wchar_t* kClassName = L"QuillombySprite";
  static bool Register();

  SpriteWindow(SpriteHost& host, WindowId id, HWND owner);

  // The window's place in screen pixels.
  void place(int x, int y, int width, int height);
  void show(bool visible);
  bool setShape(std::optional<std::span<const Rect>> bands);
  void setImage(const Image& image);
  void imageChanged(std::span<const Rect> parts);
  void raiseTop();

 protected:
  LRESULT message(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  // Clips the bands to the window and makes them its region unless it has that one already.
  bool applyShape();
  void paint();
  void reportMouse(MouseButton button, bool pressed, WPARAM keys, LPARAM at);

  SpriteHost& host_;
  const WindowId id_;
  int width_ = 0, height_ = 0;
  Image image_;
  std::optional<std::vector<Rect>> bands_;  // the shape as given, not yet clipped
  int appliedWidth_ = -1, appliedHeight_ = -1;
  bool hasRegion_ = false;
  std::vector<RECT> applied_;  // the region that is set, clipped to the window
  std::vector<RECT> scratch_;
  std::vector<BYTE> regionData_;  // RGNDATA on its way to the system
  std::vector<BYTE> updateData_;  // the parts a paint covers
};

}  // namespace desktop::windows
