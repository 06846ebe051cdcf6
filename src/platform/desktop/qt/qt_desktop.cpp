// The Qt desktop: sprite and dialog windows, timers, the modal loops, input and the program's end,
// on one QApplication. Positions are logical pixels relative to the primary screen's work area.
#include "platform/desktop/qt/qt_desktop.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>
#include <QTimerEvent>
#include <QTranslator>
#include <QtGui/qguiapplication_platform.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/qt/dialog_window.h"
#include "platform/desktop/qt/signal_pipe.h"
#include "platform/desktop/qt/sprite_window.h"
#include "platform/desktop/qt/x11_window.h"

namespace desktop::qt {

namespace {

// Deletes a Qt object once control is back in the event loop: a window may be destroyed by a
// handler that runs inside one of its own events.
struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};
template <class T>
using LaterPtr = std::unique_ptr<T, LaterDeleter>;

// The timers of the toolkit, as Qt timers of one object; a timer's id is Qt's.
class TimerHost final : public QObject {
 public:
  explicit TimerHost(std::function<void(TimerId)> onTick) : onTick_(std::move(onTick)) {}

  TimerId start(int intervalMs) {
    // A precise timer keeps the 50 ms rhythm instead of Qt's 5 % coarse slack.
    const int id = startTimer(std::max(1, intervalMs), Qt::PreciseTimer);
    if (id <= 0) return 0;
    running_.insert(id);
    return static_cast<TimerId>(id);
  }

  void stop(TimerId id) {
    if (running_.erase(static_cast<int>(id)) != 0) killTimer(static_cast<int>(id));
  }

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (running_.count(event->timerId()) != 0) onTick_(static_cast<TimerId>(event->timerId()));
  }

 private:
  std::function<void(TimerId)> onTick_;
  std::set<int> running_;
};

// The program's icon in every size the desktop may show it.
QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/%1x%1/apps/quillomby.png").arg(size), QSize(size, size));
  return icon;
}

// The names in the sprite windows' WM_CLASS, in the order the program makes them: its startup
// form, the band, comes first and makes the sky.
constexpr std::string_view kSpriteInstances[] = {"quillomby-band", "quillomby-sky"};

// How long a program started with the session waits for the window manager to say who it is.
constexpr int kWindowManagerWaitMs = 3000;

// The message box's answer when no display is left to ask.
Answer DefaultAnswer(Buttons buttons) { return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok; }

int TwipsPerPixel(qreal dpi) { return dpi > 0 ? std::max(1, static_cast<int>(std::lround(1440.0 / dpi))) : 15; }

// A position or size in X11's 16-bit ranges.
int Coordinate(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767)); }
int Extent(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, 32767)); }

// Adds the entries to a menu: "-" is a separator, an entry with children a submenu (which
// cannot be opened while it is disabled), a checked entry shows a check mark.
void AddEntries(QMenu& menu, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& entry : entries) {
    if (!entry.visible) continue;
    if (entry.caption == "-") {
      menu.addSeparator();
      continue;
    }
    const QString caption = QString::fromStdString(entry.caption);
    QAction* action = nullptr;
    if (!entry.children.empty()) {
      QMenu* submenu = menu.addMenu(caption);  // owned by its parent menu
      AddEntries(*submenu, entry.children);
      action = submenu->menuAction();
    } else {
      action = menu.addAction(caption);  // owned by the menu
      action->setData(entry.id);
    }
    action->setEnabled(entry.enabled);
    if (entry.checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
  }
}

// Sees the application's quit request before Qt acts on it. Qt would first ask each window to
// close and give up at the first that refuses, and the sprite windows refuse: whether a form
// goes is the program's decision.
class QuitWatcher final : public QObject {
 public:
  explicit QuitWatcher(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) return false;
    onQuit_();
    return true;
  }

 private:
  std::function<void()> onQuit_;
};

// Tells when the window manager changed its stacking list, and keeps the time of the user's last
// key or button press in any of the program's windows.
class StackingWatcher final : public QAbstractNativeEventFilter {
 public:
  StackingWatcher(x11::Connection connection, std::function<void()> onChange)
      : connection_(connection), onChange_(std::move(onChange)) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    if (const std::uint32_t time = x11::InputTime(connection_, message)) lastInput_ = time;
    if (x11::IsStackingChange(connection_, message)) onChange_();
    return false;
  }

  std::uint32_t lastInput() const { return lastInput_; }

 private:
  x11::Connection connection_;
  std::function<void()> onChange_;
  std::uint32_t lastInput_ = 0;  // server time; 0 before the first
};

class QtDesktop;
QtDesktop* g_live = nullptr;

class QtDesktop final : public Desktop, public SpriteHost, public DialogHost {
 public:
  QtDesktop(int& argc, char** argv);
  ~QtDesktop() override;
  QtDesktop(const QtDesktop&) = delete;
  QtDesktop& operator=(const QtDesktop&) = delete;

