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

constexpr Qt::WindowFlags kSpriteFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                         Qt::WindowDoesNotAcceptFocus;

// X11 shape coordinates are 16 bits wide; a window never needs more than this.
constexpr int kMaxCoordinate = 32767;

// How long a changed image waits for a new shape before it is shown anyway. The program draws
// a frame into every image, then gives each window its shape; shown at once, the sky's new
// frame would appear for a moment through its old outline.
constexpr int kImageWaitMs = 5;

// A window up to this many pixels keeps all of its image painted, so that a new shape never
// needs a repaint (the band); a larger one paints only what its shape shows (the sky).
constexpr qint64 kPaintWholeLimit = 256 * 1024;

// A device-pixel edge for a logical one; rounding each edge keeps neighbouring rectangles
// neighbours at any scale.
int DeviceEdge(int logical, qreal dpr, int limit) {
  return std::clamp(static_cast<int>(std::lround(logical * dpr)), 0, limit);
}

// True when the rectangles are in the order QRegion::setRects and YX-banded shapes need: sorted
// by top then left, every band one height, neighbours in a band apart, bands not overlapping.
bool IsBanded(const QList<QRect>& rects) {
  for (qsizetype i = 1; i < rects.size(); ++i) {
    const QRect& a = rects[i - 1];
    const QRect& b = rects[i];
    const bool sameBand = b.top() == a.top() && b.bottom() == a.bottom() && b.left() > a.right() + 1;
    const bool nextBand = b.top() > a.bottom();
    if (!sameBand && !nextBand) return false;
  }
  return true;
}

}  // namespace

SpriteWindow::SpriteWindow(SpriteHost& host, WindowId id) : QWidget(nullptr, kSpriteFlags), host_(host), id_(id) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Every pixel comes from the image: Qt need not clear anything before a paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  imageRefresh_.setSingleShot(true);
  imageRefresh_.setInterval(kImageWaitMs);
  QObject::connect(&imageRefresh_, &QTimer::timeout, this, [this] { refresh(); });
  // The native window exists from now on, so shapes and states can be set before it shows.
  winId();
}

void SpriteWindow::place(const QRect& global) {
  const QSize size(std::clamp(global.width(), 0, kMaxCoordinate), std::clamp(global.height(), 0, kMaxCoordinate));
  const bool resized = size != size_;
  size_ = size;
  setGeometry(QRect(global.topLeft(), size));
  if (resized) {
    painted_ = QRegion();
    applyShape();  // the shape is clipped to the window, so a new size may change it
  }
}

void SpriteWindow::showSprite(bool visible) {
  if (visible == isVisible()) return;
  if (!visible) {
    hide();
    return;
  }
  // The window manager forgets these states whenever the window is withdrawn; Qt merges its
  // own into them when it maps the window.
  static constexpr std::string_view kStates[] = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
  if (host_.connection().valid()) x11::AddNetWmStates(host_.connection(), static_cast<std::uint32_t>(winId()), kStates);
  painted_ = QRegion();
  show();
  refresh();
}

bool SpriteWindow::setShape(std::optional<std::span<const Rect>> bands) {
  if (!host_.shapesSupported()) return false;
  if (bands)
    bands_.emplace(bands->begin(), bands->end());
  else
    bands_.reset();
  applyShape();
  return true;
}

void SpriteWindow::applyShape() {
  const x11::Connection connection = host_.connection();
  const auto window = static_cast<std::uint32_t>(winId());
  if (!bands_) {
    if (sent_) {
      x11::ClearBoundingShape(connection, window);
      x11::Flush(connection);
      sent_ = false;
      sentRects_.clear();
    }
    shape_ = QRegion();
    refresh();
    return;
  }

  const int width = size_.width(), height = size_.height();
  const qreal dpr = devicePixelRatioF();
  const int deviceWidth = DeviceEdge(width, dpr, kMaxCoordinate);
  const int deviceHeight = DeviceEdge(height, dpr, kMaxCoordinate);
  QList<QRect> logical;
  logical.reserve(static_cast<qsizetype>(bands_->size()));
  scratch_.clear();
  for (const Rect& r : *bands_) {
    // Clipped to the window first: far-off sprites would wrap round in 16-bit coordinates.
    const int left = std::max(r.left, 0), top = std::max(r.top, 0);
    const int right = std::min(r.right, width), bottom = std::min(r.bottom, height);
    if (left >= right || top >= bottom) continue;
    logical.push_back(QRect(left, top, right - left, bottom - top));
    const int dl = DeviceEdge(left, dpr, deviceWidth), dr = DeviceEdge(right, dpr, deviceWidth);
    const int dt = DeviceEdge(top, dpr, deviceHeight), db = DeviceEdge(bottom, dpr, deviceHeight);
    if (dl < dr && dt < db)
      scratch_.push_back({static_cast<std::int16_t>(dl), static_cast<std::int16_t>(dt),
                          static_cast<std::uint16_t>(dr - dl), static_cast<std::uint16_t>(db - dt)});
  }
  const bool banded = IsBanded(logical);

  // A shape equal to the one the window has sends nothing.
  if (!sent_ || scratch_ != sentRects_) {
    x11::SetBoundingShape(connection, window, scratch_, banded);
    x11::Flush(connection);
    sentRects_.swap(scratch_);
    sent_ = true;
  }

  if (banded) {
    shape_.setRects(logical.constData(), static_cast<int>(logical.size()));
  } else {
    shape_ = QRegion();
    for (const QRect& r : logical) shape_ += r;
  }
  // The shape is on its way before the repaint, so no new pixel is painted outside it.
  refresh();
}

void SpriteWindow::setImage(const Image& image) {
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0)
    image_ = QImage();
  else  // The const-data constructor never writes to the pixels and never copies them.
    image_ = QImage(reinterpret_cast<const uchar*>(image.pixels), image.width, image.height, image.stride,
                    QImage::Format_RGB32);
  painted_ = QRegion();
  imageRefresh_.start();
}

void SpriteWindow::imageChanged(std::span<const Rect> parts) {
  QRegion changed;
  for (const Rect& r : parts)
    if (r.left < r.right && r.top < r.bottom) changed += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  painted_ -= changed;
  if (!imageRefresh_.isActive()) imageRefresh_.start();
}

void SpriteWindow::raiseTop() {
  raise();
  x11::Flush(host_.connection());  // the restack request waits in the buffer otherwise
}

QRegion SpriteWindow::paintedPart() const {
  const bool whole = !bands_ || qint64{size_.width()} * size_.height() <= kPaintWholeLimit;
  return whole ? QRegion(0, 0, size_.width(), size_.height()) : shape_;
}

void SpriteWindow::refresh() {
  imageRefresh_.stop();
  if (!isVisible()) return;
  const QRegion needed = paintedPart() - painted_;
  if (needed.isEmpty()) return;
  painted_ += needed;
  update(needed);
}

void SpriteWindow::paintEvent(QPaintEvent* event) {
  // A sky window as large as the screen paints its sprites, not the screen.
  const QRegion part = event->region() & paintedPart();
  QPainter painter(this);
  // Scaled sprites stay pixel-sharp: nearest neighbour.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QRect imageRect = image_.rect();
  for (const QRect& r : part) {
    const QRect inside = r & imageRect;
    if (!inside.isEmpty()) painter.drawImage(inside, image_, inside);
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
