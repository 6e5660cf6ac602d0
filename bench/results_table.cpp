/*
 * Turns series of samples into Markdown table rows on standard output. A Series becomes a
 * Measured, which holds either a summary or a problem, and the problem is passed along as text, so
 * a failed figure still gets its row. printRow divides medians and lets the target's check judge
 * them, while roundRatios divides sample by sample before it summarizes.
 */
#include "bench/results_table.h"

#include <cmath>
#include <cstdio>

namespace bench {
namespace {

/// Three significant digits, never in exponent form.
std::string number(double value) {
  const double magnitude = std::fabs(value);
  // The decimals follow from the size before rounding: 123.4 gives "123", 12.34 "12.3", 1.234
  // "1.23" and 0.1234 "0.123". Below 0.1 the three decimals leave fewer significant digits.
  const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string describe(const Measured& figure, const std::string& unit) {
  if (!figure.problem.empty()) return "failed: " + figure.problem;
  const Summary& s = figure.summary;
  std::string text = number(s.median) + " " + unit;
  // The spread is left out when all samples are equal, as with a single round.
  if (s.min != s.max) text += " (" + number(s.min) + "–" + number(s.max) + ")";
  return text;
}

/// A target's figure as written by hand: 0.9, 1, 0.5.
std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

Measured measured(const Series& series) {
  if (!series.problem.empty()) return {{}, series.problem};
  if (series.samples.empty()) return {{}, "no samples"};
  return {summarize(series.samples), {}};
}

Target noTarget() {
  return {"", {}};
}

Target ratioAtLeast(double ratio) {
  // The division relies on printRow, which calls a check only when the anchor's median is not
  // zero.
  return {"≥ " + shortNumber(ratio), [ratio](double c, double a) { return c / a >= ratio; }};
}

Target ratioAtMost(double ratio) {
  return {"≤ " + shortNumber(ratio), [ratio](double c, double a) { return c / a <= ratio; }};
}

Target atMost(double limit, std::string text) {
  return {std::move(text), [limit](double c, double) { return c <= limit; }};
}

Target atMostAnchorPlus(double extra, std::string text) {
  // With an extra of 2, an anchor of 3.5 allows a candidate up to 5.5.
  return {std::move(text), [extra](double c, double a) { return c <= a + extra; }};
}

Measured roundRatios(const Series& candidate, const Series& anchor) {
  if (!candidate.problem.empty()) return {{}, candidate.problem};
  if (!anchor.problem.empty()) return {{}, "anchor: " + anchor.problem};
  // Samples are paired by index, so series of different lengths would match up different rounds.
  if (candidate.samples.empty() || candidate.samples.size() != anchor.samples.size())
    return {{}, "no samples"};
  std::vector<double> ratios;
  for (std::size_t i = 0; i < candidate.samples.size(); ++i) {
    if (anchor.samples[i] <= 0) return {{}, "the anchor measured nothing"};
    ratios.push_back(candidate.samples[i] / anchor.samples[i]);
  }
  // Candidates 2, 9, 4 over anchors 1, 3, 4 give 2, 3, 1 and so a median of 2, whereas the ratio
  // of the medians would be 4 / 3.
  return {summarize(ratios), {}};
}

std::string describeRatio(const Measured& ratio) {
  if (!ratio.problem.empty()) return "failed: " + ratio.problem;
  const Summary& s = ratio.summary;
  std::string text = number(s.median);
  if (s.min != s.max) text += " (" + number(s.min) + "–" + number(s.max) + ")";
  return text;
}

void printCells(const std::vector<std::string>& cells) {
  std::string row = "|";
  for (const std::string& cell : cells) row += " " + cell + " |";
  std::printf("%s\n", row.c_str());
  std::fflush(stdout);
}

void printTableHead() {
  std::printf("| Figure | toolprime | Anchor | Anchor's figure | Ratio | Target |\n");
  std::printf("|---|---|---|---|---|---|\n");
}

void printRow(const std::string& figure, const std::string& unit, const Measured& candidate,
              const std::string& anchorName, const Measured& anchor, const Target& target) {
  // A failed figure or a zero anchor leaves the dash as ratio and the target's text without a
  // verdict, even for a target that ignores the anchor.
  const bool comparable =
      candidate.problem.empty() && anchor.problem.empty() && anchor.summary.median != 0;
  std::string ratio = "–";
  std::string verdict = target.text;
  if (comparable) {
    ratio = number(candidate.summary.median / anchor.summary.median);
    if (target.met)
      verdict += target.met(candidate.summary.median, anchor.summary.median) ? ": met" : ": MISSED";
  }
  std::printf("| %s | %s | %s | %s | %s | %s |\n", figure.c_str(),
              describe(candidate, unit).c_str(), anchorName.c_str(), describe(anchor, unit).c_str(),
              ratio.c_str(), verdict.c_str());
  // Flushing after each row makes it appear at once even when standard output is a file or a pipe.
  std::fflush(stdout);
}

}  // namespace bench