  // Desktop.
  void setEvents(Events* events) override { events_ = events; }
  WindowId createWindow(WindowKind) override;
  void destroyWindow(WindowId) override;
  void setGeometry(WindowId, Rect) override;
  void setVisible(WindowId, bool) override;
  bool setShape(WindowId, std::optional<std::span<const Rect>>) override;
  void setImage(WindowId, Image) override;
  void imageChanged(WindowId, std::span<const Rect>) override;
  void raiseTopMost(WindowId) override;
  TimerId startTimer(int intervalMs) override { return timers_->start(intervalMs); }
  void stopTimer(TimerId id) override { timers_->stop(id); }
  Point pointer() const override;
  Answer messageBox(const std::string& text, const std::string& title, Buttons) override;
  std::optional<int> popupMenu(const std::vector<MenuEntry>& entries, Point at) override;
  void setDialog(WindowId, const Dialog&) override;
  void runModal(WindowId) override;
  void processPendingEvents() override;
  int run() override;
  [[noreturn]] void exitProgram(int status) override;
  double secondsSinceMidnight() const override;
  std::string executablePath() const override;

  // SpriteHost.
  void spriteMouse(WindowId, bool pressed, MouseButton, ShiftState, Point) override;
  void reportMouse(WindowId, bool pressed, MouseButton, ShiftState, Point);
  void reportLaterMouse();
  void reportLaterMouseSoon();
  // The sprite windows are one program to the user: the window manager's close of any of them
  // closes all of the program's windows. (A form without a close handler, unloaded alone, would
  // come back as soon as the program drew on it again.)
  void spriteCloseRequested(WindowId) override { requestCloseAll(); }
  x11::Connection connection() const override { return connection_; }
  bool shapesSupported() const override { return shapes_; }
  bool alwaysComposited() const override { return xwayland_; }

  // DialogHost.
  void dialogButtonClicked(WindowId id, int control) override {
    handle([&] { events_->buttonClicked(id, control); });
  }
  void dialogCloseRequested(WindowId id) override {
    handle([&] { events_->closeRequested(id); });
  }
  QRect workArea() const override;
  QWindow* dialogParent() const override;

  // Called as the process exits: when Qt leaves because the display went away, the program
  // is asked to close, and the process ends with status 0.
  void onProcessExit();

  // Why the windows would show whole instead of cut to their shapes, so that the sky would cover
  // the desktop: an X server without the SHAPE extension, or XWayland under a Wayland compositor
  // that draws X windows without their shapes. None on a display where the row can stand.
  std::optional<std::string> unshapedWindows() const;

 private:
  struct Placed {
    LaterPtr<SpriteWindow> window;
    std::uint64_t raised = 0;  // when the program last put it on top; 0: never
    bool showing = false;      // shown by the program, mapped once it is done (showWindows)
  };

  SpriteWindow* find(WindowId id) const;
  DialogWindow* findDialog(WindowId id) const;
  QRect globalRect(const Rect& r) const;
  void watchPrimaryScreen();
  // Reads the primary screen's work area and resolution again; the program asks for them many
  // times a frame, and Qt says when they change.
  void measureScreen();
  void followWorkArea();
  // Follows the work area once control is back in the event loop, however many changes Qt
  // reports on the way.
  void followWorkAreaSoon();
  void requestCloseAll();
  // Puts the windows the program put on top there, in the order it did, unless the window
  // manager's stack shows them so already: a raise request is not sent for nothing, as some
  // managers take one from an unfocused program for a wish for attention. With `orderOnly` the
  // row is only put back in its order where it is on top, without a raise (a manager may restack
  // the program's windows on its own, as openbox does with a message box); a covered row stays
  // covered, and the program's dialogs stay above it.
  void restack(bool orderOnly = false);
  // Has restack() run again when the manager changed its stack, or after a second at most.
  void awaitStack(bool orderOnly);
  // Hands an event to the program. The windows it moves meanwhile stay where they are on the
  // screen until it is done (or waits in a modal loop): a set-up that puts a shown band at the
  // top corner before it moves it to the bottom never shows it there.
  template <class F>
  void handle(F&& report) {
    if (!events_) return;
    ++handling_;
    report();
    if (--handling_ <= loopDepth_) placeWindows();
  }
  // Moves the windows whose places wait to them, and maps those that wait to be shown.
  void placeWindows();
  // Maps the windows the program has shown since the last time, in the order it put them on top:
  // window managers stack a new window above those mapped before it, so the row comes up in its
  // order and asks for no restack. Under a manager seen to stack a new window beneath those
  // before it, they are mapped the other way round.
  void showWindows();
  // Where the manager stacks a newly mapped window, as the stack shows it once it lists the
  // windows that were mapped together. Still listed the other way round from the order they were
  // mapped in after a while (i3 with a window that it does not focus; others settle at once), it
  // stacks each beneath the others, and they are mapped again in their order.
  enum class Learning { Done, Waits };
  Learning learnWhereNewWindowsGo(const std::vector<std::uint32_t>& stack);
  // Under a manager that stacks a new window beneath the others, puts the windows (bottom first)
  // in their order below the top one by mapping each of the others again, from the top down.
  void mapAgainBeneath(const std::vector<SpriteWindow*>& bottomFirst);
  // Runs a modal loop, in which the program's windows move at once again until it ends.
  template <class F>
  auto modal(F&& loop) {
    placeWindows();
    const int outer = loopDepth_;
    loopDepth_ = handling_;
    const bool outerTick = inTick_;
    inTick_ = false;  // the loop's own events are no part of a tick
    // The row's held presses and releases go: the loop keeps the row's input from the program
    // while it runs, and after it they would act on what it changed (a click from a game's last
    // tick would start the next game behind its question).
    laterMouse_.clear();
    struct Restore {
      int& depth;
      int value;
      bool& tick;
      bool tickValue;
      ~Restore() {
        depth = value;
        tick = tickValue;
      }
    } restore{loopDepth_, outer, inTick_, outerTick};
    return loop();
  }

