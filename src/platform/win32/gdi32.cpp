// The graphics calls over the handle table: regions are pixman regions, brushes a colour, and a
// device context draws into its form's image (device_context.cpp does the pixel work).
#include "platform/win32/gdi32.h"

#include <cstring>

#include "platform/win32/objects.h"

namespace win32 {

namespace {

bool IsIdentity(const XFORM& x) {
  return x.eM11 == 1.0f && x.eM12 == 0.0f && x.eM21 == 0.0f && x.eM22 == 1.0f && x.eDx == 0.0f && x.eDy == 0.0f;
}

// A region that a call may change: alive, and not given to a window (the window's shape was
// computed from it, so changing it would leave the window out of step).
RegionObject* WritableRegion(ObjectTable& table, HRGN h) {
  RegionObject* region = table.peek<RegionObject>(h);
  return region != nullptr && region->owner == 0 ? region : nullptr;
}

// What DeleteObject may free: a region no window owns, a brush no device context has selected.
struct Deletable {
  bool operator()(const RegionObject& region) const { return region.owner == 0; }
  bool operator()(const BrushObject& brush) const { return brush.selections == 0; }
  bool operator()(const auto&) const { return false; }
};

}  // namespace

// ExtCreateRegion
//   Takes: a transform (null or identity only), the byte count that may be read at lpData, and
//   an RGNDATA buffer: a header followed by rdh.nCount RECTs starting rdh.dwSize bytes in.
//   Returns: a new region handle, or 0.
//   Old behaviour copied: the header's nRgnSize and rcBound are not trusted (the bounds are
//   computed); a buffer shorter than dwSize + 16 * nCount, a header smaller than 32 bytes or not
//   of RDH_RECTANGLES, and an inverted rectangle all fail; empty rectangles are skipped; the
//   rectangles need not be banded.
HRGN ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData) {
  ObjectTable& table = Objects();
  // Deliberate change: the old platform would apply any transform; the program passes only the identity.
  if (lpx != nullptr && !IsIdentity(*lpx)) return 0;
  if (lpData == nullptr || nCount < sizeof(RGNDATAHEADER)) return 0;

  // Everything is read through memcpy inside the first nCount bytes, never through the struct.
  const auto* bytes = reinterpret_cast<const unsigned char*>(lpData);
  RGNDATAHEADER header;
  std::memcpy(&header, bytes, sizeof header);
  if (header.dwSize < sizeof(RGNDATAHEADER) || header.dwSize > nCount) return 0;
  if (header.iType != RDH_RECTANGLES) return 0;
  const std::uint64_t room = nCount - header.dwSize;
  if (static_cast<std::uint64_t>(header.nCount) * sizeof(RECT) > room) return 0;  // no overflow in 64 bits

  // The rectangles follow the header's own size. A shape is read and banded (by pixman's
  // init_rects, which sorts and merges what it is given) once, and shared by every region
  // made of the same rectangles.
  const std::span<const unsigned char> rects(bytes + header.dwSize, std::size_t{header.nCount} * sizeof(RECT));
  std::shared_ptr<const FrozenRegion> shape = table.knownShape(rects);
  if (!shape) {
    std::vector<pixman_box32_t>& boxes = table.boxScratch;
    boxes.clear();
    for (std::size_t at = 0; at < rects.size(); at += sizeof(RECT)) {
      RECT r;
      std::memcpy(&r, rects.data() + at, sizeof r);
      if (r.right < r.left || r.bottom < r.top) return 0;
      if (r.right == r.left || r.bottom == r.top) continue;  // empty: covers nothing
      boxes.push_back({r.left, r.top, r.right, r.bottom});
    }
    shape = table.makeShape(rects, boxes);
    if (!shape) return 0;
  }
  return table.add<RegionObject>(std::move(shape)).first;
}

// CombineRgn
//   Takes: a destination region, two source regions (the second unused by RGN_COPY) and a mode:
//   RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF (first less second) or RGN_COPY.
//   Returns: the kind of the result (NULLREGION, SIMPLEREGION, COMPLEXREGION), or RGN_ERROR.
//   Old behaviour copied: the destination may be one of the sources; on an error the
//   destination is left as it was.
int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  ObjectTable& table = Objects();
  if (iMode < RGN_AND || iMode > RGN_COPY) return RGN_ERROR;
  RegionObject* dst = WritableRegion(table, hrgnDst);
  RegionObject* src1 = table.peek<RegionObject>(hrgnSrc1);
  RegionObject* src2 = iMode == RGN_COPY ? src1 : table.peek<RegionObject>(hrgnSrc2);
  if (dst == nullptr || src1 == nullptr || src2 == nullptr) {
    table.noteBadUse();
    return RGN_ERROR;
  }
  // A union is only noted here and worked out when it is needed; its kind is told cheaply.
  if (iMode == RGN_OR && dst->uniteLater(*src1, *src2)) return dst->kind();
  const pixman_region32_t* a = src1->value().get();
  const pixman_region32_t* b = src2->value().get();
  pixman_region32_t* d = dst->overwrite(src1->regular() && src2->regular()).get();
  bool ok = true;
  switch (iMode) {
    case RGN_AND: ok = pixman_region32_intersect(d, a, b); break;
    case RGN_OR: ok = pixman_region32_union(d, a, b); break;
    case RGN_DIFF: ok = pixman_region32_subtract(d, a, b); break;
    case RGN_COPY: ok = pixman_region32_copy(d, a); break;
    case RGN_XOR: {  // pixman has no XOR: (a - b) | (b - a), built aside so d may be a or b
      Region aOnly, bOnly;
      ok = pixman_region32_subtract(aOnly.get(), a, b) && pixman_region32_subtract(bOnly.get(), b, a) &&
           pixman_region32_union(d, aOnly.get(), bOnly.get());
      break;
    }
  }
  return ok ? dst->kind() : RGN_ERROR;
}

