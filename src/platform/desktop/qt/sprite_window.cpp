#include "platform/desktop/qt/sprite_window.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace desktop::qt {

namespace {

// The program's name: the sprite windows' title and the class in their WM_CLASS.
constexpr char kProgramName[] = "Quillomby";

// How often a mapping may put the window back where the toolkit placed it.
constexpr int kPlaceChecks = 3;

constexpr Qt::WindowFlags kSpriteFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                         Qt::WindowDoesNotAcceptFocus;

// X11 shape coordinates are 16 bits wide; a window never needs more than this.
constexpr int kMaxCoordinate = 32767;

// How long a changed image waits for a new shape before it is shown anyway. The program draws
// a frame into every image, then gives each window its shape; shown at once, the sky's new
// frame would appear for a moment through its old outline.
constexpr int kImageWaitMs = 5;

// The X server tells a window beneath about an exposure of more rectangles than this as their
// bounding box, which would have it repaint far more than was uncovered.
constexpr std::size_t kExposureRectangles = 25;

// How often a frame that does not show the window's shape is looked at again before the steps
// are given up for it: its window manager may not have copied the latest shape yet.
constexpr int kFrameLooks = 3;

// A window up to this many pixels keeps all of its image current, so that a new shape never
// needs new pixels (the band); a larger one keeps only what its shape shows (the sky).
constexpr qint64 kKeepWholeLimit = 256 * 1024;

// A device-pixel edge for a logical one; rounding each edge keeps neighbouring rectangles
// neighbours at any scale.
int DeviceEdge(int logical, qreal dpr, int limit) {
  if (dpr == 1.0) return std::clamp(logical, 0, limit);
  return std::clamp(static_cast<int>(std::lround(logical * dpr)), 0, limit);
}

// True when the rectangles are in the order QRegion::setRects and YX-banded shapes need: sorted
// by top then left, every band one height, neighbours in a band apart, bands not overlapping.
template <class R, class Top, class Height, class Left, class Right>
bool IsBanded(std::span<const R> rects, Top top, Height height, Left left, Right right) {
  for (std::size_t i = 1; i < rects.size(); ++i) {
    const R& a = rects[i - 1];
    const R& b = rects[i];
    const bool sameBand = top(b) == top(a) && height(b) == height(a) && left(b) > right(a);
    const bool nextBand = top(b) >= top(a) + height(a);
    if (!sameBand && !nextBand) return false;
  }
  return true;
}

bool IsBanded(std::span<const x11::ShapeRect> rects) {
  return IsBanded(
      rects, [](const x11::ShapeRect& r) { return int{r.y}; }, [](const x11::ShapeRect& r) { return int{r.height}; },
      [](const x11::ShapeRect& r) { return int{r.x}; }, [](const x11::ShapeRect& r) { return r.x + r.width; });
}

bool IsBanded(const QList<QRect>& rects) {
  return IsBanded(
      std::span<const QRect>(rects.constData(), static_cast<std::size_t>(rects.size())),
      [](const QRect& r) { return r.top(); }, [](const QRect& r) { return r.height(); },
      [](const QRect& r) { return r.left(); }, [](const QRect& r) { return r.left() + r.width(); });
}

// The region of the rectangles: taken as they are when they are banded, else merged.
QRegion RegionOf(const QList<QRect>& rects, bool banded) {
  QRegion region;
  if (banded) {
    region.setRects(rects.constData(), static_cast<int>(rects.size()));
  } else {
    for (const QRect& r : rects) region += r;
  }
  return region;
}

QRect ToQRect(const x11::ShapeRect& r) { return {r.x, r.y, r.width, r.height}; }

x11::ShapeRect ToShapeRect(const QRect& r) {
  return {static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
          static_cast<std::uint16_t>(r.height())};
}

}  // namespace