  std::unique_ptr<QApplication> app_;  // first made, last gone
  std::unique_ptr<QObject> context_;   // ends every signal connection the desktop made
  std::unique_ptr<QuitWatcher> quitWatcher_;
  QTranslator qtTranslator_;  // Qt's own texts (the standard buttons) in the user's language
  std::unique_ptr<StackingWatcher> stackingWatcher_;
  x11::Connection connection_;
  bool shapes_ = false;
  bool xwayland_ = false;  // the X server is XWayland, which hands every window to a compositor
  int captionHeight_ = 23;
  Events* events_ = nullptr;
  std::unique_ptr<TimerHost> timers_;
  SignalPipe signals_;
  std::unique_ptr<QSocketNotifier> signalNotifier_;
  std::vector<QMetaObject::Connection> screenConnections_;
  std::map<WindowId, Placed> windows_;
  std::map<WindowId, LaterPtr<DialogWindow>> dialogs_;
  QMargins dialogFrame_;  // the frame the window manager gave the last dialog
  WindowId nextWindow_ = 1;
  std::size_t spritesMade_ = 0;
  std::uint64_t raises_ = 0;
  bool restackPending_ = false;
  bool awaitingStack_ = false;  // a restack waits for the window manager to change its stack
  bool stackWaitOver_ = false;
  bool belowAsked_ = false;  // the row was put in order without a raise, and that is not seen yet
  bool belowIgnored_ = false;  // the window manager left such a request unanswered
  bool rowWasInOrder_ = false;  // the manager's stack showed the row in its order once
  bool orderOnlyWait_ = false;  // the awaited restack only puts the row in order
  QTimer stackWait_;
  QPoint origin_;  // the work area's top-left corner, global logical pixels
  bool displayLost_ = false;
  bool followPending_ = false;
  bool showPending_ = false;  // showWindows() is due
  enum class NewWindows { Unknown, Above, Beneath };
  NewWindows newWindows_ = NewWindows::Unknown;  // where the manager stacks a newly mapped window
  std::vector<WindowId> mappedTogether_;  // mapped together, bottom first, while that is learnt
  int handling_ = 0;   // events of the program that are being handled, one inside another
  int loopDepth_ = 0;  // how many of them the innermost modal loop runs inside
  bool inTick_ = false;  // a timer's handler runs, and no modal loop inside it
  std::deque<std::function<void()>> laterMouse_;  // the row's mouse events that wait for a tick's end
};