// OffsetRgn
//   Takes: a region and a distance in pixels. Returns: the region's kind, or RGN_ERROR.
//   Old behaviour copied: coordinates that would leave the 32-bit range are cut at its ends.
int OffsetRgn(HRGN hrgn, int x, int y) {
  ObjectTable& table = Objects();
  RegionObject* region = WritableRegion(table, hrgn);
  if (region == nullptr) {
    table.noteBadUse();
    return RGN_ERROR;
  }
  region->offset(x, y);
  return region->kind();
}

// SelectClipRgn
//   Takes: a device context and a region, or 0 to remove the clip region.
//   Returns: the kind of the new clip region (SIMPLEREGION for none: the whole image), or
//   RGN_ERROR, leaving the clip as it was.
//   Old behaviour copied: the device context keeps a copy; the caller's region stays the caller's.
int SelectClipRgn(HDC hdc, HRGN hrgn) {
  ObjectTable& table = Objects();
  DeviceContextObject* dc = table.find<DeviceContextObject>(hdc);
  if (dc == nullptr) return RGN_ERROR;
  if (hrgn == 0) {
    dc->hasClip = false;
    return SIMPLEREGION;
  }
  RegionObject* region = table.find<RegionObject>(hrgn);
  if (region == nullptr) return RGN_ERROR;
  if (!region->copyTo(dc->clip)) return RGN_ERROR;
  dc->hasClip = true;
  return dc->clip.kind();
}

// CreateBrushIndirect
//   Takes: a LOGBRUSH. Returns: a new brush, or 0.
//   Deliberate change: only BS_SOLID is made (lbHatch unused); the program asks for no other style.
HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush) {
  ObjectTable& table = Objects();
  if (plbrush == nullptr || plbrush->lbStyle != BS_SOLID) return 0;
  return table.add<BrushObject>(BrushObject{plbrush->lbColor, 0}).first;
}

// SelectObject
//   Takes: a device context and a brush. Returns: the brush selected before, or 0 when either
//   handle is dead or h is not a brush (nothing changes then).
//   Old behaviour copied: every device context starts with the white stock brush.
//   Deliberate change: regions are selected with SelectClipRgn only; the program does no other.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  ObjectTable& table = Objects();
  DeviceContextObject* dc = table.find<DeviceContextObject>(hdc);
  if (dc == nullptr) return 0;
  BrushObject* brush = table.find<BrushObject>(h);
  if (brush == nullptr) return 0;
  const HBRUSH previous = dc->brush;
  if (BrushObject* old = table.peek<BrushObject>(previous)) --old->selections;
  ++brush->selections;
  dc->brush = h;
  return previous;
}

// FillRgn
//   Takes: a device context, a region in its pixels and a brush (selected or not).
//   Returns: TRUE, or FALSE for a dead handle.
//   Old behaviour copied: the fill keeps inside the clip region of the device context.
BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
  ObjectTable& table = Objects();
  DeviceContextObject* dc = table.find<DeviceContextObject>(hdc);
  if (dc == nullptr) return 0;
  RegionObject* region = table.find<RegionObject>(hrgn);
  if (region == nullptr) return 0;
  BrushObject* brush = table.find<BrushObject>(hbr);
  if (brush == nullptr) return 0;
  dc->fillRegion(region->value(), PixelOf(brush->colour));
  return 1;
}

// DeleteObject
//   Takes: a region or a brush. Returns: TRUE when it was freed.
//   Old behaviour copied: a region that a window owns and a brush selected into a device context
//   stay alive and give FALSE (counted as a bad handle use, like a dead or wrong handle); the
//   stock brush gives FALSE and is left alone, which is harmless, so it is not counted.
BOOL DeleteObject(HGDIOBJ ho) {
  ObjectTable& table = Objects();
  if (ho == table.stockBrush()) return 0;
  if (!table.removeIf(ho, Deletable{})) {
    table.noteBadUse();
    return 0;
  }
  return 1;
}

// RegionRectangles (not of the old platform)
//   Takes: a region. Returns: its banded rectangles, sorted by top then left; empty for a dead
//   handle, which is not counted as a bad use (tests ask it of deleted handles on purpose).
std::vector<RECT> RegionRectangles(HRGN hrgn) {
  RegionObject* region = Objects().peek<RegionObject>(hrgn);
  std::vector<RECT> out;
  if (region == nullptr) return out;
  const std::span<const pixman_box32_t> boxes = region->rectangles();
  out.reserve(boxes.size());
  for (const pixman_box32_t& b : boxes) out.push_back({b.x1, b.y1, b.x2, b.y2});
  return out;
}

}  // namespace win32
