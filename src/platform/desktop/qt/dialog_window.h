// A dialog window of the Qt desktop: fixed in size, a title bar with the close box only, kept out
// of task bars. Its buttons are Qt push buttons; its labels, lines and pictures are painted in the
// order the toolkit stores them, the first at the back.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/qt/x11_window.h"

class QEventLoop;
class QWindow;
class QPushButton;

namespace desktop::qt {

// What a dialog window needs from the desktop that owns it.
class DialogHost {
 public:
  virtual void dialogButtonClicked(WindowId, int control) = 0;
  virtual void dialogCloseRequested(WindowId) = 0;
  virtual x11::Connection connection() const = 0;
  // The usable screen in global logical pixels.
  virtual QRect workArea() const = 0;
  // The window the dialogs belong to, for the window manager; none while none is shown.
  virtual QWindow* dialogParent() const = 0;

 protected:
  ~DialogHost() = default;
};

class DialogWindow final : public QDialog {
 public:
  // `frameGuess` is the frame the window manager gave the last dialog: a new one is first
  // placed with it, and it learns the real one once the window manager has framed the window.
  DialogWindow(DialogHost& host, WindowId id, QMargins& frameGuess);
  ~DialogWindow() override;

  // Builds the content anew; the pictures are copied, as the toolkit's buffers live only
  // during the call.
  void setContent(const Dialog& dialog);
  // Keeps the window above the other top-most windows.
  void setTopMost();
  // Shows the window centred on the usable screen with the focus on its default button;
  // `modal` blocks the program's other windows while it is open.
  void showCentred(bool modal);
  // Shows it modally and handles events until finish() is called.
  void runModal();
  // Ends runModal's loop, if it runs, and hides the window.
  void finish();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Without a cancel button Escape does nothing: the dialog never rejects itself.
  void reject() override {}

 private:
  // A label, line or picture as it is painted.
  struct Drawn {
    DialogControl::Kind kind = DialogControl::Kind::Label;
    QRect bounds;  // a line's end points are its top-left and bottom-right corners
    QString text;
    QFont font;
    std::optional<QColor> colour;  // none: the palette's colour for the control
    int lineWidth = 1;
    QImage image;
  };

  // Places the window so that a frame of these margins is centred on the usable screen.
  void centre(const QMargins& frame);
  // The frame the window manager gave the window, as it says it (_NET_FRAME_EXTENTS), or also as
  // Qt measured it; none while they do not know.
  std::optional<QMargins> saidFrame() const;
  std::optional<QMargins> knownFrame() const;
  // Centres the window with a frame that became known, which the next dialog starts with.
  void learnFrame(const QMargins& frame);
  void clearContent();

  DialogHost& host_;
  const WindowId id_;
  QMargins& frameGuess_;
  std::vector<Drawn> drawn_;
  std::vector<QPushButton*> buttons_;  // children of the window, which deletes them
  QPushButton* defaultButton_ = nullptr;
  QEventLoop* loop_ = nullptr;
  bool centring_ = false;  // shown, and the frame's real size is not known yet
  QPoint placed_;          // where the window was last put
  QMargins centredWith_;   // the frame it was put there with
  int placeChecks_ = 0;    // corrections of the place still allowed
  QElapsedTimer mapped_;   // since the window manager mapped the window
};

}  // namespace desktop::qt