QtDesktop::QtDesktop(int& argc, char** argv) : app_(std::make_unique<QApplication>(argc, argv)) {
  // The program ends through exitProgram, never because its last window closed.
  QApplication::setQuitOnLastWindowClosed(false);
  context_ = std::make_unique<QObject>();
  if (auto* x11 = app_->nativeInterface<QNativeInterface::QX11Application>())
    connection_ = {x11->display(), x11->connection()};
  // One row per display: the program that runs holds the selection for as long as it lives.
  if (!x11::ClaimSelection(connection_, "_QUILLOMBY_S")) {
    std::fputs("quillomby: Quillomby is already running on this display\n", stderr);
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // Desktops match the windows to the program's desktop entry, and every window carries its
  // icon from its first frame. The class in every window's WM_CLASS is the program's name.
  QCoreApplication::setApplicationName(QStringLiteral("Quillomby"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quillomby"));
  QApplication::setWindowIcon(ProgramIcon());
  if (qtTranslator_.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qtTranslator_);
  shapes_ = x11::HasShapeExtension(connection_);
  // XWayland names its outputs XWAYLAND0, XWAYLAND1 and so on.
  const QList<QScreen*> screens = QGuiApplication::screens();
  xwayland_ = connection_.valid() && std::any_of(screens.begin(), screens.end(), [](const QScreen* s) {
                return s->name().startsWith(QLatin1String("XWAYLAND"));
              });
  // The style's title bar; the program asks for it often, and it never changes.
  captionHeight_ = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  if (captionHeight_ <= 0) captionHeight_ = 23;
  timers_ = std::make_unique<TimerHost>([this](TimerId id) {
    handle([&] {
      const bool outer = inTick_;
      inTick_ = true;
      events_->timer(id);
      inTick_ = outer;
    });
  });

  if (signals_.readEnd() >= 0) {
    signalNotifier_ = std::make_unique<QSocketNotifier>(signals_.readEnd(), QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, context_.get(), [this] {
      if (signals_.drain()) requestCloseAll();
    });
  }
  // The end of the session comes as the session manager's Die, which Qt turns into a quit. The
  // saves before it change nothing: a checkpoint saves a session that goes on, and a logout may
  // still be cancelled after every client has saved.
  quitWatcher_ = std::make_unique<QuitWatcher>([this] { requestCloseAll(); });
  app_->installEventFilter(quitWatcher_.get());
  QObject::connect(app_.get(), &QCoreApplication::aboutToQuit, context_.get(), [this] { requestCloseAll(); });

  // A restack waits for the manager to list windows that were just mapped, or to follow a
  // request to put one beneath another, a second at most.
  stackWait_.setSingleShot(true);
  stackWait_.setInterval(1000);
  QObject::connect(&stackWait_, &QTimer::timeout, context_.get(), [this] {
    if (!awaitingStack_) return;
    awaitingStack_ = false;
    stackWaitOver_ = true;
    restack(orderOnlyWait_);
    stackWaitOver_ = false;
  });
  stackingWatcher_ = std::make_unique<StackingWatcher>(connection_, [this] {
    if (awaitingStack_) {
      awaitingStack_ = false;
      restack(orderOnlyWait_);
    } else if (!restackPending_) {
      restack(true);
    }
  });
  app_->installNativeEventFilter(stackingWatcher_.get());

  measureScreen();
  origin_ = workArea().topLeft();
  watchPrimaryScreen();
  QObject::connect(app_.get(), &QGuiApplication::primaryScreenChanged, context_.get(), [this] {
    watchPrimaryScreen();
    followWorkAreaSoon();
  });

  g_live = this;
  static const bool registered = [] {
    std::atexit([] {
      if (g_live) g_live->onProcessExit();
    });
    return true;
  }();
  (void)registered;
}

QtDesktop::~QtDesktop() {
  g_live = nullptr;
  context_.reset();
  stackingWatcher_.reset();
  signalNotifier_.reset();
  windows_.clear();
  dialogs_.clear();
  // The windows wait for deletion in the event queue; they go now, while Qt still runs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  timers_.reset();
}

void QtDesktop::measureScreen() {
  const QScreen* s = QGuiApplication::primaryScreen();
  if (s == nullptr) {
    changeScreen({});
    return;
  }
  const QRect area = s->availableGeometry();
  changeScreen({area.width(), area.height(), TwipsPerPixel(s->logicalDotsPerInchX()),
                TwipsPerPixel(s->logicalDotsPerInchY()), captionHeight_});
}

std::optional<std::string> QtDesktop::unshapedWindows() const {
  if (!connection_.valid()) return std::nullopt;  // not X11: Qt paints the sprites itself
  if (!shapes_)
    return "this X server cannot cut windows to shape (it has no SHAPE extension): Quillomby's windows would "
           "cover the desktop";
  if (!xwayland_) return std::nullopt;
  // The Wayland compositor is also XWayland's window manager, and draws its X windows itself:
  // mutter (GNOME) and KWin (KDE Plasma) cut them to their shapes, others show them whole.
  const std::string manager = x11::WindowManagerName(connection_, kWindowManagerWaitMs);
  const QString name = QString::fromStdString(manager).toLower();
  for (const char* drawsShapes : {"mutter", "gnome shell", "kwin"})
    if (name.contains(QLatin1String(drawsShapes))) return std::nullopt;
  return (manager.empty() ? std::string("this Wayland compositor") : "the Wayland compositor \"" + manager + "\"") +
         " shows X programs without their window shapes, so Quillomby's windows would cover the desktop; it runs "
         "on X11 desktops and on GNOME and KDE Plasma under Wayland";
}

QRect QtDesktop::workArea() const {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s != nullptr ? s->availableGeometry() : QRect();
}

// The top-most of the shown sprite windows: the sky, which covers the usable screen.
QWindow* QtDesktop::dialogParent() const {
  const Placed* top = nullptr;
  for (const auto& [id, placed] : windows_)
    if (placed.raised != 0 && placed.window->isVisible() && (top == nullptr || placed.raised > top->raised)) top = &placed;
  return top != nullptr ? top->window->windowHandle() : nullptr;
}

QRect QtDesktop::globalRect(const Rect& r) const {
  const std::int64_t left = std::int64_t{origin_.x()} + r.left, top = std::int64_t{origin_.y()} + r.top;
  return {Coordinate(left), Coordinate(top), Extent(std::int64_t{r.right} - r.left),
          Extent(std::int64_t{r.bottom} - r.top)};
}

void QtDesktop::watchPrimaryScreen() {
  for (const QMetaObject::Connection& c : screenConnections_) QObject::disconnect(c);
  screenConnections_.clear();
  QScreen* s = QGuiApplication::primaryScreen();
  if (s == nullptr) return;
  // Panels that come and go change the work area; a resized display changes its size, and often
  // its resolution with it. Qt tells of each on its own, one after the other: the program hears
  // of them once, when all are known.
  for (auto changed : {&QScreen::availableGeometryChanged, &QScreen::geometryChanged})
    screenConnections_.push_back(QObject::connect(s, changed, context_.get(), [this] { followWorkAreaSoon(); }));
  screenConnections_.push_back(
      QObject::connect(s, &QScreen::logicalDotsPerInchChanged, context_.get(), [this] { followWorkAreaSoon(); }));
}

void QtDesktop::followWorkAreaSoon() {
  if (followPending_) return;
  followPending_ = true;
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        followPending_ = false;
        followWorkArea();
      },
      Qt::QueuedConnection);
}

// The work area changed: the program hears of it and places its windows anew. Until then they
// stay where they are; moved by the work area's corner alone, a band on a shrunk work area would
// hang over its edge.
void QtDesktop::followWorkArea() {
  const Screen before = screen();
  measureScreen();
  const QPoint origin = workArea().topLeft();
  if (origin == origin_ && screen() == before) return;
  origin_ = origin;
  handle([&] { events_->screenChanged(); });
}

void QtDesktop::requestCloseAll() {
  handle([&] { events_->closeRequested(0); });
}

SpriteWindow* QtDesktop::find(WindowId id) const {
  const auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.window.get();
}

DialogWindow* QtDesktop::findDialog(WindowId id) const {
  const auto it = dialogs_.find(id);
  return it == dialogs_.end() ? nullptr : it->second.get();
}

WindowId QtDesktop::createWindow(WindowKind kind) {
  const WindowId id = nextWindow_++;
  if (kind == WindowKind::Dialog)
    dialogs_[id] = LaterPtr<DialogWindow>(std::make_unique<DialogWindow>(*this, id, dialogFrame_).release());
  else {
    const std::string_view instance =
        spritesMade_ < std::size(kSpriteInstances) ? kSpriteInstances[spritesMade_] : std::string_view("quillomby");
    ++spritesMade_;
    windows_[id].window = LaterPtr<SpriteWindow>(std::make_unique<SpriteWindow>(*this, id, instance).release());
  }
  return id;
}

void QtDesktop::destroyWindow(WindowId id) {
  if (const auto dialog = dialogs_.find(id); dialog != dialogs_.end()) {
    dialog->second->finish();  // ends its modal loop, if it runs
    dialogs_.erase(dialog);
    return;
  }
  const auto it = windows_.find(id);
  if (it == windows_.end()) return;
  it->second.window->hide();
  windows_.erase(it);
}

void QtDesktop::setGeometry(WindowId id, Rect r) {
  const auto it = windows_.find(id);
  if (it == windows_.end()) return;
  it->second.window->place(globalRect(r), handling_ > loopDepth_);
}

void QtDesktop::placeWindows() {
  showWindows();
  for (auto& [id, placed] : windows_) placed.window->takePlace();
}

void QtDesktop::showWindows() {
  showPending_ = false;
  std::vector<std::pair<WindowId, Placed*>> shown;
  for (auto& [id, placed] : windows_)
    if (placed.showing) shown.emplace_back(id, &placed);
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.second->raised < b.second->raised; });
  if (newWindows_ == NewWindows::Beneath) std::reverse(shown.begin(), shown.end());
  // The order they come up in shows where the manager stacks new windows.
  if (newWindows_ == NewWindows::Unknown && shown.size() > 1) {
    mappedTogether_.clear();
    for (const auto& [id, placed] : shown) mappedTogether_.push_back(id);
  }
  for (const auto& [id, placed] : shown) {
    placed->showing = false;
    placed->window->showSprite(true);
  }
}

