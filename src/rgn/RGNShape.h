// RGNShape: one record of the shape table, laid out exactly as a Win32 RGNDATA buffer
// with room for 38 rectangles. The start of a record, with the byte count dwSize + nRgnSize, is
// the region data that ExtCreateRegion takes; nothing converts it on the way.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/win32/types.h"

struct RGNShape {
  win32::RGNDATAHEADER rdh;  // dwSize 32, iType RDH_RECTANGLES, nCount, nRgnSize 16 * nCount, rcBound
  win32::RECT rects[38];     // banded order; the first nCount are used, the rest stay zero
};

// Two records are equal when all 640 bytes are: the header and every slot, used or spare.
constexpr bool operator==(const RGNShape& a, const RGNShape& b) {
  const auto& x = a.rdh;
  const auto& y = b.rdh;
  if (x.dwSize != y.dwSize || x.iType != y.iType || x.nCount != y.nCount || x.nRgnSize != y.nRgnSize ||
      !(x.rcBound == y.rcBound)) {
    return false;
  }
  for (std::size_t i = 0; i < std::size(a.rects); ++i) {
    if (!(a.rects[i] == b.rects[i])) return false;
  }
  return true;
}

// The record is copied and handed out as raw bytes, so its layout is fixed here: little-endian
// 32-bit fields one after another, no padding anywhere.
static_assert(std::is_trivially_copyable_v<RGNShape>);
static_assert(std::is_standard_layout_v<RGNShape>);
static_assert(sizeof(win32::RECT) == 16);
static_assert(offsetof(win32::RECT, left) == 0 && offsetof(win32::RECT, top) == 4);
static_assert(offsetof(win32::RECT, right) == 8 && offsetof(win32::RECT, bottom) == 12);
static_assert(sizeof(win32::RGNDATAHEADER) == 32);
static_assert(offsetof(win32::RGNDATAHEADER, dwSize) == 0);
static_assert(offsetof(win32::RGNDATAHEADER, iType) == 4);
static_assert(offsetof(win32::RGNDATAHEADER, nCount) == 8);
static_assert(offsetof(win32::RGNDATAHEADER, nRgnSize) == 12);
static_assert(offsetof(win32::RGNDATAHEADER, rcBound) == 16);
static_assert(offsetof(RGNShape, rdh) == 0);
static_assert(offsetof(RGNShape, rects) == 32);
static_assert(offsetof(RGNShape, rects) == offsetof(win32::RGNDATA, Buffer));
static_assert(sizeof(RGNShape) == 32 + 38 * 16 && sizeof(RGNShape) == 640);
