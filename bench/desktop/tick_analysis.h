// Cuts a recorded game into its ticks and measures each: the program's timer wakes it every
// 50 ms, so its CPU time grows in bursts with quiet gaps between them, and a tick runs from the
// middle of one gap to the middle of the next. What the program sent, what the windows beneath
// were told to repaint and what the X server and the window manager spent in that time belong
// to the tick.
#pragma once

#include <vector>

#include "game_observer.h"
#include "request_recorder.h"
#include "shape_tracker.h"

namespace bench {

struct GameRecord {
  Clock::time_point shapes;  // when the trackers' shapes were read from the server
  Clock::time_point click;   // when the person was clicked
  Clock::time_point end;     // when the question was seen
  std::vector<CpuSample> samples;
  std::vector<Exposure> exposures;     // window 0 lies beneath the sky, 1 beneath the band
  std::vector<RecordedRequest> requests;
  int shapeMajor = 0;
};

struct TickSeries {
  std::vector<double> startMs;  // when each tick began, after the click
  std::vector<double> programMs, serverMs, windowManagerMs, wineserverMs;
  std::vector<double> requests, bytes;
  std::vector<double> exposedBeneathSky, exposedBeneathBand;
  std::vector<double> vacatedBySky, vacatedByBand;
  std::vector<bool> skyChanged, bandChanged;  // a window's shape changed in the tick
  int exposedOverTwiceVacated = 0;  // ticks that showed more beneath than twice what the shapes gave up
  bool shapesFollowed = true;
  bool recorded = true;  // the program's requests were recorded
  double seconds = 0;  // from the first measured tick to the end of the last
  int size() const { return static_cast<int>(programMs.size()); }
};

// The ticks from the first after the click to the one before the last: the last tick also
// opens the question, which is not a frame. `sky` and `band` hold the windows' shapes as they
// were before the click.
TickSeries AnalyseGame(const GameRecord& game, ShapeTracker& sky, ShapeTracker& band);

double Median(std::vector<double> values);
double Mean(const std::vector<double>& values);

}  // namespace bench
