// The console a program of the Windows subsystem may have been started from.
#pragma once

namespace host {

// Windows starts quillomby.exe (a program of the Windows subsystem) without standard output: where
// it was started from a console and its output goes nowhere else, its stdout and stderr are
// pointed at that console, so that what --help and the errors print is seen there. Elsewhere the
// program's output is already where it was started.
#ifdef _WIN32
void UseParentConsoleForOutput();
#else
inline void UseParentConsoleForOutput() {}
#endif

}  // namespace host
