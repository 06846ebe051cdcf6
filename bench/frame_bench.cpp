// Cost of the game's drawing on the headless desktop: one frame of people and tubs on a
// 1920 x 1080 screen, and one whole set-up of the band and sky windows by Form1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/Form1.h"
#include "game/Form2.h"
#include "game/Quillomby.h"
#include "platform/desktop/headless/headless_desktop.h"
#include "platform/forms/form.h"
#include "platform/forms/numbers.h"
#include "platform/forms/runtime.h"
#include "rgn/mod_RGN_UserFunction.h"

namespace {

using desktop::headless::HeadlessDesktop;
using namespace mod_RGN_UserFunction;

constexpr desktop::Screen kScreen{1920, 1080, 15, 15, 20};

// The two canvases of a frame, loaded as the game's windows are, so that the hand-over's
// message processing also shows their changed images.
template <int N>
class BenchCanvas : public forms::Form {
 public:
  BenchCanvas() : forms::Form(N == 0 ? "Band" : "Sky", forms::FormStyle::Borderless) {}
};
forms::FormInstance<BenchCanvas<0>> Band;
forms::FormInstance<BenchCanvas<1>> Sky;

// The headless desktop keeps every changed part a window was given (and, unless told not to,
// every shape); a benchmark forgets them after each round so that the record does not grow
// without end.
void ForgetRecords(HeadlessDesktop& desk, const forms::Form& form) {
  auto& record = desk.window(form.window());
  record.shapes.clear();
  record.changedParts.clear();
}

// One frame as the tick draws it: every person on the band (mode 0) 32 pixels apart, every
// tub on the sky (mode 1) above its person at its own height, then both hand-overs.
void BM_Frame(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  HeadlessDesktop desk(kScreen);
  desk.keepShapeHistory(false);
  forms::Runtime runtime(desk);
  Band->BackColor = win32::RGB(40, 40, 40);
  InitRGNCanvas(*Band, 0, forms::Screen.Width(), PixelToTwipsY(32));
  InitRGNCanvas(*Sky, 1, -1, -1);

  const std::int32_t rowLeft = forms::IntDiv(forms::Screen.Width() - people * PixelToTwipsX(30.0), 2);
  const std::int32_t bandTop = ScreenHeightTwips() - PixelToTwipsY(32);
  std::vector<std::int32_t> fallen(static_cast<std::size_t>(people));
  for (int i = 0; i < people; ++i) fallen[static_cast<std::size_t>(i)] = (i * 2357) % bandTop;

  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < people; ++i) {
      std::int32_t x = rowLeft + i * PixelToTwipsX(32);
      double y = 0;
      DrawRGNSprite(i % 5 == 2 ? 1 + (frame + i) % 12 : 0, *Band, x, y);
      std::int32_t tubX = x;
      std::int32_t tubY = (fallen[static_cast<std::size_t>(i)] + frame * 113) % bandTop - PixelToTwipsY(6);
      DrawRGNSprite(14, *Sky, tubX, tubY);
    }
    SetRGNWindow(*Band);
    SetRGNWindow(*Sky);
    ForgetRecords(desk, *Band);
    ForgetRecords(desk, *Sky);
    ++frame;
  }
  state.SetItemsProcessed(state.iterations() * 2 * people);
  state.counters["sprites"] = 2.0 * people;
}
BENCHMARK(BM_Frame)->Arg(26)->Arg(100)->Unit(benchmark::kMicrosecond);

// Form1's set-up of a game with the count choice 3 (about twenty-five people), after the
// program has started once on a headless desktop.
void BM_SetupGame(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillomby-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path folder = pattern;
  std::ofstream(folder / "quillomby.ini", std::ios::binary) << "[DATA]\r\nCOUNT=3\r\n";
  {
    HeadlessDesktop desk(kScreen, (folder / "quillomby").string());
    desk.keepShapeHistory(false);
    forms::Runtime runtime(desk);
    try {
      StartQuillomby();
      for (auto _ : state) {
        Form1->SetupGame();
        ForgetRecords(desk, *Form1);
        ForgetRecords(desk, *Form2);
      }
      state.counters["people"] = Form1->PeopleCount;
    } catch (const desktop::headless::ProgramEnded&) {
      state.SkipWithError("the program ended");
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SetupGame)->Unit(benchmark::kMicrosecond);

}  // namespace
