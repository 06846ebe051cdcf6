/*
 * Plays the desktop's part in memory: window calls change records, while input and answers come
 * from queues that a test fills beforehand. Queued closures run through deliverQueue, which the
 * event loop, processPendingEvents, advance and runModal share, and they reach the program through
 * the handler given to setEvents. The virtual time in nowMs_ moves only in advance, which delivers
 * queued events before and between timer ticks. The program's end is an exception thrown from
 * exitProgram after the state has been cleared.
 */
#include "platform/desktop/headless/headless_desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace desktop::headless {

HeadlessDesktop::HeadlessDesktop(Screen screen, std::string executable)
    : Desktop(screen), executable_(std::move(executable)) {}

// Looks up a window that must still exist. Records of destroyed windows stay in the map for tests
// to read, so the flag is checked too; using a dead window aborts the test run.
WindowRecord& HeadlessDesktop::live(WindowId id) {
  const auto it = windows_.find(id);
  if (it == windows_.end() || it->second.destroyed) {
    std::fprintf(stderr, "headless desktop: window %u is not alive\n", id);
    std::abort();
  }
  return it->second;
}

std::vector<WindowId> HeadlessDesktop::windowIds() const {
  std::vector<WindowId> ids;
  for (const auto& [id, w] : windows_)
    if (!w.destroyed) ids.push_back(id);
  return ids;
}

WindowId HeadlessDesktop::createWindow(WindowKind kind) {
  // Ids start at 1, because 0 means no window, and are not reused, so a destroyed window's record
  // is not overwritten.
  const WindowId id = nextWindow_++;
  windows_[id].kind = kind;
  return id;
}

void HeadlessDesktop::destroyWindow(WindowId id) {
  const auto it = windows_.find(id);
  if (it == windows_.end() || it->second.destroyed) return;  // already gone with the program's end
  WindowRecord& w = it->second;
  w.destroyed = true;
  w.visible = false;
  w.modal = false;
  // The pixels belong to the toolkit and need only stay valid until the window is destroyed, so
  // the record must not keep pointing at them.
  w.image = {};
  stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), id), stacking_.end());
}

void HeadlessDesktop::setGeometry(WindowId id, Rect r) { live(id).geometry = r; }
void HeadlessDesktop::setVisible(WindowId id, bool v) { live(id).visible = v; }

bool HeadlessDesktop::setShape(WindowId id, std::optional<std::span<const Rect>> bands) {
  WindowRecord& w = live(id);
  // A refusal leaves both the current shape and the history untouched.
  if (refuseShapes_) return false;
  if (!bands)
    w.shape.reset();
  else if (w.shape)
    w.shape->assign(bands->begin(), bands->end());  // the storage serves again
  else
    w.shape.emplace(bands->begin(), bands->end());
  // Stores a copy, since the next call overwrites the current shape in place.
  if (keepShapeHistory_) w.shapes.push_back(w.shape);
  return true;
}

void HeadlessDesktop::setImage(WindowId id, Image image) { live(id).image = image; }

void HeadlessDesktop::imageChanged(WindowId id, std::span<const Rect> parts) {
  auto& changed = live(id).changedParts;
  changed.insert(changed.end(), parts.begin(), parts.end());
}

void HeadlessDesktop::raiseTopMost(WindowId id) {
  ++live(id).raiseCount;
  // Removing the id first keeps one entry per window, however often it is raised.
  stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), id), stacking_.end());
  stacking_.push_back(id);
}

TimerId HeadlessDesktop::startTimer(int intervalMs) {
  const TimerId id = nextTimer_++;
  // At least 1 ms: with an interval of 0 the due time would not move on and advance would loop for
  // ever.
  const int interval = std::max(1, intervalMs);
  timers_[id] = {interval, nowMs_ + interval};
  return id;
}

void HeadlessDesktop::stopTimer(TimerId id) { timers_.erase(id); }

std::vector<TimerId> HeadlessDesktop::runningTimers() const {
  std::vector<TimerId> ids;
  for (const auto& [id, t] : timers_) ids.push_back(id);
  return ids;
}

void HeadlessDesktop::queueMouseDown(WindowId w, MouseButton b, Point p, ShiftState s) {
  queue_.push_back([this, w, b, p, s] {
    if (events_) events_->mouseDown(w, b, s, p);
  });
}

