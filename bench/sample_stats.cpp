/*
 * Reduces samples to order statistics, sorting its own by-value copy so that the caller's order is
 * kept.
 */
#include "bench/sample_stats.h"

#include <algorithm>
#include <cmath>

namespace bench {

Summary summarize(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return {median, samples.front(), samples.back()};
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const double rank = std::ceil(p * static_cast<double>(samples.size()));
  // For ten samples and p = 0.99 the rank is 10 and the index 9; a rank of 0 is raised to 1 so
  // that the subtraction cannot wrap.
  const std::size_t index = static_cast<std::size_t>(std::max(rank, 1.0)) - 1;
  return samples[std::min(index, samples.size() - 1)];
}

}  // namespace bench
