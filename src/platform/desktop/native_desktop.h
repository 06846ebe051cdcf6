// The real desktop the program runs on: Win32 on Windows, Qt 6 elsewhere. The composition root
// makes it through desktop::native::CreateDesktop and sees neither toolkit.
#pragma once

#ifdef _WIN32
#include "platform/desktop/windows/windows_desktop.h"
namespace desktop::native {
using windows::CreateDesktop;
}
#else
#include "platform/desktop/qt/qt_desktop.h"
namespace desktop::native {
using qt::CreateDesktop;
}
#endif
