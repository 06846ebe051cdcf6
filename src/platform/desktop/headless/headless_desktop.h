// A scripted desktop for tests: a virtual screen and clock, queued input delivered when the
// program processes events, scripted answers for message boxes and pop-up menus, and a record of
// every window change.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace desktop::headless {

// Thrown by exitProgram: the program has ended and the test that drove it takes over.
struct ProgramEnded {
  int status = 0;
};

using Shape = std::optional<std::vector<Rect>>;  // no value: the whole window shows

struct WindowRecord {
  WindowKind kind = WindowKind::Sprite;
  Rect geometry;
  bool visible = false;
  bool destroyed = false;
  Shape shape;                      // the current shape
  std::vector<Shape> shapes;        // every shape the window was given, in order
  Image image;
  std::vector<Rect> changedParts;   // image parts reported since the test last cleared them
  std::uint64_t raiseCount = 0;
  std::optional<Dialog> dialog;  // a dialog window's content
  bool modal = false;            // shown by runModal and not closed yet
};

struct MessageBoxRecord {
  std::string text, title;
  Buttons buttons = Buttons::Ok;
  Answer answer = Answer::Ok;
};

class HeadlessDesktop final : public Desktop {
 public:
  explicit HeadlessDesktop(Screen screen = {800, 600, 15, 15, 20},
                           std::string executable = "/tmp/quillomby-test/quillomby");

  // Configuration.
  void setScreen(Screen s) { changeScreen(s); }
  void setExecutablePath(std::string path) { executable_ = std::move(path); }
  void setPointer(Point p) { pointer_ = p; }
  void refuseShapes(bool refuse) { refuseShapes_ = refuse; }
  // Whether each window's `shapes` keeps every shape it was given (the default) or stays
  // empty, for runs so long that only the current shape matters.
  void keepShapeHistory(bool keep) { keepShapeHistory_ = keep; }
  void setClock(double secondsSinceMidnight) { clockSeconds_ = secondsSinceMidnight; }

  // Input, delivered by the next processPendingEvents() (the program's DoEvents) or deliver().
  void queueMouseDown(WindowId, MouseButton, Point, ShiftState shift = 0);
  void queueMouseUp(WindowId, MouseButton, Point, ShiftState shift = 0);
  void queueClick(WindowId, Point, MouseButton button = MouseButton::Left);  // press and release
  void queueTimerTick(TimerId);
  void queueClose(WindowId);  // 0: the session ends
  // The usable screen becomes `s` and the program is told, when the event is delivered.
  void queueScreenChange(Screen s);
  // The same at once, from inside a handler or a script.
  void changeScreenNow(Screen s);
  void queueCall(std::function<void()>);
  // An event that arrives while a handler runs: delivered by the program's next own
  // processPendingEvents() (DoEvents), not by the event loop.
  void queueInsideHandler(std::function<void()>);
  std::size_t queuedEvents() const { return queue_.size(); }
  // Delivers the queued events as the event loop would (outside any handler).
  void deliver();

  // The virtual clock: moves it by `ms`, delivering queued events and every timer tick that
  // comes due on the way, in time order.
  void advance(int ms);
  std::int64_t nowMs() const { return nowMs_; }
  std::vector<TimerId> runningTimers() const;

  // Modal scripts. A message box takes the next scripted answer (the default button when none
  // is left); a pop-up menu calls the next scripted chooser (nothing chosen when none is left).
  void answerMessageBox(Answer);
  // A scripted answer that runs while the box is open (it may move the clock, for instance).
  using BoxChooser = std::function<Answer(const MessageBoxRecord&)>;
  void answerMessageBox(BoxChooser);
  using MenuChooser = std::function<std::optional<int>(const std::vector<MenuEntry>&)>;
  void answerPopupMenu(MenuChooser);
  // A chooser that follows captions down the menu tree ("何人？", then "１０人くらい"), and
  // chooses nothing when an entry on the way is disabled or missing.
  static MenuChooser choose(std::vector<std::string> captions);
  static std::optional<int> find(const std::vector<MenuEntry>&, const std::vector<std::string>& captions);

  // A dialog script runs while a modal dialog is open; it answers it with the calls below. A
  // dialog that no script closes counts in dialogsLeftOpen() and is closed with its close box,
  // so that no test hangs.
  using DialogScript = std::function<void(WindowId)>;
  void answerDialog(DialogScript);
  void pressEnter(WindowId dialog);   // presses the default button
  void pressEscape(WindowId dialog);  // a dialog without a cancel button ignores it
  void clickButton(WindowId dialog, const std::string& caption);
  void clickCloseBox(WindowId dialog);
  std::size_t dialogsLeftOpen() const { return dialogsLeftOpen_; }
  const std::vector<WindowId>& modalDialogs() const { return modalDialogs_; }

  // What happened.
  const std::vector<MessageBoxRecord>& messageBoxes() const { return messageBoxes_; }
  const std::vector<std::vector<MenuEntry>>& popupMenus() const { return popupMenus_; }
  const std::vector<Point>& popupPositions() const { return popupPositions_; }
  const WindowRecord& window(WindowId id) const { return windows_.at(id); }
  WindowRecord& window(WindowId id) { return windows_.at(id); }
  std::vector<WindowId> windowIds() const;
  // The visible top-most windows from the bottom of the band to its top.
  const std::vector<WindowId>& stacking() const { return stacking_; }
  bool ended() const { return ended_; }
  int exitStatus() const { return exitStatus_; }
  std::size_t processCalls() const { return processCalls_; }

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
  TimerId startTimer(int intervalMs) override;
  void stopTimer(TimerId) override;
  Point pointer() const override { return pointer_; }
  Answer messageBox(const std::string& text, const std::string& title, Buttons) override;
  std::optional<int> popupMenu(const std::vector<MenuEntry>&, Point at) override;
  void setDialog(WindowId, const Dialog&) override;
  void runModal(WindowId) override;
  void processPendingEvents() override;
  int run() override;
  [[noreturn]] void exitProgram(int status) override;
  double secondsSinceMidnight() const override { return clockSeconds_ + static_cast<double>(nowMs_) / 1000.0; }
  std::string executablePath() const override { return executable_; }

 private:
  struct TimerState {
    int interval;
    std::int64_t due;
  };
  WindowRecord& live(WindowId id);
  void deliverQueue();

  Events* events_ = nullptr;
  std::string executable_;
  Point pointer_;
  bool refuseShapes_ = false;
  bool keepShapeHistory_ = true;
  double clockSeconds_ = 43200.0;
  std::int64_t nowMs_ = 0;
  WindowId nextWindow_ = 1;
  TimerId nextTimer_ = 1;
  std::map<WindowId, WindowRecord> windows_;
  std::vector<WindowId> stacking_;
  std::map<TimerId, TimerState> timers_;
  std::deque<std::function<void()>> queue_;
  std::deque<std::function<void()>> insideQueue_;
  std::deque<BoxChooser> boxAnswers_;
  std::deque<MenuChooser> menuChoosers_;
  std::vector<MessageBoxRecord> messageBoxes_;
  std::vector<std::vector<MenuEntry>> popupMenus_;
  std::vector<Point> popupPositions_;
  std::deque<DialogScript> dialogScripts_;
  std::vector<WindowId> modalDialogs_;
  std::size_t dialogsLeftOpen_ = 0;
  bool ended_ = false;
  int exitStatus_ = 0;
  std::size_t processCalls_ = 0;
};

}  // namespace desktop::headless
