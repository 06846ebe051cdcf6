// settings_writer <folder> [writes]: writes the settings menu's choices in an endless loop (or that
// many times, then ends), as the menu does, through the program's own WriteIniString, with the
// settings file of a program that lives in <folder>. Every write changes one key (COUNT, FALL and
// COLOR in turn, each to its next value), so that every write replaces the file. It writes one byte
// to standard output before the first write, so that a test can kill it at a moment of its
// choosing once it is writing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/desktop/headless/headless_desktop.h"
#include "platform/forms/runtime.h"
#include "rgn/mod_RGN_UserFunction.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: settings_writer <folder> [writes]\n");
    return 2;
  }
  const unsigned long writes = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;  // 0: no end
  desktop::headless::HeadlessDesktop desk({800, 600, 15, 15, 20}, std::string(argv[1]) + "/quillomby");
  forms::Runtime runtime(desk);

  struct Choice {
    const char* key;
    int items;
    int value;
  };
  Choice choices[] = {{"COUNT", 4, 1}, {"FALL", 2, 0}, {"COLOR", 3, 0}};
  if (::write(STDOUT_FILENO, "w", 1) != 1) return 1;
  for (unsigned long k = 0; writes == 0 || k < writes; ++k) {
    Choice& c = choices[k % 3];
    c.value = (c.value + 1) % c.items;
    mod_RGN_UserFunction::WriteIniString("DATA", c.key, std::to_string(c.value));
  }
  return 0;
}
