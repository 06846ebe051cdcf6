// The program's entry point: the real desktop, the toolkit's run time on it, the startup form,
// and the event loop until the program ends. The real desktop is Qt's on Linux and the Windows
// desktop (raw Win32) on Windows; each is made through the same call.
#include <cstdio>

#include "game/Quillomby.h"
#include "platform/forms/runtime.h"
#ifdef _WIN32
#include "platform/desktop/windows/windows_desktop.h"
namespace real_desktop = desktop::windows;
constexpr const char* kNoDesktop = "quillomby: cannot start the Windows desktop\n";
#else
#include "platform/desktop/qt/qt_desktop.h"
namespace real_desktop = desktop::qt;
constexpr const char* kNoDesktop = "quillomby: cannot open the display (is DISPLAY set?)\n";
#endif

int main(int argc, char** argv) {
  const auto desk = real_desktop::CreateDesktop(argc, argv);
  if (!desk) {
    std::fputs(kNoDesktop, stderr);
    return 1;
  }
  forms::Runtime runtime(*desk);
  StartQuillomby();
  return desk->run();
}
