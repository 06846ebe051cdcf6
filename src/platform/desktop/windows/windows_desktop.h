// The real desktop on Windows: raw Win32. No Windows header is seen here; the program's
// composition root makes the desktop through this.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop/desktop.h"

namespace desktop::windows {

// Makes the desktop on the interactive window station; the arguments are not used. Returns
// null, with the reason in `problem`, when its window classes cannot be registered.
std::unique_ptr<Desktop> CreateDesktop(int& argc, char** argv, std::string* problem = nullptr);

}  // namespace desktop::windows
