#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench/sample_stats.h"

namespace bench {

/// A figure as the table shows it: its summary, or what went wrong when it could not be had.
struct Measured {
  Summary summary;
  std::string problem;
};

Measured measured(const Series& series);

/// What the candidate must reach against its anchor; an empty check means no target.
struct Target {
  std::string text;
  std::function<bool(double candidate, double anchor)> met;
};

Target noTarget();
/// The ratio candidate / anchor of the medians is at least, or at most, `ratio`.
Target ratioAtLeast(double ratio);
Target ratioAtMost(double ratio);
/// The candidate's median is at most `limit`, whatever the anchor's; `text` says so.
Target atMost(double limit, std::string text);
/// The candidate's median is at most the anchor's plus `extra`; `text` says so in the table.
Target atMostAnchorPlus(double extra, std::string text);

/// The table's head, in Markdown; every benchmark prints its rows beneath it.
void printTableHead();

/// One row: toolprime's figure against one anchor's, the ratio of their medians and whether the
/// target is met. A figure whose runs went wrong shows what went wrong instead of a number.
void printRow(const std::string& figure, const std::string& unit, const Measured& candidate,
              const std::string& anchorName, const Measured& anchor, const Target& target);

/// The ratio candidate / anchor of each round, the two measured in the same round: the median
/// of those ratios and their spread, or the first thing that went wrong in either.
Measured roundRatios(const Series& candidate, const Series& anchor);

/// A ratio as the tables quote it: its median with the spread in brackets, or what went wrong.
std::string describeRatio(const Measured& ratio);

/// One row of a table of any shape: the cells between bars.
void printCells(const std::vector<std::string>& cells);

}  // namespace bench
