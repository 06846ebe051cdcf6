#include "platform/desktop/qt/dialog_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QIcon>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace desktop::qt {

namespace {

// A fixed dialog: a title and the close box, no minimise or maximise button.
constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

// Some window managers put a new window where they like (i3 centres it, fluxbox keeps the place
// it was first asked for) and move it where it was asked only when asked again once it is mapped:
// that many corrections, in that many milliseconds after the window is mapped.
constexpr int kPlaceChecks = 3;
constexpr qint64 kPlaceMs = 1000;

// The dialog's own font: a proportional Gothic face that has the Japanese characters, at the
// size dialogs use; the application's font where none of these is installed.
constexpr std::string_view kDialogFamilies[] = {"IPAPGothic", "Noto Sans CJK JP", "Yu Gothic UI", "MS UI Gothic"};
constexpr qreal kDialogPoints = 9.0;

QString FirstInstalled(const QStringList& installed, const std::vector<std::string>& families) {
  for (const std::string& family : families) {
    const QString name = QString::fromStdString(family);
    if (installed.contains(name, Qt::CaseInsensitive)) return name;
  }
  return {};
}

QFont DialogFont(const QStringList& installed) {
  std::vector<std::string> families(std::begin(kDialogFamilies), std::end(kDialogFamilies));
  const QString family = FirstInstalled(installed, families);
  QFont font = QApplication::font();
  if (!family.isEmpty()) font.setFamily(family);
  font.setPointSizeF(kDialogPoints);
  return font;
}

// A deep copy of a toolkit picture (0xAARRGGBB, not premultiplied).
QImage CopyOf(const Image& image) {
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return {};
  return QImage(reinterpret_cast<const uchar*>(image.pixels), image.width, image.height, image.stride,
                QImage::Format_ARGB32)
      .copy();
}

QRect RectOf(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

QColor ColourOf(std::uint32_t rgb) { return QColor::fromRgb(rgb & 0xFFFFFFu); }

}  // namespace

DialogWindow::DialogWindow(DialogHost& host, WindowId id, QMargins& frameGuess)
    : QDialog(nullptr, kDialogFlags), host_(host), id_(id), frameGuess_(frameGuess) {
  setSizeGripEnabled(false);
}

DialogWindow::~DialogWindow() { finish(); }

void DialogWindow::clearContent() {
  for (QPushButton* button : buttons_) delete button;
  buttons_.clear();
  defaultButton_ = nullptr;
  drawn_.clear();
}

void DialogWindow::setContent(const Dialog& dialog) {
  clearContent();
  setWindowTitle(QString::fromStdString(dialog.caption));
  setFixedSize(std::max(1, dialog.clientWidth), std::max(1, dialog.clientHeight));

  const QStringList installed = QFontDatabase::families();
  const QFont base = DialogFont(installed);
  setFont(base);

  // Every window carries the program's icon in all its sizes; the form's own picture stands in
  // only where the program has none.
  const QImage icon = CopyOf(dialog.icon);
  if (!icon.isNull() && QApplication::windowIcon().isNull()) {
    const QIcon windowIcon(QPixmap::fromImage(icon));
    setWindowIcon(windowIcon);
    QApplication::setWindowIcon(windowIcon);
  }

  for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
    const DialogControl& c = dialog.controls[i];
    if (c.kind == DialogControl::Kind::Button) {
      auto* button = new QPushButton(QString::fromStdString(c.text), this);  // owned by the window
      button->setGeometry(RectOf(c.bounds));
      button->setAutoDefault(true);
      button->setDefault(c.isDefault);
      if (c.isDefault && defaultButton_ == nullptr) defaultButton_ = button;
      const int index = static_cast<int>(i);
      QObject::connect(button, &QPushButton::clicked, this, [this, index] { host_.dialogButtonClicked(id_, index); });
      buttons_.push_back(button);
      continue;
    }
    Drawn d;
    d.kind = c.kind;
    d.bounds = c.kind == DialogControl::Kind::Line
                   ? QRect(QPoint(c.bounds.left, c.bounds.top), QPoint(c.bounds.right, c.bounds.bottom))
                   : RectOf(c.bounds);
    d.text = QString::fromStdString(c.text);
    d.font = base;
    const QString family = FirstInstalled(installed, c.fonts);
    if (!family.isEmpty()) d.font.setFamily(family);
    if (c.points > 0) d.font.setPointSizeF(c.points);
    d.font.setBold(c.bold);
    if (c.colour) d.colour = ColourOf(*c.colour);
    d.lineWidth = std::max(1, c.lineWidth);
    d.image = CopyOf(c.image);
    drawn_.push_back(std::move(d));
  }
  update();
}

