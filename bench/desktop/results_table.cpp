/*
 * Turns the measured columns into a Markdown table, the notes beneath it, and two CSV files. The
 * table has one row per quantity and one column per game; PrintTable() passes each row a small
 * function that makes the text of one cell. Request counts and vacated pixels show as "not
 * counted" or "unknown" when they were not recorded, so they cannot be mistaken for zeros. The
 * ticks go to their file in one go at the end, the requests game by game.
 */
#include "results_table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace bench {

namespace {

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Whole numbers with thousands separated: 1,912,320.
std::string Whole(double v) {
  // Rounded first, then commas go in from the right: 1912320 gets one at index 4 and one at index
  // 1. The sign is added last, so the commas are counted over digits alone.
  const long n = std::lround(v);
  std::string digits = std::to_string(std::labs(n));
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return (n < 0 ? "-" : "") + digits;
}

// decimals < 0: whole numbers.
std::string MedianMean(const std::vector<double>& values, int decimals) {
  // One format for both numbers, so the values 1, 2 and 6 with one decimal show as "2.0 (3.0)".
  const auto show = [&](double v) { return decimals < 0 ? Whole(v) : Fixed(v, decimals); };
  return show(Median(values)) + " (" + show(Mean(values)) + ")";
}

std::string Recorded(const Column& c, const std::vector<double>& v, int decimals) {
  return c.ticks.recorded ? MedianMean(v, decimals) : std::string("not counted");
}

// The median of the ticks that `pick` chooses, and how many there were.
template <class Pick>
std::string MedianOf(const Column& c, const std::vector<double>& values, Pick pick) {
  if (!c.ticks.recorded) return "not counted";
  // `pick` gets the tick's index, not its value, so it can look into the other series of the same
  // game.
  std::vector<double> chosen;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (pick(i)) chosen.push_back(values[i]);
  return Fixed(Median(chosen), 3) + " (" + std::to_string(chosen.size()) + " ticks)";
}

// Vacated pixels are known while every shape request was seen and could be followed.
bool VacatedKnown(const Column& c) { return c.ticks.recorded && c.ticks.shapesFollowed; }

std::string Vacated(const Column& c, const std::vector<double>& v) {
  return VacatedKnown(c) ? MedianMean(v, -1) : std::string("unknown");
}

}  // namespace

// Columns that did not run keep their place with n/a, so each row has as many cells as the header.
void PrintTable(const std::vector<Column>& columns) {
  std::string header = "| |", rule = "|---|";
  for (const auto& c : columns) {
    header += " " + c.kind.title + " |";
    rule += "---|";
  }
  std::printf("%s target |\n%s---|\n", header.c_str(), rule.c_str());

  using Cell = std::string (*)(const Column&);
  // Prints one row. `perTick` says that the value comes from the ticks: for a game without ticks
  // the cell is then not called and the table says "no ticks". Rows about the start, the wait or
  // the memory pass false and are shown even so. A Cell is a plain function pointer, so the
  // lambdas passed in cannot capture anything.
  const auto row = [&](const char* name, Cell cell, const char* target, bool perTick = true) {
    std::string line = std::string("| ") + name + " |";
    for (const auto& c : columns) {
      if (!c.ran)
        line += " n/a |";
      else if (perTick && c.ticks.size() == 0)
        line += " no ticks |";
      else
        line += " " + cell(c) + " |";
    }
    std::printf("%s %s |\n", line.c_str(), target);
  };

  row("people in the row", [](const Column& c) { return std::to_string(c.people); }, "26 / 100", false);
  row("ticks measured (seconds)",
      [](const Column& c) { return std::to_string(c.ticks.size()) + " (" + Fixed(c.ticks.seconds, 1) + " s)"; }, "");
  row("program CPU per tick, ms", [](const Column& c) { return MedianMean(c.ticks.programMs, 3); }, "≤ 0.3 / ≤ 0.8");
  row("X server CPU per tick, ms", [](const Column& c) { return MedianMean(c.ticks.serverMs, 3); }, "≤ 0.6 / ≤ 4");
  row("X server CPU in ticks that change only the sky's shape, ms",
      [](const Column& c) {
        const TickSeries& t = c.ticks;
        // Ticks that change both shapes belong to the band's row below, so no tick counts in both
        // rows.
        return MedianOf(c, t.serverMs, [&t](std::size_t i) { return t.skyChanged[i] && !t.bandChanged[i]; });
      },
      "");
  row("X server CPU in ticks that change the band's shape, ms",
      [](const Column& c) {
        const TickSeries& t = c.ticks;
        return MedianOf(c, t.serverMs, [&t](std::size_t i) { return t.bandChanged[i]; });
      },
      "");
  row("openbox CPU per tick, ms", [](const Column& c) { return MedianMean(c.ticks.windowManagerMs, 3); }, "");
  // A game without Wine gets a dash, as its samples hold 0 for a wineserver that does not exist.
  row("wineserver CPU per tick, ms",
      [](const Column& c) { return c.kind.windows ? MedianMean(c.ticks.wineserverMs, 3) : std::string("–"); }, "");
  row("X requests per tick", [](const Column& c) { return Recorded(c, c.ticks.requests, 1); }, "");
  row("bytes sent per tick", [](const Column& c) { return Recorded(c, c.ticks.bytes, -1); }, "");
  row("pixels exposed beneath the sky per tick",
      [](const Column& c) { return MedianMean(c.ticks.exposedBeneathSky, -1); }, "≤ 2 × vacated");
  row("pixels exposed beneath the band per tick",
      [](const Column& c) { return MedianMean(c.ticks.exposedBeneathBand, -1); }, "≤ 2 × vacated");
  row("pixels the sky's shape vacated per tick", [](const Column& c) { return Vacated(c, c.ticks.vacatedBySky); }, "");
  row("pixels the band's shape vacated per tick", [](const Column& c) { return Vacated(c, c.ticks.vacatedByBand); },
      "");
  row("ticks exposing more than 2 × vacated",
      [](const Column& c) {
        return VacatedKnown(c) ? std::to_string(c.ticks.exposedOverTwiceVacated) + " of " + std::to_string(c.ticks.size())
                               : std::string("unknown");
      },
      "0");
  row("wake-ups per second, waiting for a click", [](const Column& c) { return Fixed(c.wakeupsPerSecond, 1); }, "0",
      false);
  row("first frame after start, ms (median of starts)",
      [](const Column& c) {
        // The number in brackets is how many starts went into the median, not a mean as in the
        // rows per tick.
        return Fixed(Median(c.firstFrameMs), 0) + " (" + std::to_string(c.firstFrameMs.size()) + ")";
      },
      "≤ 300", false);
  // VmHWM comes in units of 1024 bytes, so 61440 becomes 60.0.
  row("peak resident memory after the game, MB",
      [](const Column& c) { return Fixed(static_cast<double>(c.peakKb) / 1024.0, 1); }, "≤ 60", false);
}

