// The figure lines a benchmark prints for bench.sh's table (the line format
// is described in bench/README.md), and a console reporter that keeps each
// run so that a program's main() can set its runs beside their anchors once
// they are all done.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace korvix::bench {

// "4.33", "0.0606", "61510": three figures, fewer decimals as the number
// grows, never an exponent; then the unit, if any.
inline std::string FormatNumber(double v, const std::string& unit = "") {
  char buf[64];
  std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : v >= 1 ? "%.2f" : "%.3g", v);
  return unit.empty() ? buf : buf + (" " + unit);
}

// "4.33x".
inline std::string FormatRatio(double r) { return FormatNumber(r) + "x"; }

inline void PrintFigure(const std::string& name, const std::string& value, const std::string& anchor,
                        const std::string& ratio, const std::string& goal = "") {
  // Through std::cout, as the console table goes.
  std::cout << "FIGURE|" << name << '|' << value << '|' << anchor << '|' << ratio << '|' << goal << std::endl;
}

// A figure that could not be taken, and why.
inline void PrintMissingFigure(const std::string& name, const std::string& why, const std::string& goal = "") {
  PrintFigure(name, "-", why, "-", goal);
}

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  FigureReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) runs_[r.run_name.function_name] = r;
  }

  // The run of a benchmark (by its function's name), or null when it was
  // not run; Why says what happened to it.
  const Run* Find(const std::string& bench) const {
    auto it = runs_.find(bench);
    return it == runs_.end() || it->second.error_occurred || it->second.iterations == 0 ? nullptr : &it->second;
  }
  std::string Why(const std::string& bench) const {
    auto it = runs_.find(bench);
    if (it == runs_.end()) return "not run";
    return it->second.error_message.empty() ? "no result" : it->second.error_message;
  }

  // Wall milliseconds an iteration (the benchmark's own time when it times
  // itself), and a counter's value.
  static double Ms(const Run& r) { return r.real_accumulated_time * 1000 / static_cast<double>(r.iterations); }
  static double Counter(const Run& r, const std::string& name) {
    auto it = r.counters.find(name);
    return it == r.counters.end() ? 0 : static_cast<double>(it->second);
  }

  // Bench's time an iteration beside its anchor's: "12.3 ms", ratio ours
  // over the anchor's.
  void TimeFigure(const std::string& name, const std::string& bench, const std::string& anchorName,
                  const std::string& anchor, const std::string& goal = "") const {
    const Run* ours = Find(bench);
    const Run* theirs = Find(anchor);
    if (!ours || !theirs) return PrintMissingFigure(name, ours ? anchorName + ": " + Why(anchor) : Why(bench), goal);
    PrintFigure(name, FormatNumber(Ms(*ours), "ms"), anchorName + " " + FormatNumber(Ms(*theirs), "ms"),
                FormatRatio(Ms(*ours) / Ms(*theirs)), goal);
  }

  // Bench's bytes a second beside its anchor's: "412 MiB/s", ratio ours
  // over the anchor's.
  void RateFigure(const std::string& name, const std::string& bench, const std::string& anchorName,
                  const std::string& anchor, const std::string& goal = "") const {
    const Run* ours = Find(bench);
    const Run* theirs = Find(anchor);
    double a = ours ? Counter(*ours, "bytes_per_second") : 0, b = theirs ? Counter(*theirs, "bytes_per_second") : 0;
    if (a <= 0 || b <= 0) return PrintMissingFigure(name, ours ? anchorName + ": " + Why(anchor) : Why(bench), goal);
    PrintFigure(name, FormatNumber(a / (1 << 20), "MiB/s"),
                anchorName + " " + FormatNumber(b / (1 << 20), "MiB/s"), FormatRatio(a / b), goal);
  }

 private:
  std::map<std::string, Run> runs_;
};

// A benchmark program's main(): runs what the command line selects with the
// console table, then Figures prints the program's figures.
inline int RunWithFigures(int argc, char** argv, const std::function<void(const FigureReporter&)>& figures) {
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout.flush();
  figures(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace korvix::bench