void DialogWindow::setTopMost() {
  if (windowFlags() & Qt::WindowStaysOnTopHint) return;
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // A changed flag hides a window that was shown; it comes back on top, still fixed.
  if (shown) {
    x11::SetFixedDialogFunctions(host_.connection(), static_cast<std::uint32_t>(winId()));
    show();
    raise();
  }
}

void DialogWindow::centre(const QMargins& frame) {
  const QRect area = host_.workArea();
  const int frameWidth = width() + frame.left() + frame.right();
  const int frameHeight = height() + frame.top() + frame.bottom();
  const QPoint client(area.x() + (area.width() - frameWidth) / 2 + frame.left(),
                      area.y() + (area.height() - frameHeight) / 2 + frame.top());
  placed_ = client;
  centredWith_ = frame;
  // The client area's place, so the window manager puts the frame around it.
  if (geometry().topLeft() != client || !testAttribute(Qt::WA_Moved)) setGeometry(QRect(client, size()));
}

std::optional<QMargins> DialogWindow::saidFrame() const {
  const auto said = x11::FrameExtentsOf(host_.connection(), static_cast<std::uint32_t>(internalWinId()));
  if (!said) return std::nullopt;
  return QMargins(said->left, said->top, said->right, said->bottom);
}

std::optional<QMargins> DialogWindow::knownFrame() const {
  if (const auto said = saidFrame()) return said;
  // Qt measures the frame from the window's parent, which is wrong where the manager has not
  // framed it yet (a negative margin).
  if (windowHandle() == nullptr) return std::nullopt;
  const QMargins measured = windowHandle()->frameMargins();
  if (measured.left() < 0 || measured.top() < 0 || measured.right() < 0 || measured.bottom() < 0) return std::nullopt;
  return measured;
}

void DialogWindow::learnFrame(const QMargins& frame) {
  frameGuess_ = frame;
  if (frame != centredWith_ || geometry().topLeft() != placed_) centre(frame);
}

void DialogWindow::showCentred(bool modal) {
  setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
  // The native window exists from here on, so its states can be set before it is mapped.
  winId();
  static constexpr std::string_view kStates[] = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
  if (host_.connection().valid()) x11::AddNetWmStates(host_.connection(), static_cast<std::uint32_t>(winId()), kStates);
  // Qt offers a resize to the managers that read its Motif hints, whatever the size hints say.
  x11::SetFixedDialogFunctions(host_.connection(), static_cast<std::uint32_t>(winId()));
  // The manager may say its frame before the window is mapped, and the window is centred with it.
  x11::RequestFrameExtents(host_.connection(), static_cast<std::uint32_t>(winId()));
  // A dialog that belongs to one of the program's windows stays out of task bars where the
  // manager decides that itself (mutter lists every dialog without one).
  windowHandle()->setTransientParent(host_.dialogParent());
  centre(frameGuess_);
  centring_ = true;
  show();
  raise();
  activateWindow();
  if (defaultButton_ != nullptr) defaultButton_->setFocus(Qt::ActiveWindowFocusReason);
  x11::Flush(host_.connection());
}

void DialogWindow::runModal() {
  showCentred(true);
  QEventLoop loop;
  loop_ = &loop;
  // The window may be deleted inside the loop, once it is destroyed; its destructor ends it.
  const QPointer<DialogWindow> alive(this);
  loop.exec(QEventLoop::DialogExec);
  if (alive) loop_ = nullptr;
}

