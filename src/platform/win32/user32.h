// Stand-ins for the window calls the program makes, with their old names and argument order.
// A window handle wraps one desktop window and owns the region that was last given to it.
#pragma once

#include "platform/desktop/desktop.h"
#include "platform/win32/types.h"

namespace win32 {

// SetWindowRgn: the window's visible and clickable area becomes hRgn, which the window owns from
// then on (its previous region is freed); 0 removes the region. Returns 0 and leaves everything
// as it was for a dead window or region, or when the desktop refuses the shape.
int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw);

// SetWindowPos: with HWND_TOPMOST the window goes on top of the top-most band; SWP_NOMOVE and
// SWP_NOSIZE keep its place and size; SWP_SHOWWINDOW and SWP_HIDEWINDOW change its visibility.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);

// GetSystemMetrics: SM_CXSCREEN, SM_CYSCREEN (the usable screen), SM_CYCAPTION and
// SM_CYFULLSCREEN (usable height less one caption), in pixels; 0 for anything else.
int GetSystemMetrics(int nIndex);

// MoveWindow, ShowWindow and IsWindowVisible for the toolkit's Left/Top/Width/Height and Visible.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNOACTIVATE = 4;
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL IsWindowVisible(HWND hWnd);

// Not of the old platform: a handle for a desktop window, and its end (which frees the
// window's region).
HWND CreateWindowHandle(desktop::WindowId window);
void DestroyWindowHandle(HWND hWnd);
desktop::WindowId DesktopWindowOf(HWND hWnd);
// The region the window owns now (0 for none), for tests.
HRGN WindowRegion(HWND hWnd);

}  // namespace win32
