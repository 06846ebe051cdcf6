// Finding a run of the program again through its windows: those of its process among the ones a
// lister gives (the window manager's clients, or the root's children), its row of two shaped
// windows, and a window by its title.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace xtest {

struct RowWindows {
  Window band = None;
  Window sky = None;
};

using WindowLister = std::function<std::vector<Window>()>;

// The windows among `candidates` that belong to the process and can be seen.
std::vector<Window> WindowsOf(Display*, const std::vector<Window>& candidates, pid_t);
// Waits until exactly two windows are shown, both shaped: the band (the lower one) and the sky.
std::optional<RowWindows> WaitForRow(Display*, const WindowLister& windows, std::chrono::milliseconds timeout);
// Waits for a window with this title.
std::optional<Window> WaitForTitled(Display*, const WindowLister& windows, const std::string& title,
                                    std::chrono::milliseconds timeout);

}  // namespace xtest
