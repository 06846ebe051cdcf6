/*
 * Receives the desktop's events, finds the form or timer each is meant for and runs its handler
 * inside a Dispatch scope. Leaving the outermost scope frees the forms unloaded meanwhile and
 * shows changed images. Unload asks the form, closes its window and moves the object from its slot
 * to unloaded_. The free functions, Screen and App work through Runtime::current(), so a Runtime
 * has to exist before they are used.
 */
#include "platform/forms/runtime.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/forms/form.h"
#include "platform/forms/timer.h"

namespace forms {

// previous_ takes the old current_ before the body replaces it, so run times can nest if they are
// destroyed in reverse order.
Runtime::Runtime(desktop::Desktop& desktop)
    : desktop_(desktop), system_(desktop), previous_(current_), title_("Project1") {
  current_ = this;
  desktop_.setEvents(this);
}

Runtime::~Runtime() {
  // Forms go first, while the platform they live on still exists; their handlers do not run.
  ++dispatchDepth_;
  // Slots are emptied from the newest back. The pair is copied out, since pop_back would leave a
  // reference to it dangling.
  while (!slots_.empty()) {
    auto [form, slot] = slots_.back();
    slots_.pop_back();
    unloaded_.push_back(slot->release());
  }
  forms_.clear();
  // Form destructors call destroyWindow, which needs Runtime::current() and the desktop, so this
  // must come before current_ is restored.
  unloaded_.clear();
  desktop_.setEvents(nullptr);
  current_ = previous_;
}

void Runtime::NoneCurrent() {
  std::fputs("forms: no toolkit run time exists\n", stderr);
  std::abort();
}

void Runtime::formLoaded(Form& form, FormSlot* slot) {
  forms_.push_back(&form);
  slots_.emplace_back(&form, slot);
}

// The form leaves forms_ first, so no later event finds it. Outside a dispatch the object is freed
// before this returns, and the caller must not touch it again.
void Runtime::formUnloaded(Form& form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), &form), forms_.end());
  const auto it = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s.first == &form; });
  if (it == slots_.end()) return;
  FormSlot* slot = it->second;
  slots_.erase(it);
  // The form's own handler may still be running: keep the object until the dispatch returns.
  unloaded_.push_back(slot->release());
  if (dispatchDepth_ == 0) unloaded_.clear();
}

Form* Runtime::formOf(desktop::WindowId window) const {
  // Forms without a window also report 0, so without this test a 0 would match the first of them.
  if (window == 0) return nullptr;
  for (Form* f : forms_)
    if (f->window() == window) return f;
  return nullptr;
}

void Runtime::timerStarted(Timer& timer) { timers_.push_back(&timer); }
void Runtime::timerStopped(Timer& timer) { timers_.erase(std::remove(timers_.begin(), timers_.end(), &timer), timers_.end()); }

void Runtime::flushImages() {
  for (Form* f : forms_) f->flushImage();
}

Runtime::Dispatch::Dispatch(Runtime& r) : rt(r) { ++rt.dispatchDepth_; }
Runtime::Dispatch::~Dispatch() {
  // Handlers can cause further events, which nest: going from 2 to 1 frees nothing, because the
  // outer handler may belong to an unloaded form; going from 1 to 0 does.
  if (--rt.dispatchDepth_ == 0) {
    rt.unloaded_.clear();
    rt.flushImages();
  }
}

void Runtime::mouseDown(desktop::WindowId window, desktop::MouseButton button, desktop::ShiftState shift,
                        desktop::Point at) {
  Dispatch scope(*this);
  Form* form = formOf(window);
  if (!form) return;
  // Pressing another button cancels a pending click: left down, right down, left up gives no
  // Form_Click.
  pressedWindow_ = button == desktop::MouseButton::Left ? window : 0;
  form->Form_MouseDown(static_cast<int>(button), shift, static_cast<float>(at.x) * Screen.TwipsPerPixelX(),
                       static_cast<float>(at.y) * Screen.TwipsPerPixelY());
}

// A Click is a left press and release on the same form.
void Runtime::mouseUp(desktop::WindowId window, desktop::MouseButton button, desktop::ShiftState shift,
                      desktop::Point at) {
  Dispatch scope(*this);
  Form* form = formOf(window);
  if (!form) return;
  // Decided and reset before Form_MouseUp runs, since that handler may let other mouse events in.
  const bool click = button == desktop::MouseButton::Left && pressedWindow_ == window;
  if (button == desktop::MouseButton::Left) pressedWindow_ = 0;
  form->Form_MouseUp(static_cast<int>(button), shift, static_cast<float>(at.x) * Screen.TwipsPerPixelX(),
                     static_cast<float>(at.y) * Screen.TwipsPerPixelY());
  // The MouseUp handler may have unloaded the form; it then has no entry in forms_ and gets no
  // click.
  if (click && formOf(window) == form) form->Form_Click();
}

void Runtime::timer(desktop::TimerId id) {
  Dispatch scope(*this);
  for (Timer* t : timers_) {
    if (t->id() == id) {
      t->fire();
      // Leaves at once, because fire may start or stop timers and so invalidate the loop over
      // timers_.
      return;
    }
  }
}

// The window manager closes one window; a 0 window means the whole session ends, and the forms
// are asked in the order they were loaded.
void Runtime::closeRequested(desktop::WindowId window) {
  Dispatch scope(*this);
  if (window != 0) {
    if (Form* form = formOf(window)) Unload(*form);
    return;
  }
  // Handlers may unload other forms, so the loop walks a copy and skips those already gone. A form
  // that cancels does not stop the rest from being asked.
  const std::vector<Form*> snapshot = forms_;
  for (Form* f : snapshot)
    if (std::find(forms_.begin(), forms_.end(), f) != forms_.end()) Unload(*f);
}

