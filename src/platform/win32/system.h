// The state of the stand-in platform for one desktop: the handle table of every object the
// program creates (regions, brushes, device contexts, windows) and the desktop they live on.
// One System is current at a time; the platform's free functions act on it.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/desktop/desktop.h"
#include "platform/win32/types.h"

namespace win32 {

enum class ObjectKind { Region, Brush, DeviceContext, Window };

class ObjectTable;

class System {
 public:
  explicit System(desktop::Desktop& desktop);
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // The System that the platform's free functions use; there must be one.
  static System& current() {
    if (current_ == nullptr) NoneCurrent();
    return *current_;
  }
  static bool exists() { return current_ != nullptr; }

  desktop::Desktop& desktop() const { return desktop_; }
  ObjectTable& objects() const { return *objects_; }

  // Handles are handed out from this number upward and never reused. Tests start from a value
  // with the top bit set to check that the program keeps such handles intact.
  void setNextHandle(HANDLE first);

  // How many objects of a kind are alive now, and how many calls were handed a handle that was
  // not alive (deleted twice, never made, or of the wrong kind).
  std::size_t liveObjects(ObjectKind) const;
  std::size_t badHandleUses() const;

 private:
  static inline System* current_ = nullptr;
  [[noreturn]] static void NoneCurrent();

  desktop::Desktop& desktop_;
  std::unique_ptr<ObjectTable> objects_;
  System* previous_;
};

}  // namespace win32
