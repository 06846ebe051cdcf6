// Stand-ins for the graphics calls the program makes, with their old names and argument order.
// Regions are pixman regions in the handle table; a device context draws into a form's image.
#pragma once

#include <vector>

#include "platform/win32/types.h"

namespace win32 {

// ExtCreateRegion: a new region from a header and nCount RECTs. `nCount` is the number of bytes
// at `lpData` that may be read: nothing past it is touched. Returns 0 when the buffer is shorter
// than its header says, the header is zero or not RDH_RECTANGLES, or a rectangle is inverted.
// Only the identity transform (or none) is supported, which is all the program passes;
// any other transform gives 0.
HRGN ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData);

// CombineRgn: hrgnDst = hrgnSrc1 <mode> hrgnSrc2; the destination may be one of the sources.
// Returns NULLREGION, SIMPLEREGION, COMPLEXREGION, or RGN_ERROR for a dead handle.
int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);

// OffsetRgn: moves the region by whole pixels. Returns the region's kind, or RGN_ERROR.
int OffsetRgn(HRGN hrgn, int x, int y);

// SelectClipRgn: the device context's clip region becomes a copy of hrgn (the caller keeps
// hrgn); 0 removes the clip. Returns the kind of the new clip region, or RGN_ERROR.
int SelectClipRgn(HDC hdc, HRGN hrgn);

// CreateBrushIndirect: a brush; only BS_SOLID is supported, others give 0.
HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush);

// SelectObject: selects a brush into a device context and returns the brush selected before
// (every device context starts with a white stock brush, which DeleteObject leaves alone).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);

// FillRgn: fills the region (clipped by the device context's clip region) with the brush.
BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);

// DeleteObject: frees a region or brush. A region that a window owns, a brush selected into a
// device context, a stock object or a dead handle gives FALSE and is not freed.
BOOL DeleteObject(HGDIOBJ ho);

// Not of the old platform: the banded rectangles of a live region (empty for a dead handle),
// for the toolkit and for tests.
std::vector<RECT> RegionRectangles(HRGN hrgn);

}  // namespace win32
