// The toolkit's run time: the loaded forms, event dispatch from the desktop, and the toolkit's
// global services (DoEvents, MsgBox, End, Rnd, Screen, App). One Runtime is current at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/win32/system.h"

namespace forms {

class Form;
class Timer;
class FormSlot;

class Runtime final : public desktop::Events {
 public:
  explicit Runtime(desktop::Desktop& desktop);
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime& current() {
    if (current_ == nullptr) NoneCurrent();
    return *current_;
  }
  desktop::Desktop& desktop() const { return desktop_; }
  win32::System& system() { return system_; }

  // The loaded forms, in the order they were loaded.
  const std::vector<Form*>& forms() const { return forms_; }
  void formLoaded(Form& form, FormSlot* slot);
  void formUnloaded(Form& form);
  Form* formOf(desktop::WindowId window) const;

  void timerStarted(Timer& timer);
  void timerStopped(Timer& timer);

  // Shows every form's changed image parts (done before events are processed and before
  // the program waits).
  void flushImages();

  // The toolkit's random generator: a 24-bit linear congruential sequence.
  void randomize(double seed);
  float rnd();
  // For tests: the next values Rnd returns, before the sequence resumes.
  void scriptRandom(std::vector<float> values);

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  // desktop::Events
  void mouseDown(desktop::WindowId, desktop::MouseButton, desktop::ShiftState, desktop::Point) override;
  void mouseUp(desktop::WindowId, desktop::MouseButton, desktop::ShiftState, desktop::Point) override;
  void timer(desktop::TimerId) override;
  void closeRequested(desktop::WindowId) override;
  void buttonClicked(desktop::WindowId, int control) override;
  void screenChanged() override;

 private:
  static inline Runtime* current_ = nullptr;
  [[noreturn]] static void NoneCurrent();

  // Frees the forms that were unloaded while their own handlers ran, once no handler runs.
  struct Dispatch {
    explicit Dispatch(Runtime& rt);
    ~Dispatch();
    Runtime& rt;
  };
  friend struct Dispatch;

  desktop::Desktop& desktop_;
  win32::System system_;
  Runtime* previous_;
  std::vector<Form*> forms_;
  std::vector<std::pair<Form*, FormSlot*>> slots_;
  std::vector<std::unique_ptr<Form>> unloaded_;
  std::vector<Timer*> timers_;
  int dispatchDepth_ = 0;
  desktop::WindowId pressedWindow_ = 0;
  std::uint32_t seed_ = 0x50000;
  std::deque<float> scripted_;
  std::string title_;

  friend class FormSlot;
};

// The default instance of a form class, loaded the first time it is used (its Load event runs
// then) and gone when it is unloaded; the next use loads a fresh one.
class FormSlot {
 public:
  virtual ~FormSlot() = default;
  virtual void forget() = 0;
  virtual std::unique_ptr<Form> release() = 0;
};

template <class T>
class FormInstance final : public FormSlot {
 public:
  T& operator*() { return load(); }
  T* operator->() { return &load(); }
  bool loaded() const { return form_ != nullptr; }

  T& load() {
    if (!form_) {
      form_ = std::make_unique<T>();
      Runtime::current().formLoaded(*form_, this);
      form_->Form_Load();
    }
    return *form_;
  }

  void forget() override { form_.reset(); }
  std::unique_ptr<Form> release() override { return std::move(form_); }

 private:
  std::unique_ptr<T> form_;
};

// Unloads a form: QueryUnload and Unload run first and may cancel; then its window is gone.
// A form that is already being unloaded is left alone, so two forms whose close handlers
// unload each other do not loop.
void Unload(Form& form);

// Lets the desktop handle every pending event (repaints, input, due timers), then returns.
void DoEvents();

// Ends the program at once: every window goes away and no further handler runs.
[[noreturn]] void End();

// Message boxes: the buttons value and the answer, as in the old toolkit.
constexpr int vbOKOnly = 0;
constexpr int vbYesNo = 4;
constexpr int vbDefaultButton1 = 0;
constexpr int vbOK = 1;
constexpr int vbYes = 6;
constexpr int vbNo = 7;
// A modal message box without an icon; an empty title shows the application's title.
int MsgBox(const std::string& prompt, int buttons = vbOKOnly, const std::string& title = "");

// Seeds the random generator from the clock.
void Randomize();
// The next random number r, 0 <= r < 1.
float Rnd();

// The screen: the usable area, in twips.
struct ScreenObject {
  float Width() const;
  float Height() const;
  float TwipsPerPixelX() const {
    return static_cast<float>(Runtime::current().desktop().screen().twipsPerPixelX);
  }
  float TwipsPerPixelY() const {
    return static_cast<float>(Runtime::current().desktop().screen().twipsPerPixelY);
  }
};
extern const ScreenObject Screen;

// The application: the executable's folder (without a trailing separator unless it is the root),
// its base name, and the title shown on message boxes.
struct AppObject {
  std::string Path() const;
  std::string EXEName() const;
  std::string Title() const;
  void setTitle(std::string title) const;
};
extern const AppObject App;

}  // namespace forms
