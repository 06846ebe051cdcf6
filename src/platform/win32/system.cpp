// The current System: one at a time, made current by its constructor and replaced by the one
// before it when it ends, so that a test can open a fresh platform inside another.
#include "platform/win32/system.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win32/objects.h"

namespace win32 {

namespace {

[[noreturn]] void Fatal(const char* message) {
  std::fprintf(stderr, "win32: %s\n", message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

System::System(desktop::Desktop& desktop)
    : desktop_(desktop), objects_(std::make_unique<ObjectTable>()), previous_(current_) {
  current_ = this;
}

System::~System() {
  // Systems nest: ending one that is not the innermost would leave a dangling current one.
  if (current_ != this) Fatal("a System ended while a later one was still current");
  current_ = previous_;
}

void System::NoneCurrent() { Fatal("no win32::System is current: a platform call came before one was made"); }

void System::setNextHandle(HANDLE first) { objects_->setNextHandle(first); }

std::size_t System::liveObjects(ObjectKind kind) const { return objects_->live(kind); }

std::size_t System::badHandleUses() const { return objects_->badUses(); }

}  // namespace win32