SpriteWindow::SpriteWindow(SpriteHost& host, WindowId id, std::string_view instance)
    : QWidget(nullptr, kSpriteFlags), host_(host), id_(id) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Every pixel comes from the image: Qt need not clear anything before a paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  // A 32-bit visual where a compositor draws the windows and the screen has one: compositors
  // that draw the window's pixels rather than its shape see nothing but the sprites. Without a
  // compositor the shape alone cuts the window, and the screen's own visual costs the server
  // less; Qt takes it also where the screen has no 32-bit visual.
  const x11::Connection connection = host_.connection();
  if (connection.valid() && (host_.alwaysComposited() || x11::CompositorRunning(connection)))
    setAttribute(Qt::WA_TranslucentBackground);
  imageRefresh_.setSingleShot(true);
  imageRefresh_.setInterval(kImageWaitMs);
  QObject::connect(&imageRefresh_, &QTimer::timeout, this, [this] { refresh(); });
  // The native window exists from now on, so shapes and states can be set before it shows.
  const auto window = static_cast<std::uint32_t>(winId());
  setWindowTitle(QString::fromLatin1(kProgramName));
  x11::SetOverlayIdentity(host_.connection(), window, instance, kProgramName);
  // On X11 the server shows the picture; Qt keeps no backing store and paints nothing.
  if (picture_.attach(host_.connection(), window)) setAttribute(Qt::WA_PaintOnScreen);
}

QPaintEngine* SpriteWindow::paintEngine() const { return picture_.attached() ? nullptr : QWidget::paintEngine(); }

void SpriteWindow::place(const QRect& global, bool later) {
  const QSize size(std::clamp(global.width(), 0, kMaxCoordinate), std::clamp(global.height(), 0, kMaxCoordinate));
  const bool resized = size != size_;
  size_ = size;
  waitingPlace_ = QRect(global.topLeft(), size);
  if (!later || !isVisible()) takePlace();
  if (resized) {
    painted_ = QRegion();
    applyShape();  // the shape is clipped to the window, so a new size may change it
  }
}

void SpriteWindow::takePlace() {
  if (!waitingPlace_) return;
  placed_ = *waitingPlace_;
  waitingPlace_.reset();
  // A fixed size: tiling window managers float such a window instead of tiling it, and none
  // offers to resize it. The size hints change with the geometry, so no manager sees the one
  // without the other.
  if (minimumSize() != placed_.size() || maximumSize() != placed_.size()) setFixedSize(placed_.size());
  setGeometry(placed_);
}

void SpriteWindow::showSprite(bool visible) {
  takePlace();
  if (visible == isVisible()) return;
  // A window manager frames a window anew each time it is shown.
  stepKnown_ = false;
  stepTries_ = 0;
  if (!visible) {
    hide();
    return;
  }
  composited_ = picture_.hasAlpha() && (host_.alwaysComposited() || x11::CompositorRunning(host_.connection()));
  // The window manager forgets these states whenever the window is withdrawn; Qt merges its
  // own into them when it maps the window.
  // The row stays when the user switches workspace.
  static constexpr std::string_view kStates[] = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                                                 "_NET_WM_STATE_STICKY"};
  if (host_.connection().valid()) {
    x11::AddNetWmStates(host_.connection(), static_cast<std::uint32_t>(winId()), kStates);
    x11::SetOnAllWorkspaces(host_.connection(), static_cast<std::uint32_t>(winId()));
  }
  if (picture_.attached()) {
    // The picture is complete before the window is mapped and the server paints it.
    mapping_ = true;
    refresh();
    mapping_ = false;
    show();
    return;
  }
  painted_ = QRegion();
  show();
  refresh();
}

bool SpriteWindow::setShape(std::optional<std::span<const Rect>> bands) {
  if (!host_.shapesSupported()) return false;
  // The same bands on a window of the same size make the same shape: only the image may
  // need showing.
  const bool same = bands.has_value() == bands_.has_value() &&
                    (!bands || std::equal(bands->begin(), bands->end(), bands_->begin(), bands_->end()));
  if (same && appliedSize_ == deviceSize()) {
    refresh();
    return true;
  }
  if (bands)
    bands_.emplace(bands->begin(), bands->end());
  else
    bands_.reset();
  applyShape();
  return true;
}

QSize SpriteWindow::deviceSize() const {
  const qreal dpr = devicePixelRatioF();
  return {DeviceEdge(size_.width(), dpr, kMaxCoordinate), DeviceEdge(size_.height(), dpr, kMaxCoordinate)};
}

