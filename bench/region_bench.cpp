// The cost of building the windows' regions, as the game does every 50 ms, on a desktop that
// takes every call and keeps nothing: a whole frame through the region library's canvas
// routines (every sprite drawn onto its canvas one after another: its region built, moved and
// merged into the canvas's pending region, a tub's picture copied through its clip region; then
// both regions handed to their windows), the same platform calls without the toolkit and the
// program around them, and the union of a row of people alone, by the platform's walk and by
// pixman's init_rects.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/null_desktop.h"
#include "platform/forms/form.h"
#include "platform/forms/runtime.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/image.h"
#include "platform/win32/system.h"
#include "platform/win32/user32.h"
#include "rgn/mod_RGN_Proc.h"

namespace {

// A desktop of 1920 x 1080 pixels that shows nothing but reads every shape it is given, as a
// real desktop would, so that the work is not optimised away.
class NullDesktop final : public desktop::NullDesktop {
 public:
  NullDesktop() : desktop::NullDesktop({1920, 1080, 15, 15, 20}, "/bench/quillomby") {}
  bool setShape(desktop::WindowId, std::optional<std::span<const desktop::Rect>> bands) override {
    if (bands) rectangles += bands->size();
    return true;
  }
  std::uint64_t rectangles = 0;
};

class Canvas : public forms::Form {
 public:
  explicit Canvas(std::string name) : forms::Form(std::move(name), forms::FormStyle::Borderless) {}
};

// Where the tubs are in a frame: all in one row as at the start of a game, or spread over the
// sky as while they fall and bounce.
enum class Tubs { InARow, Spread };

// One frame of `people` people on the band and as many tubs in the sky, in twips as the game
// passes them (15 twips to the pixel).
void Frame(benchmark::State& state, Tubs tubs) {
  const int people = static_cast<int>(state.range(0));
  NullDesktop desk;
  forms::Runtime runtime(desk);
  Canvas band("Form1"), sky("Form2");
  mod_RGN_Proc::InitRGNCanvas(band, 0, 1920 * 15, 32 * 15);
  mod_RGN_Proc::InitRGNCanvas(sky, 1, -1, -1);
  // The row is centred as if each person took 30 pixels; a long row starts left of the screen.
  const double rowLeft = (1920.0 - people * 30.0) / 2 * 15;
  for (auto _ : state) {
    for (int i = 0; i < people; ++i) {
      const double x = rowLeft + i * 32 * 15;
      const double tubX = x + (tubs == Tubs::InARow ? 0 : i % 7 * 15);
      const double tubY = tubs == Tubs::InARow ? 300.0 : (i * 577 % 1000) * 15.0;
      mod_RGN_Proc::DrawRGNSprite(14, sky, double{tubX}, double{tubY}, std::nullopt);
      mod_RGN_Proc::DrawRGNSprite(i % 13, band, double{x}, 0.0, std::nullopt);
    }
    mod_RGN_Proc::SetRGNWindow(band);
    mod_RGN_Proc::SetRGNWindow(sky);
  }
  benchmark::DoNotOptimize(desk.rectangles);
  state.counters["rects/frame"] = static_cast<double>(desk.rectangles) / static_cast<double>(state.iterations());
}

void BM_RegionFrameTubsInARow(benchmark::State& state) { Frame(state, Tubs::InARow); }
void BM_RegionFrameTubsSpread(benchmark::State& state) { Frame(state, Tubs::Spread); }

BENCHMARK(BM_RegionFrameTubsInARow)->Arg(26)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionFrameTubsSpread)->Arg(26)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The union alone: `people` shapes of the shape table side by side, merged as the canvas merges
// them and handed to a window, without the toolkit around it.
void BM_RegionUnion(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  NullDesktop desk;
  win32::System system(desk);
  mod_RGN_Proc::LoadRGNData();
  const win32::HWND window = win32::CreateWindowHandle(desk.createWindow(desktop::WindowKind::Sprite));
  for (auto _ : state) {
    win32::HRGN pending = 0;
    for (int i = 0; i < people; ++i) {
      const RGNShape& record = mod_RGN_Proc::ShapeTable[i % 5 == 2 ? 1 + i % 12 : 0];
      const win32::HRGN r = win32::ExtCreateRegion(nullptr, record.rdh.dwSize + record.rdh.nRgnSize,
                                                   reinterpret_cast<const win32::RGNDATA*>(&record));
      win32::OffsetRgn(r, i * 32, 0);
      if (pending != 0) {
        win32::CombineRgn(r, pending, r, win32::RGN_OR);
        win32::DeleteObject(pending);
      }
      pending = r;
    }
    win32::SetWindowRgn(window, pending, 1);
  }
  state.counters["rects/frame"] = static_cast<double>(desk.rectangles) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RegionUnion)->Arg(26)->Arg(100)->Unit(benchmark::kMicrosecond);