void HeadlessDesktop::queueMouseUp(WindowId w, MouseButton b, Point p, ShiftState s) {
  queue_.push_back([this, w, b, p, s] {
    if (events_) events_->mouseUp(w, b, s, p);
  });
}

void HeadlessDesktop::queueClick(WindowId w, Point p, MouseButton b) {
  queueMouseDown(w, b, p);
  queueMouseUp(w, b, p);
}

void HeadlessDesktop::queueTimerTick(TimerId id) {
  queue_.push_back([this, id] {
    // Checked on delivery, not when queued: a timer stopped in between gives no tick.
    if (events_ && timers_.count(id)) events_->timer(id);
  });
}

void HeadlessDesktop::queueClose(WindowId w) {
  queue_.push_back([this, w] {
    if (events_) events_->closeRequested(w);
  });
}

void HeadlessDesktop::queueScreenChange(Screen s) {
  queue_.push_back([this, s] { changeScreenNow(s); });
}

void HeadlessDesktop::changeScreenNow(Screen s) {
  // The new screen is stored first, so that the handler already reads the new size.
  changeScreen(s);
  if (events_) events_->screenChanged();
}

void HeadlessDesktop::queueCall(std::function<void()> call) { queue_.push_back(std::move(call)); }
void HeadlessDesktop::queueInsideHandler(std::function<void()> call) { insideQueue_.push_back(std::move(call)); }

// Events queued while the queue is being delivered are delivered too, as a message loop that
// runs until no message is left.
void HeadlessDesktop::deliverQueue() {
  while (!queue_.empty()) {
    // Taken off the queue before it runs, because the event may add to the queue or, through
    // exitProgram, clear it while still executing.
    auto event = std::move(queue_.front());
    queue_.pop_front();
    event();
  }
}

void HeadlessDesktop::processPendingEvents() {
  ++processCalls_;
  // Inside events go behind those already queued, and both are then delivered in that order.
  while (!insideQueue_.empty()) {
    queue_.push_back(std::move(insideQueue_.front()));
    insideQueue_.pop_front();
  }
  deliverQueue();
}

void HeadlessDesktop::deliver() { deliverQueue(); }

// Returns as soon as the queue is empty instead of waiting for more; events from
// queueInsideHandler stay where they are.
int HeadlessDesktop::run() {
  deliverQueue();
  return 0;
}

// Jumps from one due time to the next up to and including the end. With timers of 100 and 250 ms
// started at 0, advance(250) ticks at 100, 200 and 250. When two are due together, the lower id
// comes first.
void HeadlessDesktop::advance(int ms) {
  const std::int64_t end = nowMs_ + ms;
  deliverQueue();
  for (;;) {
    TimerId next = 0;
    std::int64_t due = std::numeric_limits<std::int64_t>::max();
    for (const auto& [id, t] : timers_)
      if (t.due < due) {
        due = t.due;
        next = id;
      }
    // No timer has id 0, so 0 here means that none is running.
    if (next == 0 || due > end) break;
    nowMs_ = due;
    // A tick that is overdue more than once comes only once, as on the old platform.
    timers_[next].due = due + timers_[next].interval;
    // The next due time is stored before this call, because the handler may stop the timer, and
    // writing through timers_[next] afterwards would create it again.
    if (events_) events_->timer(next);
    deliverQueue();
  }
  nowMs_ = end;
}

void HeadlessDesktop::answerMessageBox(Answer a) {
  boxAnswers_.push_back([a](const MessageBoxRecord&) { return a; });
}
void HeadlessDesktop::answerMessageBox(BoxChooser chooser) { boxAnswers_.push_back(std::move(chooser)); }
void HeadlessDesktop::answerPopupMenu(MenuChooser chooser) { menuChoosers_.push_back(std::move(chooser)); }

std::optional<int> HeadlessDesktop::find(const std::vector<MenuEntry>& entries,
                                         const std::vector<std::string>& captions) {
  const std::vector<MenuEntry>* level = &entries;
  std::optional<int> id;
  for (const auto& caption : captions) {
    // The previous caption led to an entry without children, so there is nowhere further to
    // descend.
    if (!level) return std::nullopt;
    const auto it = std::find_if(level->begin(), level->end(),
                                 [&](const MenuEntry& e) { return e.caption == caption && e.visible; });
    if (it == level->end() || !it->enabled) return std::nullopt;
    id = it->id;
    level = it->children.empty() ? nullptr : &it->children;
  }
  return id;
}