void SpriteWindow::applyShape() {
  const x11::Connection connection = host_.connection();
  const auto window = static_cast<std::uint32_t>(winId());
  const QSize device = deviceSize();
  appliedSize_ = device;
  const QRegion whole(0, 0, device.width(), device.height());
  if (!bands_) {
    // The whole window shows: its pixels first, then the shape goes.
    updatePicture(whole, sent_ ? deviceShape_ : whole);
    if (sent_) {
      x11::ClearBoundingShape(connection, window);
      sent_ = false;
      sentRects_.clear();
    }
    deviceShape_ = QRegion();
    shape_ = QRegion();
    x11::Flush(connection);
    if (!picture_.attached()) refresh();
    return;
  }

  const int width = size_.width(), height = size_.height();
  const qreal dpr = devicePixelRatioF();
  const bool unscaled = dpr == 1.0;
  scratch_.resize(bands_->size());
  std::size_t count = 0;
  for (const Rect& r : *bands_) {
    // Clipped to the window first: far-off sprites would wrap round in 16-bit coordinates.
    int left = std::max(r.left, 0), top = std::max(r.top, 0);
    int right = std::min(r.right, width), bottom = std::min(r.bottom, height);
    if (left >= right || top >= bottom) continue;
    if (!unscaled) {
      left = DeviceEdge(left, dpr, device.width());
      right = DeviceEdge(right, dpr, device.width());
      top = DeviceEdge(top, dpr, device.height());
      bottom = DeviceEdge(bottom, dpr, device.height());
      if (left >= right || top >= bottom) continue;
    }
    scratch_[count++] = {static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                         static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top)};
  }
  scratch_.resize(count);
  // A shape equal to the one the window has sends nothing.
  const bool changed = !sent_ || scratch_ != sentRects_;
  const bool banded = changed && IsBanded(scratch_);

  QRegion next = deviceShape_;
  if (changed && picture_.attached()) {
    rects_.resize(static_cast<qsizetype>(count));
    QRect* out = rects_.data();
    for (const x11::ShapeRect& r : scratch_) *out++ = ToQRect(r);
    next = RegionOf(rects_, banded);
  }

  // The new frame's pixels reach the picture first and show where the old outline and the
  // new one overlap; where the new outline reaches further, the server paints them from the
  // picture as the shape grows.
  updatePicture(next, sent_ ? deviceShape_ : whole);
  if (changed) {
    if (sent_ && picture_.attached()) {
      const QRegion vacated = deviceShape_ - next;
      // A compositor keeps the window's pixels where the shape leaves them: they go transparent
      // while they are still inside it, for those that draw the pixels and not the shape.
      if (composited_ && !vacated.isEmpty()) {
        parts_.clear();
        for (const QRect& r : vacated) parts_.push_back(ToShapeRect(r));
        picture_.clear(parts_);
      }
      leaveInSteps(vacated);
    }
    x11::SetBoundingShape(connection, window, scratch_, banded);
    sentRects_.swap(scratch_);
    sent_ = true;
    deviceShape_ = next;
  }
  x11::Flush(connection);

  if (!picture_.attached()) {
    if (changed) {
      // Qt's repaints are clipped to the shape in logical pixels.
      rects_.clear();
      for (const Rect& r : *bands_) {
        const int left = std::max(r.left, 0), top = std::max(r.top, 0);
        const int right = std::min(r.right, width), bottom = std::min(r.bottom, height);
        if (left < right && top < bottom) rects_.push_back(QRect(left, top, right - left, bottom - top));
      }
      shape_ = RegionOf(rects_, IsBanded(rects_));
    }
    // The shape is on its way before the repaint, so no new pixel is painted outside it.
    refresh();
  }
}

void SpriteWindow::leaveInSteps(const QRegion& vacated) {
  // A hidden window uncovers nothing.
  if (!isVisible() || static_cast<std::size_t>(vacated.rectCount()) <= kExposureRectangles || !findStepWindow()) return;
  parts_.clear();
  for (const QRect& r : vacated) parts_.push_back(ToShapeRect(r));
  // The last few go with the new shape itself (on a frame: with the window manager's copy).
  const std::size_t last = (parts_.size() - 1) / kExposureRectangles * kExposureRectangles;
  const x11::Connection connection = host_.connection();
  for (std::size_t i = 0; i < last; i += kExposureRectangles)
    x11::SubtractFromBoundingShape(connection, stepWindow_, stepX_, stepY_,
                                   std::span<const x11::ShapeRect>(parts_.data() + i, kExposureRectangles));
}

