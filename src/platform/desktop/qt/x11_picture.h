// What a sprite window shows, held by the X server: a pixmap as large as the window that is also
// the window's background. The server paints every part of the window that becomes visible from
// it by itself (a shape that grows, a window above that goes away), so a new shape needs no
// repaint and no exposure ever reaches the program. The pixels of the last parts sent stay here,
// so that a part sent again unchanged (a sprite that did not move) is not sent at all. No Qt
// header and no X11 header is seen here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/desktop/qt/x11_window.h"

namespace desktop::qt::x11 {

// The toolkit's pixels, 0x00RRGGBB, rows `stride` bytes apart, in logical pixels.
struct Pixels {
  const std::uint32_t* data = nullptr;
  int width = 0, height = 0, stride = 0;
};

class WindowPicture {
 public:
  WindowPicture() = default;
  ~WindowPicture() { release(); }
  WindowPicture(const WindowPicture&) = delete;
  WindowPicture& operator=(const WindowPicture&) = delete;

  // Takes the window over: reads its depth and visual and stops its exposure events (the
  // server paints exposed parts from the background). False when the window cannot be used.
  bool attach(Connection, std::uint32_t window);
  bool attached() const { return window_ != 0; }
  // The window's visual has an alpha channel: its pixels are opaque where the picture is shown
  // and, once cleared, transparent elsewhere.
  bool hasAlpha() const { return alphaMask_ != 0; }

  // A pixmap of this size in device pixels becomes the background; what it holds is undefined
  // until uploaded. The same size keeps the pixmap and what it holds.
  void resize(int width, int height);

  // Brings parts of the pixmap up to date with the image, in device pixels; `scale` device
  // pixels make a logical one, each taking the nearest logical pixel, and parts outside the
  // image are black. The parts are YX-banded, as the rectangles of a region are. A part that
  // was also one of the last upload's, with the same pixels, is not sent again; `changed`
  // receives the parts that were sent.
  void upload(const Pixels& image, double scale, std::span<const ShapeRect> parts, std::vector<ShapeRect>& changed);
  // Copies parts of the pixmap into the window, where the window can be seen. The parts are
  // YX-banded.
  void show(std::span<const ShapeRect> parts);

  // Makes parts of the window transparent (a window with alpha; the pixmap stays as it is), for
  // compositors that draw the window's pixels whatever its shape. The parts are YX-banded.
  void clear(std::span<const ShapeRect> parts);

  // Frees the pixmap and the GCs; the window is no longer drawn.
  void release();

 private:
  // A part of an upload and where its pixels are kept.
  struct Held {
    ShapeRect rect;
    std::size_t offset = 0;  // in pixels
  };
  // The device pixels of one row of a part, in the server's format.
  const std::uint32_t* sourceRow(const Pixels& image, double scale, const ShapeRect& part, int y);
  // Sends the parts that changed: straight from the toolkit's pixels, neighbours merged into
  // one where little lies between them, or converted on the way.
  void send(const Pixels& image, double scale, std::span<const ShapeRect> changed);
  void putConverted(const Pixels& image, double scale, const ShapeRect& part);

  Connection connection_;
  std::uint32_t window_ = 0;
  unsigned long pixmap_ = 0;
  void* uploadGc_ = nullptr;  // draws into the pixmap, unclipped
  void* showGc_ = nullptr;    // copies from the pixmap into the window, clipped to the parts
  void* clearGc_ = nullptr;   // fills the window with the transparent pixel
  int depth_ = 0;
  bool directPixels_ = false;  // the server takes the toolkit's pixels as they are
  bool opaquePixels_ = false;  // it takes them with the alpha bits set
  std::uint32_t redMask_ = 0, greenMask_ = 0, blueMask_ = 0, alphaMask_ = 0;
  int width_ = 0, height_ = 0;
  // The parts of the last upload with their pixels, as the pixmap holds them, and the next.
  std::vector<Held> held_, nextHeld_;
  std::vector<std::uint32_t> heldPixels_, nextPixels_;
  std::vector<std::uint32_t> row_;  // a converted row
  std::vector<int> columns_;        // the logical column of each device column of a part
  std::vector<ShapeRect> boxes_;    // what is sent
  std::vector<std::uint32_t> piece_;  // converted rows on their way
};

}  // namespace desktop::qt::x11
