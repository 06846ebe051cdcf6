// One sprite window of the Qt desktop: a borderless, top-most window that never takes the focus,
// cut to its shape (the X11 bounding shape, so clicks outside it reach the window beneath) and
// showing the toolkit's image through it. On X11 the image is held by the server as the window's
// background (x11::WindowPicture) and Qt paints nothing; elsewhere Qt paints it from a QImage
// over the toolkit's pixels.
#pragma once

#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/qt/x11_picture.h"
#include "platform/desktop/qt/x11_window.h"

namespace desktop::qt {

// What a sprite window needs from the desktop that owns it.
class SpriteHost {
 public:
  virtual void spriteMouse(WindowId, bool pressed, MouseButton, ShiftState, Point) = 0;
  virtual void spriteCloseRequested(WindowId) = 0;
  virtual x11::Connection connection() const = 0;
  virtual bool shapesSupported() const = 0;
  // Every window is drawn by a compositor, whatever runs on the X server (XWayland).
  virtual bool alwaysComposited() const = 0;

 protected:
  ~SpriteHost() = default;
};

class SpriteWindow final : public QWidget {
 public:
  // `instance` names the window in its WM_CLASS, so that users can write rules for it.
  SpriteWindow(SpriteHost& host, WindowId id, std::string_view instance);

  // The window's place in global logical pixels; a size of 0 keeps it hidden. `later`: a shown
  // window stays where it is on the screen until takePlace() (its shape follows the new size at
  // once, clipped to it).
  void place(const QRect& global, bool later = false);
  void takePlace();
  void showSprite(bool visible);
  bool setShape(std::optional<std::span<const Rect>> bands);
  void setImage(const Image& image);
  void imageChanged(std::span<const Rect> parts);
  void raiseTop();

  // Nothing is painted through Qt while the server holds the picture.
  QPaintEngine* paintEngine() const override;

 protected:
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void reportMouse(QMouseEvent* event, bool pressed);
  // Asks again for the place the toolkit gave when the window manager put the window elsewhere
  // as it mapped it (a few times a mapping, so that a manager that insists is not fought).
  void keepPlace();
  // Clips the bands to the window, scales them to device pixels and sends them unless the
  // window has that shape already.
  void applyShape();
  // The window's size in device pixels.
  QSize deviceSize() const;
  // What of the window is kept current, in device pixels (the server's picture) or logical
  // ones (Qt's): all of a small window or one without a shape, only the shape of a large one.
  QRegion keptPart(const QRegion& shape, const QSize& size) const;
  // Brings the server's picture up to date where `shape` needs it and shows the new pixels
  // where the window can be seen through `visible`.
  void updatePicture(const QRegion& shape, const QRegion& visible);
  // Shows what changed in the image: on the server, or through a Qt repaint.
  void refresh();
  // Takes away all but the last few rectangles of what a new shape leaves, a few at a time, so
  // that the server tells the windows beneath to repaint just those pixels.
  void leaveInSteps(const QRegion& vacated);
  // The window whose shape is seen from beneath: this one, or the frame a window manager put
  // it in when that frame copies its shape. None when stepping would not help.
  bool findStepWindow();

  SpriteHost& host_;
  const WindowId id_;
  QSize size_;                              // logical pixels, as the toolkit placed it
  QRect placed_;                            // global logical pixels, as the toolkit placed it
  int placeChecks_ = 0;                     // corrections of the place still allowed
  std::optional<QRect> waitingPlace_;       // where place() put a window that moves later
  Image image_;                             // the toolkit's pixels
  std::optional<std::vector<Rect>> bands_;  // the shape as given, not yet clipped
  QSize appliedSize_;                       // device pixels of the window when it was applied
  bool sent_ = false;                       // a bounding shape is set on the X window
  std::vector<x11::ShapeRect> sentRects_;   // the one that is set, in device pixels
  std::vector<x11::ShapeRect> scratch_;
  std::vector<x11::ShapeRect> parts_;       // a region's rectangles on their way to the server
  std::vector<x11::ShapeRect> changed_;     // where an upload found new pixels
  QList<QRect> rects_;                      // the same, for a QRegion
  QTimer imageRefresh_;                     // a changed image waits for the shape that follows

  // The server's picture (on X11).
  x11::WindowPicture picture_;
  QSize pictureSize_;    // device pixels
  QRegion deviceShape_;  // the shape that is set, device pixels
  QRegion current_;      // where the picture holds the current image, device pixels
  bool mapping_ = false;  // the window is about to be shown
  bool composited_ = false;  // a compositor keeps the pixels of this window, which has alpha
  bool stepKnown_ = false;       // the window for the steps is known
  int stepTries_ = 0;            // looks at a frame that did not show the shape yet
  std::uint32_t stepWindow_ = 0;  // 0: no steps
  int stepX_ = 0, stepY_ = 0;    // where this window lies in it

  // Qt's painting (without X11).
  QImage qimage_;    // over the toolkit's pixels
  QRegion shape_;    // the shape clipped to the window, logical
  QRegion painted_;  // where the backing store holds the current image
};

}  // namespace desktop::qt