QtDesktop::Learning QtDesktop::learnWhereNewWindowsGo(const std::vector<std::uint32_t>& stack) {
  std::vector<SpriteWindow*> mapped;
  std::vector<std::size_t> at;  // their places in the stack, bottom first as they belong
  for (const WindowId id : mappedTogether_) {
    const auto it = windows_.find(id);
    if (it == windows_.end() || !it->second.window->isVisible()) {
      mappedTogether_.clear();
      return Learning::Done;
    }
    const auto listed = std::find(stack.begin(), stack.end(), static_cast<std::uint32_t>(it->second.window->winId()));
    if (listed == stack.end()) return Learning::Waits;  // until the manager lists them all
    mapped.push_back(it->second.window.get());
    at.push_back(static_cast<std::size_t>(listed - stack.begin()));
  }
  const bool inOrder = std::is_sorted(at.begin(), at.end()), reversed = std::is_sorted(at.rbegin(), at.rend());
  // A manager may stack a new window low and raise it a moment later (awesome).
  if (reversed && !stackWaitOver_) return Learning::Waits;
  mappedTogether_.clear();
  if (inOrder) newWindows_ = NewWindows::Above;
  if (!reversed) return Learning::Done;
  newWindows_ = NewWindows::Beneath;
  mapAgainBeneath(mapped);
  return Learning::Waits;
}

