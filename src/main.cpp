// The program's entry point: the real desktop, the toolkit's run time on it, the startup form,
// and the event loop until the program ends.
#include <cstdio>
#include <string>

#include "game/Quillomby.h"
#include "platform/desktop/qt/qt_desktop.h"
#include "platform/forms/runtime.h"

int main(int argc, char** argv) {
  std::string problem;
  const auto desk = desktop::qt::CreateDesktop(argc, argv, &problem);
  if (!desk) {
    std::fprintf(stderr, "quillomby: %s\n", problem.c_str());
    return 1;
  }
  forms::Runtime runtime(*desk);
  StartQuillomby();
  return desk->run();
}
