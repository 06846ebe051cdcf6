/*
 * Picks a process's windows out of a candidate list and polls a caller's lister until the wanted
 * windows appear. The lister runs again on each try, so windows that open late are still found.
 */
#include "program_windows.h"

#include "x_observe.h"
#include "x_session.h"

namespace xtest {

std::vector<Window> WindowsOf(Display* d, const std::vector<Window>& candidates, pid_t pid) {
  std::vector<Window> found;
  for (const Window w : candidates)
    if (WindowPid(d, w) == pid && Viewable(d, w)) found.push_back(w);
  return found;
}

std::optional<RowWindows> WaitForRow(Display* d, const WindowLister& windows, std::chrono::milliseconds timeout) {
  RowWindows row;
  const bool shown = WaitFor(
      [&] {
        const auto ws = windows();
        // A third window, such as an open dialog, also keeps the wait going.
        if (ws.size() != 2 || !BoundingShape(d, ws[0]) || !BoundingShape(d, ws[1])) return false;
        const auto a = Geometry(d, ws[0]), b = Geometry(d, ws[1]);
        if (!a || !b) return false;
        // Heights 40 and 300 make the first window the band; equal heights make it the second.
        const bool firstIsBand = a->height < b->height;
        row = {firstIsBand ? ws[0] : ws[1], firstIsBand ? ws[1] : ws[0]};
        return true;
      },
      timeout);
  if (!shown) return std::nullopt;
  return row;
}

std::optional<Window> WaitForTitled(Display* d, const WindowLister& windows, const std::string& title,
                                    std::chrono::milliseconds timeout) {
  Window found = None;
  WaitFor(
      [&] {
        // With several matches the last one listed wins.
        for (const Window w : windows())
          if (WindowTitle(d, w) == title) found = w;
        return found != None;
      },
      timeout);
  if (found == None) return std::nullopt;
  return found;
}

}  // namespace xtest