void QtDesktop::mapAgainBeneath(const std::vector<SpriteWindow*>& bottomFirst) {
  if (bottomFirst.empty()) return;
  for (auto window = bottomFirst.rbegin() + 1; window < bottomFirst.rend(); ++window) {
    (*window)->showSprite(false);
    (*window)->showSprite(true);
  }
  x11::Flush(connection_);
}

void QtDesktop::setVisible(WindowId id, bool visible) {
  if (const auto it = windows_.find(id); it != windows_.end()) {
    Placed& placed = it->second;
    placed.showing = visible && !placed.window->isVisible();
    if (!placed.showing) {
      placed.window->showSprite(visible);
    } else if (!showPending_) {
      // Once the program is done with what it handles, or back in the event loop.
      showPending_ = true;
      QTimer::singleShot(0, context_.get(), [this] { showWindows(); });
    }
  }
  if (DialogWindow* dialog = findDialog(id); dialog != nullptr && visible != dialog->isVisible()) {
    if (visible)
      dialog->showCentred(false);
    else
      dialog->hide();
  }
}

bool QtDesktop::setShape(WindowId id, std::optional<std::span<const Rect>> bands) {
  SpriteWindow* w = find(id);
  return w != nullptr && w->setShape(bands);
}

void QtDesktop::setImage(WindowId id, Image image) {
  if (SpriteWindow* w = find(id)) w->setImage(image);
}

void QtDesktop::imageChanged(WindowId id, std::span<const Rect> parts) {
  if (SpriteWindow* w = find(id)) w->imageChanged(parts);
}

void QtDesktop::raiseTopMost(WindowId id) {
  if (const auto it = windows_.find(id); it != windows_.end()) {
    it->second.raised = ++raises_;
    // The program puts its windows on top one after the other; they are compared with the
    // window manager's stack once it is done.
    if (!restackPending_) {
      restackPending_ = true;
      QTimer::singleShot(0, context_.get(), [this] { restack(); });
    }
    orderOnlyWait_ = false;  // a restack that is awaited now puts the row on top as well
  }
  if (DialogWindow* dialog = findDialog(id)) dialog->setTopMost();
}