void DialogWindow::finish() {
  if (loop_ != nullptr) loop_->exit();
  hide();
}

void DialogWindow::paintEvent(QPaintEvent* event) {
  // The window manager has framed the window by its first paint: now the frame's size is known,
  // and the window is centred with it.
  if (centring_) {
    centring_ = false;
    if (const auto frame = knownFrame()) learnFrame(*frame);
  }

  QPainter painter(this);
  painter.setClipRegion(event->region());
  const QColor back = palette().color(QPalette::Window), text = palette().color(QPalette::WindowText);
  for (const Drawn& d : drawn_) {
    switch (d.kind) {
      case DialogControl::Kind::Label: {
        // One line, left-aligned, cut at the label's edges, on the label's own background.
        painter.save();
        painter.setClipRect(d.bounds, Qt::IntersectClip);
        painter.fillRect(d.bounds, back);
        painter.setFont(d.font);
        painter.setPen(d.colour.value_or(text));
        painter.drawText(d.bounds, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, d.text);
        painter.restore();
        break;
      }
      case DialogControl::Kind::Line: {
        const QColor colour = d.colour.value_or(text);
        const QPoint a = d.bounds.topLeft(), b = d.bounds.bottomRight();
        // A wide pen is centred on the line, its extra pixel above or left of it.
        const int before = d.lineWidth / 2;
        if (a.y() == b.y()) {
          painter.fillRect(QRect(QPoint(std::min(a.x(), b.x()), a.y() - before),
                                 QSize(std::abs(b.x() - a.x()), d.lineWidth)),
                           colour);
        } else if (a.x() == b.x()) {
          painter.fillRect(QRect(QPoint(a.x() - before, std::min(a.y(), b.y())),
                                 QSize(d.lineWidth, std::abs(b.y() - a.y()))),
                           colour);
        } else {
          painter.setPen(QPen(colour, d.lineWidth, Qt::SolidLine, Qt::FlatCap));
          painter.drawLine(a, b);
        }
        break;
      }
      case DialogControl::Kind::Image:
        // A picture at its own size, its transparent pixels showing the dialog beneath.
        if (!d.image.isNull()) painter.drawImage(d.bounds.topLeft(), d.image);
        break;
      case DialogControl::Kind::Button: break;
    }
  }
}

bool DialogWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  if (eventType == "xcb_generic_event_t" && isVisible()) {
    const auto window = static_cast<std::uint32_t>(winId());
    // The manager says its frame, or has changed it: the window is centred with it.
    if (x11::IsFrameExtentsChange(host_.connection(), message, window)) {
      if (const auto frame = knownFrame()) learnFrame(*frame);
    }
    // Mapped: the place is asked again, and kept for a moment against the manager's own.
    if (x11::IsMapNotify(message, window)) {
      placeChecks_ = kPlaceChecks;
      mapped_.start();
      // Qt has not measured the new frame yet: the manager's word, or the frame it was centred with.
      centre(saidFrame().value_or(centredWith_));
    }
  }
  return QDialog::nativeEvent(eventType, message, result);
}

void DialogWindow::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // Only right after mapping: later it is the user who moves the window.
  if (placeChecks_ <= 0 || !mapped_.isValid() || mapped_.elapsed() > kPlaceMs || geometry().topLeft() == placed_)
    return;
  --placeChecks_;
  setGeometry(QRect(placed_, size()));
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // The toolkit decides whether the window goes; Qt must not close it on its own.
  event->ignore();
  host_.dialogCloseRequested(id_);
}

void DialogWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The dialog has no minimise button, but some window managers offer the command anyway; a
  // minimised modal dialog kept out of the task bar could never be brought back, and the
  // program would wait for it for ever. It comes back at once.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
    QTimer::singleShot(0, this, [this] {
      if (!isVisible()) return;
      setWindowState(windowState() & ~Qt::WindowMinimized);
      show();
      raise();
      activateWindow();
    });
}

}  // namespace desktop::qt