// `requestsBy` is the value of --requests; it only chooses the wording of the line about requests.
void PrintNotes(const std::vector<Column>& columns, const std::string& requestsBy) {
  const char* requests = requestsBy == "relay"    ? "counted by a relay between the program and the server"
                         : requestsBy == "record" ? "seen through the server's RECORD extension"
                                                  : "not counted";
  std::printf(
      "\nPer tick: the median over the game's ticks, the mean in brackets. A tick runs from the middle of\n"
      "the quiet gap before one burst of the program's CPU time to the middle of the next, from the first\n"
      "timer tick after the click; the tick that opens the question is left out.\n"
      "CPU: the growth of /proc/PID/task/*/schedstat (all threads), sampled every millisecond; by the kind\n"
      "of tick, the median of those ticks and their number in brackets.\n"
      "Requests and bytes: what the program sent, %s.\n"
      "Exposed: the areas of the Expose events of an ordinary window under the sky (all of the screen but\n"
      "the band's strip) and of one under the band's strip.\n"
      "Vacated: pixels of a window's shape at the tick's start that are gone at its end, from its SHAPE requests.\n"
      "Wake-ups: voluntary and involuntary context switches of all threads over the wait.\n"
      "First frame: from just before the start to both windows mapped with a shape, straight to the server.\n"
      "Memory: VmHWM when the question is up.\n",
      requests);
  for (const auto& c : columns)
    if (!c.ran) std::printf("%s: not run (%s).\n", c.kind.title.c_str(), c.missing.c_str());
}

void WriteTicksCsv(const std::vector<Column>& columns, const std::string& path) {
  std::ofstream out(path);
  out << "game,tick,start_ms,program_ms,server_ms,openbox_ms,wineserver_ms,requests,bytes,exposed_beneath_sky,"
         "exposed_beneath_band,vacated_by_sky,vacated_by_band,sky_changed,band_changed\n";
  for (const auto& c : columns) {
    const TickSeries& t = c.ticks;
    // programMs gives the number of ticks; the other series are read at the same index and must be
    // as long.
    for (std::size_t i = 0; i < t.programMs.size(); ++i)
      out << c.kind.title << ',' << i << ',' << t.startMs[i] << ',' << t.programMs[i] << ',' << t.serverMs[i] << ','
          << t.windowManagerMs[i] << ',' << t.wineserverMs[i] << ',' << t.requests[i] << ',' << t.bytes[i] << ',' << t.exposedBeneathSky[i]
          << ',' << t.exposedBeneathBand[i] << ',' << t.vacatedBySky[i] << ',' << t.vacatedByBand[i] << ','
          << int{t.skyChanged[i]} << ',' << int{t.bandChanged[i]} << '\n';
  }
}

void AppendRequestsCsv(const std::string& title, const GameRecord& game, const std::string& path) {
  // The heading is written only into a new or empty file. main() empties it before the first game,
  // so the games after the first add rows alone.
  const bool first = !std::filesystem::exists(path) || std::filesystem::file_size(path) == 0;
  std::ofstream out(path, std::ios::app);
  if (first) out << "game,ms,major,minor,bytes\n";
  for (const auto& r : game.requests) {
    // Requests from before the click or after the question are left out, so the times start at 0,
    // and a request 2.5 s after the click has 2500 in its ms column.
    if (r.at < game.click || r.at > game.end) continue;
    out << title << ',' << std::chrono::duration<double, std::milli>(r.at - game.click).count() << ','
        << int{r.major} << ',' << int{r.minor} << ',' << r.bytes << '\n';
  }
}

}  // namespace bench