HeadlessDesktop::MenuChooser HeadlessDesktop::choose(std::vector<std::string> captions) {
  return [captions = std::move(captions)](const std::vector<MenuEntry>& entries) { return find(entries, captions); };
}

Answer HeadlessDesktop::messageBox(const std::string& text, const std::string& title, Buttons buttons) {
  MessageBoxRecord record{text, title, buttons, buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok};
  if (!boxAnswers_.empty()) {
    // Removed before it runs, so a box opened from inside the chooser takes the next answer. That
    // inner box is also recorded first, as this record is added only once its answer is known.
    auto chooser = std::move(boxAnswers_.front());
    boxAnswers_.pop_front();
    record.answer = chooser(record);
  }
  messageBoxes_.push_back(record);
  return record.answer;
}

std::optional<int> HeadlessDesktop::popupMenu(const std::vector<MenuEntry>& entries, Point at) {
  popupMenus_.push_back(entries);
  popupPositions_.push_back(at);
  if (menuChoosers_.empty()) return std::nullopt;
  auto chooser = std::move(menuChoosers_.front());
  menuChoosers_.pop_front();
  return chooser(entries);
}

void HeadlessDesktop::setDialog(WindowId id, const Dialog& dialog) {
  WindowRecord& w = live(id);
  w.dialog = dialog;
  // The pictures belong to the caller only while it shows the dialog.
  w.dialog->icon = {};
  for (auto& c : w.dialog->controls) c.image = {};
}

void HeadlessDesktop::runModal(WindowId id) {
  WindowRecord& w = live(id);
  w.visible = true;
  w.modal = true;
  modalDialogs_.push_back(id);
  // Events already waiting reach the program with the dialog open, before its script runs.
  deliverQueue();
  if (!dialogScripts_.empty()) {
    auto script = std::move(dialogScripts_.front());
    dialogScripts_.pop_front();
    script(id);
  }
  deliverQueue();
  // Looked up again without live(), which would abort in the normal case where the script has
  // closed the dialog.
  const auto it = windows_.find(id);
  if (it != windows_.end() && !it->second.destroyed) {
    ++dialogsLeftOpen_;
    clickCloseBox(id);
    deliverQueue();
  }
}

void HeadlessDesktop::answerDialog(DialogScript script) { dialogScripts_.push_back(std::move(script)); }

void HeadlessDesktop::pressEnter(WindowId id) {
  const WindowRecord& w = live(id);
  if (!w.dialog) return;
  for (std::size_t i = 0; i < w.dialog->controls.size(); ++i)
    if (w.dialog->controls[i].kind == DialogControl::Kind::Button && w.dialog->controls[i].isDefault) {
      // The index counts all controls, not just buttons: after a label and a line, the first
      // button is 2.
      if (events_) events_->buttonClicked(id, static_cast<int>(i));
      return;
    }
}

// Only checks that the window is alive; no event is sent, so the dialog stays open.
void HeadlessDesktop::pressEscape(WindowId id) { (void)live(id); }

void HeadlessDesktop::clickButton(WindowId id, const std::string& caption) {
  const WindowRecord& w = live(id);
  if (!w.dialog) return;
  for (std::size_t i = 0; i < w.dialog->controls.size(); ++i)
    if (w.dialog->controls[i].kind == DialogControl::Kind::Button && w.dialog->controls[i].text == caption) {
      if (events_) events_->buttonClicked(id, static_cast<int>(i));
      return;
    }
}

void HeadlessDesktop::clickCloseBox(WindowId id) {
  (void)live(id);
  // Only asks: the window stays until the program destroys it in response.
  if (events_) events_->closeRequested(id);
}

void HeadlessDesktop::exitProgram(int status) {
  ended_ = true;
  exitStatus_ = status;
  // Marking the windows destroyed lets destroyWindow calls made while the exception unwinds return
  // early.
  for (auto& [id, w] : windows_) {
    w.destroyed = true;
    w.visible = false;
  }
  stacking_.clear();
  timers_.clear();
  queue_.clear();
  insideQueue_.clear();
  throw ProgramEnded{status};
}

}  // namespace desktop::headless