void QtDesktop::restack(bool orderOnly) {
  restackPending_ = false;
  std::vector<const Placed*> wanted;  // bottom first
  for (const auto& [id, placed] : windows_)
    if (placed.raised != 0 && placed.window->isVisible()) wanted.push_back(&placed);
  std::sort(wanted.begin(), wanted.end(), [](const Placed* a, const Placed* b) { return a->raised < b->raised; });
  if (wanted.empty()) return;
  const auto native = [](const Placed* p) { return static_cast<std::uint32_t>(p->window->winId()); };

  // The program's other windows (dialogs, message boxes) may stand above the row.
  std::set<std::uint32_t> others;
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (const WId wid = w->internalWinId()) others.insert(static_cast<std::uint32_t>(wid));
  for (const Placed* p : wanted) others.erase(native(p));

  // The first wanted window that is raised; those after it are raised too, in their order.
  std::size_t first = 0;
  const auto stack = x11::StackingOrder(connection_);
  if (orderOnly && !stack) return;
  if (stack) {
    // A window just mapped is on top once the manager lists it: the row is looked at again when
    // the manager has changed its list.
    std::vector<std::size_t> at;  // each wanted window's place in the stack
    for (const Placed* p : wanted) {
      const auto it = std::find(stack->begin(), stack->end(), native(p));
      if (it != stack->end()) at.push_back(static_cast<std::size_t>(it - stack->begin()));
    }
    if (orderOnly && at.size() != wanted.size()) return;
    if (at.size() != wanted.size() && !stackWaitOver_) {
      awaitStack(false);
      return;
    }
    if (at.size() == wanted.size() && !mappedTogether_.empty() && learnWhereNewWindowsGo(*stack) == Learning::Waits) {
      awaitStack(orderOnly);
      return;
    }
    if (at.size() == wanted.size()) {
      // What covers a wanted window, from the lowest of them up: the wanted windows and those of
      // other programs that are shown. The program's dialogs and message boxes may stand above
      // the row, and a window that is not shown covers nothing (the manager may list a message
      // box that was just answered a moment longer).
      const auto wantedFrom = [&](std::size_t from, std::uint32_t w) {
        return std::any_of(wanted.begin() + static_cast<std::ptrdiff_t>(from), wanted.end(),
                           [&](const Placed* p) { return native(p) == w; });
      };
      std::vector<std::uint32_t> seen;
      for (std::size_t i = *std::min_element(at.begin(), at.end()); i < stack->size(); ++i) {
        const std::uint32_t w = (*stack)[i];
        if (wantedFrom(0, w) || (others.count(w) == 0 && x11::Viewable(connection_, w))) seen.push_back(w);
      }
      // Raising the wanted windows from `first` on puts them on top in their order: the fewest
      // raises after which the ones before `first` are the top of what is left, in their order.
      for (first = wanted.size(); first > 0; --first) {
        std::vector<std::uint32_t> rest;
        for (const std::uint32_t w : seen)
          if (!wantedFrom(first, w)) rest.push_back(w);
        if (rest.size() < first) continue;
        const auto top = rest.end() - static_cast<std::ptrdiff_t>(first);
        const auto same = [&](std::uint32_t w, const Placed* p) { return native(p) == w; };
        if (std::equal(top, rest.end(), wanted.begin(), same)) break;
      }
      // The row is on top but out of order (the manager stacks new windows in the order they
      // were mapped): each goes right beneath the one that belongs above it, and nothing is raised.
      const auto n = static_cast<std::ptrdiff_t>(wanted.size());
      const bool rowOnTop = static_cast<std::ptrdiff_t>(seen.size()) >= n &&
                            std::all_of(seen.end() - n, seen.end(), [&](std::uint32_t w) { return wantedFrom(0, w); });
      if (orderOnly && !rowOnTop) return;
      const bool outOfOrder = first < wanted.size() && rowOnTop;
      // A manager that left such a request unanswered for the whole wait ignores it from a
      // program (metacity, mutter): the row is put in order by a raise from then on.
      if (outOfOrder && belowAsked_ && stackWaitOver_) belowIgnored_ = true;
      if (outOfOrder && belowAsked_ && !belowIgnored_ && orderOnly) {
        // Another change of the stack came first: the manager may still follow the request.
        awaitStack(true);
        return;
      }
      // Some managers offer the request but ignore it from a program: when it was asked before
      // and the row is still out of order, it is raised.
      if (outOfOrder && !belowAsked_ && !belowIgnored_) {
        bool restacked = true;
        for (std::size_t i = wanted.size() - 1; i > 0 && restacked; --i)
          restacked = x11::RestackBelow(connection_, native(wanted[i - 1]), native(wanted[i]));
        // A manager that stacks new windows beneath the others and offers no such request may
        // also take no raise without focusing the window (i3): the row is mapped again instead.
        if (!restacked && newWindows_ == NewWindows::Beneath) {
          std::vector<SpriteWindow*> bottomFirst;
          for (const Placed* p : wanted) bottomFirst.push_back(p->window.get());
          mapAgainBeneath(bottomFirst);
          restacked = true;
        }
        if (restacked) {
          x11::Flush(connection_);
          belowAsked_ = true;
          awaitStack(orderOnly);
          return;
        }
      }
      if (first == wanted.size()) rowWasInOrder_ = true;
      // Where the manager follows no such request, the windows out of order are raised: the row
      // is on top, so they come above no more than the rest of it (a manager that raised the band
      // on a click leaves the sky beneath it). Only where the row stood in its order before (a
      // manager that never stacked it so, as i3, is left as it is), and not while one of the
      // program's dialogs is shown, which a manager might let a raised window cover: its closing
      // changes the stack, and the row is looked at again.
      if (outOfOrder && orderOnly) {
        const bool dialogShown = std::any_of(stack->begin(), stack->end(), [&](std::uint32_t w) {
          return others.count(w) != 0 && x11::Viewable(connection_, w);
        });
        if (dialogShown || !rowWasInOrder_) {
          belowAsked_ = false;
          return;
        }
        orderOnly = false;
      }
    }
  }
  belowAsked_ = false;
  if (orderOnly) return;
  // The raise answers the user's last input to the program (the answer to its message box, a
  // click on the row): managers that keep a program from raising itself above the active window
  // compare that time with the active window's.
  for (std::size_t i = first; i < wanted.size(); ++i) {
    x11::SetUserTime(connection_, native(wanted[i]), stackingWatcher_->lastInput());
    wanted[i]->window->raiseTop();
  }
}

void QtDesktop::awaitStack(bool orderOnly) {
  restackPending_ = awaitingStack_ = true;
  orderOnlyWait_ = orderOnly;
  if (!stackWait_.isActive()) stackWait_.start();
}

Point QtDesktop::pointer() const {
  const QPoint p = QCursor::pos() - origin_;
  return {p.x(), p.y()};
}

