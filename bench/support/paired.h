// Paired, interleaved timing: the measured program and its baseline run alternately (A B A B
// ...), so that both see the same load on the machine; each figure is the median over the runs,
// with the spread given as the lowest and highest quartile.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace quill::bench {

struct Spread {
  double median = 0;
  double lowQuartile = 0;
  double highQuartile = 0;
};

inline double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  double at = q * static_cast<double>(values.size() - 1);
  auto below = static_cast<std::size_t>(at);
  std::size_t above = std::min(below + 1, values.size() - 1);
  double part = at - static_cast<double>(below);
  return values[below] * (1 - part) + values[above] * part;
}

inline Spread spreadOf(const std::vector<double>& values) {
  return {quantile(values, 0.5), quantile(values, 0.25), quantile(values, 0.75)};
}

// While it lives, keeps this process, and the programs it starts, on `count` CPUs: the one it
// runs on when made and the next ones it may use, in their order. Both programs of a pair then
// run where the caches are warm and at those CPUs' speed: on a shared host a child placed on
// another CPU may start cold or run slower, which swamps what the programs differ in. Pins
// nothing where it may use fewer than `count`.
class OnCpus {
 public:
  explicit OnCpus(int count) {
    const int cpu = sched_getcpu();
    if (cpu < 0 || sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int k = 0; k < CPU_SETSIZE && taken < count; ++k) {
      const int next = (cpu + k) % CPU_SETSIZE;
      if (!CPU_ISSET(next, &before_)) continue;
      CPU_SET(next, &chosen);
      ++taken;
    }
    pinned_ = taken == count && sched_setaffinity(0, sizeof chosen, &chosen) == 0;
  }
  ~OnCpus() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  OnCpus(const OnCpus&) = delete;
  OnCpus& operator=(const OnCpus&) = delete;
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

struct Paired {
  std::vector<double> baseline;  // seconds per run
  std::vector<double> measured;
  std::vector<double> ratios;  // measured / baseline, pair by pair
};

// Runs `baseline` and `measured` alternately `pairs` times wherever the process may run; each
// gives its own seconds.
template <class Baseline, class Measured>
Paired runAlternately(int pairs, Baseline&& baseline, Measured&& measured) {
  Paired result;
  for (int i = 0; i < pairs; ++i) {
    double a = baseline();
    double b = measured();
    result.baseline.push_back(a);
    result.measured.push_back(b);
    result.ratios.push_back(b / a);
  }
  return result;
}

// The same on one CPU.
template <class Baseline, class Measured>
Paired runPaired(int pairs, Baseline&& baseline, Measured&& measured) {
  OnCpus pinned(1);
  return runAlternately(pairs, baseline, measured);
}

inline void printSeconds(const char* what, const std::vector<double>& seconds, double scale,
                         const char* unit) {
  Spread s = spreadOf(seconds);
  std::printf("  %-44s %9.3f %s  (quartiles %.3f - %.3f, %zu runs)\n", what, s.median * scale, unit,
              s.lowQuartile * scale, s.highQuartile * scale, seconds.size());
}

// Prints a figure against its target; gives whether it is met.
inline bool printTarget(const char* what, double value, const char* relation, double limit,
                        bool met, const char* unit = "") {
  std::printf("  target: %s %.3f%s %s %.3f%s: %s\n", what, value, unit, relation, limit, unit,
              met ? "met" : "NOT met");
  return met;
}

inline bool printRatioTarget(const char* what, const Paired& paired, double atMost) {
  Spread r = spreadOf(paired.ratios);
  std::printf("  %-44s %9.3f    (quartiles %.3f - %.3f of %zu pairs)\n", what, r.median,
              r.lowQuartile, r.highQuartile, paired.ratios.size());
  return printTarget(what, r.median, "<=", atMost, r.median <= atMost);
}

}  // namespace quill::bench
