// One sprite window of the Qt desktop: a borderless, top-most window that never takes the focus,
// cut to its shape (the X11 bounding shape, so clicks outside it reach the window beneath) and
// showing the toolkit's image through it without a copy.
#pragma once

#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <span>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/qt/x11_window.h"

namespace desktop::qt {

// What a sprite window needs from the desktop that owns it.
class SpriteHost {
 public:
  virtual void spriteMouse(WindowId, bool pressed, MouseButton, ShiftState, Point) = 0;
  virtual void spriteCloseRequested(WindowId) = 0;
  virtual x11::Connection connection() const = 0;
  virtual bool shapesSupported() const = 0;

 protected:
  ~SpriteHost() = default;
};

class SpriteWindow final : public QWidget {
 public:
  SpriteWindow(SpriteHost& host, WindowId id);

  // The window's place in global logical pixels; a size of 0 keeps it hidden.
  void place(const QRect& global);
  void showSprite(bool visible);
  bool setShape(std::optional<std::span<const Rect>> bands);
  void setImage(const Image& image);
  void imageChanged(std::span<const Rect> parts);
  void raiseTop();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void reportMouse(QMouseEvent* event, bool pressed);
  // Clips the bands to the window, scales them to device pixels and sends them unless the
  // window has that shape already.
  void applyShape();
  // What of the window is kept painted: all of a small window or one without a shape, only
  // the shape of a large one.
  QRegion paintedPart() const;
  // Repaints what is kept painted and the backing store does not hold yet.
  void refresh();

  SpriteHost& host_;
  const WindowId id_;
  QSize size_;                                // logical pixels, as the toolkit placed it
  QImage image_;                              // over the toolkit's pixels
  std::optional<std::vector<Rect>> bands_;    // the shape as given, not yet clipped
  QRegion shape_;                             // the shape clipped to the window, logical
  bool sent_ = false;                         // a bounding shape is set on the X window
  std::vector<x11::ShapeRect> sentRects_;     // the one that is set, in device pixels
  std::vector<x11::ShapeRect> scratch_;
  QRegion painted_;                           // where the backing store holds the current image
  QTimer imageRefresh_;                       // a changed image waits for the shape that follows
};

}  // namespace desktop::qt
