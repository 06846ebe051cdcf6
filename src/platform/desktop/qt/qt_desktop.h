// The real desktop: Qt 6 Widgets on the xcb platform (X11, or XWayland on a Wayland session).
// No Qt header is seen here; the program's composition root makes the desktop through this.
#pragma once

#include <memory>

#include "platform/desktop/desktop.h"

namespace desktop::qt {

// Opens the display and makes the desktop on it; argc and argv must outlive the desktop, as
// Qt keeps them. Returns null when no display can be opened, or when the display cannot show
// windows cut to shape, so that the row would cover the desktop; `problem` then says which, in
// one line.
std::unique_ptr<Desktop> CreateDesktop(int& argc, char** argv, std::string* problem = nullptr);

}  // namespace desktop::qt
