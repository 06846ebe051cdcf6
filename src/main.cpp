// The program's entry point: the command line, then the real desktop, the toolkit's run time on
// it, the startup form, and the event loop until the program ends.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "game/Quillomby.h"
#include "platform/desktop/native_desktop.h"
#include "platform/desktop/null_desktop.h"
#include "platform/forms/runtime.h"
#include "platform/host/console.h"
#include "platform/host/file.h"
#include "rgn/mod_RGN_Proc.h"
#include "ui/version.h"

namespace {

#ifdef _WIN32
// The Windows desktop takes no options of its own.
constexpr std::array<std::string_view, 0> kQtOptionsWithValue = {};
constexpr std::array<std::string_view, 0> kQtFlags = {};
#else
// Qt's own options, which it takes from the command line when the desktop is created: those
// followed by a value, then those without one. A session manager restarts the program with
// -session; each may also be written with two dashes, and a value after "=".
constexpr std::array<std::string_view, 15> kQtOptionsWithValue = {
    "style", "stylesheet", "qmljsdebugger", "platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "dialogs", "fontengine"};
constexpr std::array<std::string_view, 2> kQtFlags = {"widgetcount", "reverse"};
#endif

template <std::size_t N>
bool Listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (const std::string_view n : names)
    if (n == name) return true;
  return false;
}

// Where the settings file is, found as the program finds it, on a desktop that shows nothing:
// --help needs no display.
std::string SettingsFileLocation(const char* argv0) {
  std::string exe = host::ExecutablePath();
  if (exe.empty()) exe = argv0;
  desktop::NullDesktop desk({}, exe);
  forms::Runtime runtime(desk);
  // Shown in the host's own separators (the program joins its folder and name with '/').
  std::string path = mod_RGN_Proc::SettingsFilePath();
  std::replace(path.begin(), path.end(), '/', host::kPathSeparator);
  return path;
}

void PrintHelp(const char* argv0) {
  std::printf(
      "Usage: quillomby [OPTION]\n"
      "A row of little people along the bottom of the screen and washtubs that fall on them.\n"
      "Click one of the people to start; right-click one for the menu.\n"
      "\n"
      "  -h, --help     show this help and exit\n"
      "  -v, --version  show the version and exit\n"
      "\n"
#ifdef _WIN32
      "The choices are kept in quillomby.ini beside the program, or in %%APPDATA%%\\quillomby\\\n"
      "where the program's folder is not writable. Here that is:\n"
#else
      "Qt's own options (-display, -platform, -session, ...) are passed on to Qt.\n"
      "\n"
      "The choices are kept in quillomby.ini beside the program, or in\n"
      "$XDG_CONFIG_HOME/quillomby/ (~/.config/quillomby/) where the program's folder is not\n"
      "writable. Here that is:\n"
#endif
      "  %s\n",
      SettingsFileLocation(argv0).c_str());
}

enum class Parsed { Run, Exit, Misuse };

Parsed ParseCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      PrintHelp(argv[0]);
      return Parsed::Exit;
    }
    if (arg == "-v" || arg == "--version") {
      std::printf("quillomby %s\n", kQuillombyVersion);
      return Parsed::Exit;
    }
    std::string_view name = arg;
    if (name.starts_with("--")) name.remove_prefix(2);
    else if (name.starts_with("-")) name.remove_prefix(1);
    const std::size_t equals = name.find('=');
    const std::string_view bare = name.substr(0, equals);
    if (name != arg && Listed(kQtOptionsWithValue, bare)) {
      if (equals == std::string_view::npos) ++i;  // the value follows as the next argument
      continue;
    }
    if (name != arg && equals == std::string_view::npos && Listed(kQtFlags, bare)) continue;
    if (name != arg) std::fprintf(stderr, "quillomby: unknown option '%s' (see quillomby --help)\n", argv[i]);
    else std::fprintf(stderr, "quillomby: unexpected argument '%s' (see quillomby --help)\n", argv[i]);
    return Parsed::Misuse;
  }
  return Parsed::Run;
}

}  // namespace

int main(int argc, char** argv) {
  // On Windows every argument ends the program after a message, which is for the console it was
  // started from; without arguments it stays apart from that console, whose closing would end it.
  if (argc > 1) host::UseParentConsoleForOutput();
  switch (ParseCommandLine(argc, argv)) {
    case Parsed::Run: break;
    case Parsed::Exit: return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case Parsed::Misuse: return 2;
  }
  std::string problem;
  const auto desk = desktop::native::CreateDesktop(argc, argv, &problem);
  if (!desk) {
    std::fprintf(stderr, "quillomby: %s\n", problem.c_str());
    return 1;
  }
  forms::Runtime runtime(*desk);
  StartQuillomby();
  return desk->run();
}