bool SpriteWindow::findStepWindow() {
  if (stepKnown_) return stepWindow_ != 0;
  const x11::Connection connection = host_.connection();
  const auto window = static_cast<std::uint32_t>(winId());
  stepWindow_ = 0;
  // A compositing manager keeps every window's pixels: nothing beneath is repainted.
  if (x11::CompositorRunning(connection)) {
    stepKnown_ = true;
    return false;
  }
  const std::optional<x11::Frame> frame = x11::FrameOf(connection, window);
  if (!frame) {
    stepKnown_ = true;
    stepWindow_ = window;
    stepX_ = stepY_ = 0;
    return true;
  }
  // Windows beneath see the frame's shape. A frame that shows this window's shape as its own
  // gets every new shape copied onto it by its window manager, so steps taken on it end where
  // that copy begins; any other frame is left alone.
  if (const auto shape = x11::BoundingShape(connection, frame->window)) {
    rects_.clear();
    for (const x11::ShapeRect& r : *shape) rects_.push_back(ToQRect(r));
    if ((RegionOf(rects_, IsBanded(rects_)) ^ deviceShape_.translated(frame->x, frame->y)).isEmpty()) {
      stepKnown_ = true;
      stepWindow_ = frame->window;
      stepX_ = frame->x;
      stepY_ = frame->y;
      return true;
    }
  }
  if (++stepTries_ >= kFrameLooks) stepKnown_ = true;
  return false;
}

bool SpriteWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  if (eventType != "xcb_generic_event_t") return QWidget::nativeEvent(eventType, message, result);
  // A window manager that frames the window anew also copies its shape to another frame.
  if (x11::IsReparentNotify(message)) {
    stepKnown_ = false;
    stepTries_ = 0;
  }
  // The window manager's close is taken here: Qt drops it while a modal window is open.
  if (x11::IsDeleteRequest(host_.connection(), message)) {
    host_.spriteCloseRequested(id_);
    *result = 0;
    return true;
  }
  // The row never asks for the user's attention.
  if (x11::IsStateChange(host_.connection(), message, static_cast<std::uint32_t>(winId())))
    x11::DeclineAttention(host_.connection(), static_cast<std::uint32_t>(winId()));
  // Some window managers put a new window where they like (i3 centres it) and move it where it
  // was asked only when asked again once it is mapped.
  if (x11::IsMapNotify(message, static_cast<std::uint32_t>(winId()))) {
    placeChecks_ = kPlaceChecks;
    keepPlace();
  }
  return QWidget::nativeEvent(eventType, message, result);
}

void SpriteWindow::keepPlace() {
  if (placeChecks_ <= 0 || !isVisible() || geometry() == placed_) return;
  --placeChecks_;
  setGeometry(placed_);
}

void SpriteWindow::moveEvent(QMoveEvent*) { keepPlace(); }
void SpriteWindow::resizeEvent(QResizeEvent*) { keepPlace(); }

QRegion SpriteWindow::keptPart(const QRegion& shape, const QSize& size) const {
  const bool whole = !bands_ || qint64{size_.width()} * size_.height() <= kKeepWholeLimit;
  return whole ? QRegion(0, 0, size.width(), size.height()) : shape;
}

void SpriteWindow::updatePicture(const QRegion& shape, const QRegion& visible) {
  imageRefresh_.stop();
  // A hidden window gets its pixels when it is shown, with the shape it has then.
  if (!picture_.attached() || (!isVisible() && !mapping_)) return;
  const QSize device = deviceSize();
  if (device != pictureSize_) {
    picture_.resize(device.width(), device.height());
    pictureSize_ = device;
    current_ = QRegion();
  }
  const QRegion needed = keptPart(shape, device) - current_;
  if (needed.isEmpty()) return;
  parts_.clear();
  for (const QRect& r : needed) parts_.push_back(ToShapeRect(r));
  picture_.upload({image_.pixels, image_.width, image_.height, image_.stride}, devicePixelRatioF(), parts_, changed_);
  current_ += needed;
  // Mapping the window paints it from the picture; pixels that were current already need
  // nothing.
  if (mapping_ || changed_.empty()) return;
  // The parts sent are some of the parts of a region, in its order: banded still.
  rects_.resize(static_cast<qsizetype>(changed_.size()));
  QRect* out = rects_.data();
  for (const x11::ShapeRect& r : changed_) *out++ = ToQRect(r);
  const QRegion shown = RegionOf(rects_, true) & visible;
  if (shown.isEmpty()) return;
  parts_.clear();
  for (const QRect& r : shown) parts_.push_back(ToShapeRect(r));
  picture_.show(parts_);
}