void Runtime::buttonClicked(desktop::WindowId window, int control) {
  Dispatch scope(*this);
  if (Form* form = formOf(window)) form->controlClicked(control);
}

// Every loaded form hears of it, in the order they were loaded.
void Runtime::screenChanged() {
  Dispatch scope(*this);
  const std::vector<Form*> snapshot = forms_;
  for (Form* f : snapshot)
    if (std::find(forms_.begin(), forms_.end(), f) != forms_.end()) f->Form_ScreenChange();
}

// The old toolkit's generator: x = (x * 1140671485 + 12820163) mod 2^24, r = x / 2^24.
float Runtime::rnd() {
  // Scripted values come first and leave seed_ as it was.
  if (!scripted_.empty()) {
    const float r = scripted_.front();
    scripted_.pop_front();
    return r;
  }
  // Wrapping at 2^32 does not disturb the low 24 bits that the mask keeps. From seed 0 the state
  // becomes 12820163 and the result is about 0.764; it stays below 1.
  seed_ = (seed_ * 1140671485u + 12820163u) & 0xFFFFFFu;
  return static_cast<float>(seed_) / 16777216.0f;
}

// Mixes the seed's bits into the middle two bytes of the state, as the old toolkit's Randomize.
void Runtime::randomize(double seed) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(seed);
  const std::uint32_t high = static_cast<std::uint32_t>(bits >> 32);
  // Only the upper half of the double counts: 1.0 has the high word 0x3FF00000, its halves combine
  // to 0x3FF0, and the shift gives 0x3FF000.
  const std::uint32_t mixed = ((high & 0xFFFFu) ^ (high >> 16)) << 8;
  // The low byte survives, so the same seed can start different sequences depending on the numbers
  // drawn before.
  seed_ = (seed_ & 0xFF0000FFu) | (mixed & 0x00FFFF00u);
}

void Runtime::scriptRandom(std::vector<float> values) { scripted_.assign(values.begin(), values.end()); }

// Either handler can cancel, and Form_Unload is not called once QueryUnload has. The unloading
// flag turns a nested Unload of the same form into a no-op. formUnloaded comes last because it may
// free the form.
void Unload(Form& form) {
  if (form.unloading()) return;
  form.setUnloading(true);
  int cancel = 0;
  form.Form_QueryUnload(cancel, vbFormCode);
  if (cancel == 0) form.Form_Unload(cancel);
  if (cancel != 0) {
    form.setUnloading(false);
    return;
  }
  form.destroyWindow();
  Runtime::current().formUnloaded(form);
}

void DoEvents() {
  Runtime& rt = Runtime::current();
  // A running handler's drawing would otherwise wait for the outermost dispatch to end.
  rt.flushImages();
  rt.desktop().processPendingEvents();
}

void End() {
  Runtime::current().desktop().exitProgram(0);
  std::abort();  // exitProgram never returns; this only tells the compiler so
}

int MsgBox(const std::string& prompt, int buttons, const std::string& title) {
  Runtime& rt = Runtime::current();
  rt.flushImages();
  // The low three bits select the buttons; any choice but vbYesNo gets a single OK, and higher
  // bits are ignored.
  const auto kind = (buttons & 7) == vbYesNo ? desktop::Buttons::YesNo : desktop::Buttons::Ok;
  const auto answer = rt.desktop().messageBox(prompt, title.empty() ? rt.title() : title, kind);
  switch (answer) {
    case desktop::Answer::Yes: return vbYes;
    case desktop::Answer::No: return vbNo;
    case desktop::Answer::Ok: break;
  }
  return vbOK;
}

void Randomize() {
  Runtime& rt = Runtime::current();
  rt.randomize(rt.desktop().secondsSinceMidnight());
}

float Rnd() { return Runtime::current().rnd(); }

// Neither object holds state; each call asks the current run time afresh.
const ScreenObject Screen{};
const AppObject App{};

// Pixels times twips per pixel: 1920 at 15 gives 28800.
float ScreenObject::Width() const {
  const auto s = Runtime::current().desktop().screen();
  return static_cast<float>(s.width) * static_cast<float>(s.twipsPerPixelX);
}
float ScreenObject::Height() const {
  const auto s = Runtime::current().desktop().screen();
  return static_cast<float>(s.height) * static_cast<float>(s.twipsPerPixelY);
}

namespace {
// What separates the folders of a path: on Windows a backslash as well as a slash.
#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\";
#else
constexpr const char* kPathSeparators = "/";
#endif
}  // namespace

std::string AppObject::Path() const {
  const std::string exe = Runtime::current().desktop().executablePath();
  const auto slash = exe.find_last_of(kPathSeparators);
  // A bare file name counts as lying in the current folder. A slash in first place is the root,
  // which the final substr would turn into an empty string.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
#ifdef _WIN32
  if (slash == 2 && exe[1] == ':') return exe.substr(0, 3);  // a drive's root folder, "C:\"
#endif
  return exe.substr(0, slash);
}

std::string AppObject::EXEName() const {
  const std::string exe = Runtime::current().desktop().executablePath();
  const auto slash = exe.find_last_of(kPathSeparators);
  std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
  const auto dot = base.find_last_of('.');
  // Only the last extension goes, "a.b.exe" giving "a.b"; a name whose only dot leads it, such as
  // ".run", is kept whole.
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

std::string AppObject::Title() const { return Runtime::current().title(); }
void AppObject::setTitle(std::string title) const { Runtime::current().setTitle(std::move(title)); }

}  // namespace forms
