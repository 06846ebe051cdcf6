// The benchmark's results: one column per game, printed as one Markdown table with the targets
// beside them, and every tick and request as CSV for a closer look.
#pragma once

#include <string>
#include <vector>

#include "tick_analysis.h"

namespace bench {

// A game of one kind.
struct GameKind {
  std::string title;
  bool hundred = false;  // the build whose largest count choice is a hundred people
  int fall = 0;          // 0 lined up, 1 random order
  int people = 0;        // the row wanted; the count's jitter may need a few starts
  bool windows = false;  // the Windows build, under Wine
};

struct Column {
  GameKind kind;
  bool ran = false;
  std::string missing;  // why it did not run
  int people = 0;
  std::vector<double> firstFrameMs;
  double wakeupsPerSecond = 0;
  long peakKb = 0;
  TickSeries ticks;
};

void PrintTable(const std::vector<Column>& columns);
// How the cells were measured, for below the table.
void PrintNotes(const std::vector<Column>& columns, const std::string& requestsBy);

void WriteTicksCsv(const std::vector<Column>& columns, const std::string& path);
// Appends the requests from the click to the question, with their time after the click.
void AppendRequestsCsv(const std::string& title, const GameRecord& game, const std::string& path);

}  // namespace bench