void QtDesktop::spriteMouse(WindowId id, bool pressed, MouseButton button, ShiftState shift, Point at) {
  // A press or release that comes while a timer's handler processes events waits, with all that
  // follow it, until that handler is done: a menu or a dialog opened from in there would hold
  // the handler, and the timer with it (a game would stand still while they are open).
  if (inTick_ || !laterMouse_.empty()) {
    laterMouse_.push_back([=, this] { reportMouse(id, pressed, button, shift, at); });
    if (laterMouse_.size() == 1) reportLaterMouseSoon();
    return;
  }
  reportMouse(id, pressed, button, shift, at);
}

void QtDesktop::reportLaterMouseSoon() {
  QMetaObject::invokeMethod(context_.get(), [this] { reportLaterMouse(); }, Qt::QueuedConnection);
}

void QtDesktop::reportLaterMouse() {
  // Still inside a handler (its own event processing reads the queue): once more, later.
  if (inTick_) {
    reportLaterMouseSoon();
    return;
  }
  // Each may run a modal loop, in which more of them come: they join the queue.
  while (!laterMouse_.empty()) {
    const std::function<void()> report = std::move(laterMouse_.front());
    laterMouse_.pop_front();
    report();
  }
}

void QtDesktop::reportMouse(WindowId id, bool pressed, MouseButton button, ShiftState shift, Point at) {
  // Many managers raise a window that is clicked, the band above the sky too, before the click
  // reaches the program; some say so in no list (fluxbox): the row is put back in its order.
  if (pressed && !restackPending_) restack(true);
  handle([&] {
    if (pressed)
      events_->mouseDown(id, button, shift, at);
    else
      events_->mouseUp(id, button, shift, at);
  });
}

Answer QtDesktop::messageBox(const std::string& text, const std::string& title, Buttons buttons) {
  if (displayLost_) return DefaultAnswer(buttons);
  // Above the sprite windows, which are top-most themselves; a title and, for OK alone, a close
  // button, as message boxes have.
  Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
  if (buttons == Buttons::Ok) flags |= Qt::WindowCloseButtonHint;
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::NoButton, nullptr, flags);
  if (buttons == Buttons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
  }
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());  // plain text buttons
  // The box takes the keyboard, so Enter answers it.
  const int answer = modal([&] {
    box.show();
    box.raise();
    box.activateWindow();
    return box.exec();
  });
  if (buttons == Buttons::Ok) return Answer::Ok;
  return answer == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

std::optional<int> QtDesktop::popupMenu(const std::vector<MenuEntry>& entries, Point at) {
  if (displayLost_) return std::nullopt;
  QMenu menu;
  AddEntries(menu, entries);
  const QAction* chosen = modal([&] { return menu.exec(origin_ + QPoint(at.x, at.y)); });
  if (chosen == nullptr) return std::nullopt;
  bool ok = false;
  const int id = chosen->data().toInt(&ok);
  return ok ? std::optional<int>(id) : std::nullopt;
}

void QtDesktop::setDialog(WindowId id, const Dialog& dialog) {
  if (DialogWindow* w = findDialog(id)) w->setContent(dialog);
}

void QtDesktop::runModal(WindowId id) {
  if (displayLost_) return;
  // The window goes while its loop runs (destroyWindow ends the loop); the pointer is not
  // used after it returns.
  if (DialogWindow* w = findDialog(id)) modal([&] { w->runModal(); });
}

void QtDesktop::processPendingEvents() {
  if (displayLost_) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int QtDesktop::run() {
  if (displayLost_) return 0;
  return QApplication::exec();
}

void QtDesktop::exitProgram(int status) {
  // Every window goes at once: the sprite windows, message boxes and menus alike.
  std::vector<std::uint32_t> natives;
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (const WId id = w->internalWinId()) natives.push_back(static_cast<std::uint32_t>(id));
  x11::DestroyWindows(connection_.xcb, natives);
  std::fflush(nullptr);
  std::_Exit(status);
}

void QtDesktop::onProcessExit() {
  if (!connection_.valid() || !x11::ConnectionBroken(connection_.xcb)) return;  // an ordinary exit
  displayLost_ = true;
  requestCloseAll();  // the program ends itself through exitProgram
  std::fflush(nullptr);
  std::_Exit(0);
}

double QtDesktop::secondsSinceMidnight() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string QtDesktop::executablePath() const {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return path.string();
  return QCoreApplication::applicationFilePath().toStdString();
}

}  // namespace

std::unique_ptr<Desktop> CreateDesktop(int& argc, char** argv, std::string* problem) {
  // Wayland lets no client place its windows or keep them on top: such a session runs the
  // program through XWayland, unless the user chose a platform.
  setenv("QT_QPA_PLATFORM", "xcb", 0);
  if (std::string_view(std::getenv("QT_QPA_PLATFORM")) == "xcb" && !x11::DisplayReachable()) {
    if (problem) *problem = "cannot open the display (is DISPLAY set?)";
    return nullptr;
  }
  auto desk = std::make_unique<QtDesktop>(argc, argv);
  if (const std::optional<std::string> why = desk->unshapedWindows()) {
    if (problem) *problem = *why;
    return nullptr;
  }
  return desk;
}

}  // namespace desktop::qt
