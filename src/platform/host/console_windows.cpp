// The parent's console for the output of a program of the Windows subsystem. This file includes
// <windows.h>, so it must not include the win32 stand-ins, whose names the header takes.
#include "platform/host/windows_api.h"

#include <cstdio>

#include "platform/host/console.h"

namespace host {

namespace {

// True when the standard handle leads somewhere: a console, a file or a pipe given by the parent.
bool Usable(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void UseParentConsoleForOutput() {
  const bool out = Usable(STD_OUTPUT_HANDLE), err = Usable(STD_ERROR_HANDLE);
  if (out && err) return;  // redirected by the parent: kept
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;  // not started from a console
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!err) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace host
