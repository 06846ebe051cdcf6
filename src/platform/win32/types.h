// The old platform's basic types and constants, as the program's calls use them.
// Written from the documented layouts: all little-endian, no padding.
#pragma once

#include <cstdint>

namespace win32 {

using BOOL = std::int32_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;

// 0x00BBGGRR: red in the low byte.
using COLORREF = std::uint32_t;
constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t GetGValue(COLORREF c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t GetBValue(COLORREF c) { return static_cast<std::uint8_t>(c >> 16); }

// Every object handle is a 32-bit number; 0 is "no object". The program stores handles as signed
// 32-bit numbers, so a handle with the top bit set is negative there.
using HANDLE = std::uint32_t;
using HGDIOBJ = HANDLE;
using HRGN = HANDLE;
using HBRUSH = HANDLE;
using HDC = HANDLE;
using HWND = HANDLE;

struct RECT {
  LONG left;
  LONG top;
  LONG right;   // exclusive
  LONG bottom;  // exclusive
  friend constexpr bool operator==(const RECT&, const RECT&) = default;
};
static_assert(sizeof(RECT) == 16);

constexpr DWORD RDH_RECTANGLES = 1;

struct RGNDATAHEADER {
  DWORD dwSize;    // size of this header: 32
  DWORD iType;     // RDH_RECTANGLES
  DWORD nCount;    // rectangles that follow
  DWORD nRgnSize;  // bytes of rectangle data (may be 0 on the old platform when unknown)
  RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);

// A header followed by nCount RECTs. Only ever read through a byte count, never past it.
struct RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
};

struct XFORM {
  float eM11, eM12, eM21, eM22, eDx, eDy;
};

constexpr UINT BS_SOLID = 0;
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  std::uintptr_t lbHatch;
};

// CombineRgn modes and results.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// SetWindowPos.
constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

// GetSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CYFULLSCREEN = 17;

// Raster operation of PaintPicture and BitBlt: copy the source.
constexpr DWORD SRCCOPY = 0x00CC0020;

}  // namespace win32