// The same union by pixman's init_rects, for comparison with the platform's walk: one region made
// of the rectangles of the same shapes at the same places at once, which ExtCreateRegion hands to
// pixman_region32_init_rects to sort and band. ExtCreateRegion remembers the shapes it made lately,
// so the row stands one pixel lower in each of more frames than it remembers, and every call bands
// anew. Besides init_rects it copies the rectangles once more and remembers the shape; the region
// goes to a window, as BM_RegionUnion's does.
void BM_RegionUnionInitRects(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  constexpr int kRowPlaces = 64;  // more than the shapes ExtCreateRegion remembers
  NullDesktop desk;
  win32::System system(desk);
  mod_RGN_Proc::LoadRGNData();
  const win32::HWND window = win32::CreateWindowHandle(desk.createWindow(desktop::WindowKind::Sprite));
  std::vector<win32::RECT> rects;
  std::vector<unsigned char> data;
  int frame = 0;
  for (auto _ : state) {
    const int down = frame++ % kRowPlaces;
    rects.clear();
    for (int i = 0; i < people; ++i) {
      const RGNShape& record = mod_RGN_Proc::ShapeTable[i % 5 == 2 ? 1 + i % 12 : 0];
      for (std::uint32_t k = 0; k < record.rdh.nCount; ++k) {
        const win32::RECT& r = record.rects[k];
        rects.push_back({r.left + i * 32, r.top + down, r.right + i * 32, r.bottom + down});
      }
    }
    const auto count = static_cast<win32::DWORD>(rects.size());
    const win32::RGNDATAHEADER header{sizeof(win32::RGNDATAHEADER), win32::RDH_RECTANGLES, count,
                                      count * static_cast<win32::DWORD>(sizeof(win32::RECT)),
                                      {0, down, people * 32, 32 + down}};
    data.resize(sizeof header + rects.size() * sizeof(win32::RECT));
    std::memcpy(data.data(), &header, sizeof header);
    std::memcpy(data.data() + sizeof header, rects.data(), rects.size() * sizeof(win32::RECT));
    const win32::HRGN united = win32::ExtCreateRegion(nullptr, static_cast<win32::DWORD>(data.size()),
                                                      reinterpret_cast<const win32::RGNDATA*>(data.data()));
    if (united == 0) {
      state.SkipWithError("ExtCreateRegion made no region");
      break;
    }
    win32::SetWindowRgn(window, united, 1);
  }
  state.counters["rects/frame"] = static_cast<double>(desk.rectangles) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RegionUnionInitRects)->Arg(26)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The platform calls of one frame without the toolkit and the program around them: for each of
// `people` slots a tub (its region merged into the sky's, its picture copied through its clip)
// and a person merged into the band's, the sky cleared first and both regions handed over last.
void BM_RegionCalls(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  NullDesktop desk;
  win32::System system(desk);
  mod_RGN_Proc::LoadRGNData();
  const win32::HWND band = win32::CreateWindowHandle(desk.createWindow(desktop::WindowKind::Sprite));
  const win32::HWND sky = win32::CreateWindowHandle(desk.createWindow(desktop::WindowKind::Sprite));
  const win32::HDC image = win32::CreateImageDC(1920, 1080);
  const win32::Bitmap tub{32, 6, std::vector<std::uint32_t>(32 * 6, 0x00C08040u)};
  const auto make = [](int shape, int x, int y) {
    const RGNShape& record = mod_RGN_Proc::ShapeTable[shape];
    const win32::HRGN r = win32::ExtCreateRegion(nullptr, record.rdh.dwSize + record.rdh.nRgnSize,
                                                 reinterpret_cast<const win32::RGNDATA*>(&record));
    win32::OffsetRgn(r, x, y);
    return r;
  };
  const auto add = [](win32::HRGN pending, win32::HRGN r) {
    if (pending != 0) {
      win32::CombineRgn(r, pending, r, win32::RGN_OR);
      win32::DeleteObject(pending);
    }
    return r;
  };
  for (auto _ : state) {
    win32::HRGN bandRegion = 0, skyRegion = 0;
    win32::ClearImage(image, win32::RGB(255, 255, 255));
    for (int i = 0; i < people; ++i) {
      const int x = i * 32, y = i * 2357 % 1000;
      skyRegion = add(skyRegion, make(14, x, y));
      const win32::HRGN clip = make(14, x, y);
      win32::SelectClipRgn(image, clip);
      win32::DrawBitmap(image, tub, x, y);
      win32::SelectClipRgn(image, 0);
      win32::DeleteObject(clip);
      bandRegion = add(bandRegion, make(i % 5 == 2 ? 1 + i % 12 : 0, x, 0));
    }
    win32::SetWindowRgn(band, bandRegion, 1);
    win32::SetWindowRgn(sky, skyRegion, 1);
  }
  state.counters["rects/frame"] = static_cast<double>(desk.rectangles) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RegionCalls)->Arg(26)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
