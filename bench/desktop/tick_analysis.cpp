#include "tick_analysis.h"

#include <X11/Xproto.h>

#include <algorithm>
#include <numeric>
#include <optional>

namespace bench {

namespace {

using std::chrono::milliseconds;

// A burst of the program's CPU time after a gap at least this long starts a tick, unless the
// last tick started less than kMinTickDistance before: the program may wake again within a
// tick for the events its own requests caused.
constexpr auto kMinGap = milliseconds(8);
constexpr auto kMinTickDistance = milliseconds(30);
// The click's own handling comes before the timer's first tick.
constexpr auto kFirstTickAfterClick = milliseconds(20);
// A running thread's CPU time shows in /proc only at the scheduler's next tick or when it
// sleeps, so a burst may show a few milliseconds after it began: the tick that opened the
// question may seem to start a little after the question's first request.
constexpr auto kShowingLate = milliseconds(15);

struct Boundary {
  std::size_t sample = 0;
  Clock::time_point at;
};

// The start of every tick, each put in the middle of the quiet gap before it, up to the tick
// in which the program opened its first window after the click (the question), or the end.
std::vector<Boundary> TickBoundaries(const GameRecord& game) {
  Clock::time_point last = game.end;
  for (const auto& r : game.requests)
    if (r.at > game.click && r.major == X_CreateWindow) {
      last = r.at;
      break;
    }
  const auto& s = game.samples;
  std::vector<Boundary> boundaries;
  Clock::time_point activeUntil = game.click;
  std::optional<Clock::time_point> lastStart;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i].program <= s[i - 1].program) continue;
    const Clock::time_point before = s[i - 1].at;  // the last sample that saw the program quiet
    if (before >= last + kShowingLate) break;
    if (before >= game.click + kFirstTickAfterClick && before - activeUntil >= kMinGap &&
        (!lastStart || before - *lastStart >= kMinTickDistance)) {
      const Clock::time_point middle = activeUntil + (before - activeUntil) / 2;
      const auto it = std::lower_bound(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(i), middle,
                                       [](const CpuSample& a, Clock::time_point t) { return a.at < t; });
      const auto index = static_cast<std::size_t>(it - s.begin());
      boundaries.push_back({index, s[index].at});
      lastStart = before;
    }
    activeUntil = s[i].at;
  }
  return boundaries;
}

double Ms(std::uint64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

}  // namespace

TickSeries AnalyseGame(const GameRecord& game, ShapeTracker& sky, ShapeTracker& band) {
  TickSeries series;
  const std::vector<Boundary> b = TickBoundaries(game);
  if (b.size() < 2) return series;

  std::size_t request = 0, exposure = 0;
  while (request < game.requests.size() && game.requests[request].at < game.shapes) ++request;
  // Requests before the first tick bring the shapes up to date; they are no tick's.
  const auto applyUntil = [&](Clock::time_point t, double* count, double* bytes) {
    for (; request < game.requests.size() && game.requests[request].at < t; ++request) {
      const RecordedRequest& r = game.requests[request];
      if (count != nullptr) {
        *count += 1;
        *bytes += r.bytes;
      }
      if (r.major == game.shapeMajor && !r.body.empty()) {
        sky.apply(r.body);
        band.apply(r.body);
      }
    }
  };
  applyUntil(b[0].at, nullptr, nullptr);
  sky.takeVacated();
  band.takeVacated();
  sky.takeChanged();
  band.takeChanged();
  while (exposure < game.exposures.size() && game.exposures[exposure].at < b[0].at) ++exposure;

  // The last boundary starts the tick that opened the question: the ticks end there.
  for (std::size_t k = 0; k + 1 < b.size(); ++k) {
    const CpuSample& from = game.samples[b[k].sample];
    const CpuSample& to = game.samples[b[k + 1].sample];
    series.startMs.push_back(std::chrono::duration<double, std::milli>(b[k].at - game.click).count());
    series.programMs.push_back(Ms(to.program - from.program));
    series.serverMs.push_back(Ms(to.server - from.server));
    series.windowManagerMs.push_back(Ms(to.windowManager - from.windowManager));
    series.wineserverMs.push_back(Ms(to.wineserver - from.wineserver));

    double count = 0, bytes = 0;
    applyUntil(b[k + 1].at, &count, &bytes);
    series.requests.push_back(count);
    series.bytes.push_back(bytes);

    double exposed[2] = {0, 0};
    for (; exposure < game.exposures.size() && game.exposures[exposure].at < b[k + 1].at; ++exposure)
      exposed[game.exposures[exposure].window == 0 ? 0 : 1] += static_cast<double>(game.exposures[exposure].pixels);
    series.exposedBeneathSky.push_back(exposed[0]);
    series.exposedBeneathBand.push_back(exposed[1]);

    const double vacatedSky = static_cast<double>(sky.takeVacated());
    const double vacatedBand = static_cast<double>(band.takeVacated());
    series.vacatedBySky.push_back(vacatedSky);
    series.vacatedByBand.push_back(vacatedBand);
    series.skyChanged.push_back(sky.takeChanged());
    series.bandChanged.push_back(band.takeChanged());
    if (exposed[0] + exposed[1] > 2 * (vacatedSky + vacatedBand)) ++series.exposedOverTwiceVacated;
  }
  series.shapesFollowed = sky.followed() && band.followed();
  series.seconds = std::chrono::duration<double>(b.back().at - b.front().at).count();
  return series;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Mean(const std::vector<double>& values) {
  if (values.empty()) return 0;
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace bench
