#pragma once

#include <string>
#include <vector>

namespace bench {

/// The middle and the spread of a figure's samples.
struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
};

Summary summarize(std::vector<double> samples);

/// The sample below which the fraction `p` of all samples lie (nearest rank).
double percentile(std::vector<double> samples, double p);

/// The samples of one figure for one program across the rounds, and the first thing that
/// went wrong in any of its runs.
struct Series {
  std::vector<double> samples;
  std::string problem;
  void add(double sample) { samples.push_back(sample); }
  void fail(const std::string& what) {
    if (problem.empty()) problem = what;
  }
  bool usable() const { return problem.empty() && !samples.empty(); }
};

}  // namespace bench