void SpriteWindow::setImage(const Image& image) {
  image_ = image.pixels != nullptr && image.width > 0 && image.height > 0 ? image : Image{};
  current_ = QRegion();
  painted_ = QRegion();
  if (!picture_.attached()) {
    if (image_.pixels == nullptr)
      qimage_ = QImage();
    else  // The const-data constructor never writes to the pixels and never copies them.
      qimage_ = QImage(reinterpret_cast<const uchar*>(image_.pixels), image_.width, image_.height, image_.stride,
                       QImage::Format_RGB32);
  }
  imageRefresh_.start();
}

void SpriteWindow::imageChanged(std::span<const Rect> parts) {
  QRegion changed;
  if (picture_.attached()) {
    const qreal dpr = devicePixelRatioF();
    const QSize device = deviceSize();
    for (const Rect& r : parts) {
      const int left = DeviceEdge(r.left, dpr, device.width()), right = DeviceEdge(r.right, dpr, device.width());
      const int top = DeviceEdge(r.top, dpr, device.height()), bottom = DeviceEdge(r.bottom, dpr, device.height());
      if (left < right && top < bottom) changed += QRect(left, top, right - left, bottom - top);
    }
    current_ -= changed;
  } else {
    for (const Rect& r : parts)
      if (r.left < r.right && r.top < r.bottom) changed += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    painted_ -= changed;
  }
  if (!imageRefresh_.isActive()) imageRefresh_.start();
}

void SpriteWindow::raiseTop() {
  raise();
  x11::Flush(host_.connection());  // the restack request waits in the buffer otherwise
}

void SpriteWindow::refresh() {
  imageRefresh_.stop();
  if (picture_.attached()) {
    const QSize device = deviceSize();
    const QRegion shown = sent_ ? deviceShape_ : QRegion(0, 0, device.width(), device.height());
    updatePicture(shown, shown);
    x11::Flush(host_.connection());
    return;
  }
  if (!isVisible()) return;
  const QRegion needed = keptPart(shape_, size_) - painted_;
  if (needed.isEmpty()) return;
  painted_ += needed;
  update(needed);
}

void SpriteWindow::paintEvent(QPaintEvent* event) {
  // The server paints from the picture whatever becomes visible.
  if (picture_.attached()) return;
  // A sky window as large as the screen paints its sprites, not the screen.
  const QRegion part = event->region() & keptPart(shape_, size_);
  QPainter painter(this);
  // Scaled sprites stay pixel-sharp: nearest neighbour.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QRect imageRect = qimage_.rect();
  for (const QRect& r : part) {
    const QRect inside = r & imageRect;
    if (!inside.isEmpty()) painter.drawImage(inside, qimage_, inside);
    if (inside != r)
      for (const QRect& rest : QRegion(r) - inside) painter.fillRect(rest, Qt::black);
  }
  painted_ += part;
}

void SpriteWindow::reportMouse(QMouseEvent* event, bool pressed) {
  MouseButton button;
  switch (event->button()) {
    case Qt::LeftButton: button = MouseButton::Left; break;
    case Qt::RightButton: button = MouseButton::Right; break;
    case Qt::MiddleButton: button = MouseButton::Middle; break;
    default: return;
  }
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  ShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= 1;
  if (modifiers & Qt::ControlModifier) shift |= 2;
  if (modifiers & Qt::AltModifier) shift |= 4;
  const QPointF at = event->position();
  event->accept();
  host_.spriteMouse(id_, pressed, button, shift,
                    {static_cast<std::int32_t>(std::floor(at.x())), static_cast<std::int32_t>(std::floor(at.y()))});
}

void SpriteWindow::mousePressEvent(QMouseEvent* event) { reportMouse(event, true); }
void SpriteWindow::mouseReleaseEvent(QMouseEvent* event) { reportMouse(event, false); }
// The second press of a double click is a press like any other.
void SpriteWindow::mouseDoubleClickEvent(QMouseEvent* event) { reportMouse(event, true); }

void SpriteWindow::closeEvent(QCloseEvent* event) {
  // The toolkit decides whether the window goes; Qt must not close it on its own.
  event->ignore();
  host_.spriteCloseRequested(id_);
}

}  // namespace desktop::qt
