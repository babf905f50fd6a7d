#pragma once

// A console report that ends with each figure beside its floor from the same run: the
// ratio of their median CPU times (or wall times, for what waits on other processes) and
// the goal that ratio is held to.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

// CPU time suits work done in the benchmark's own process; wall time (the benchmark's
// manual time, where it sets one) suits work that waits on others, such as the engine's.
enum class Measure { cpuTime, wallTime };

struct Comparison {
    std::string figure; // benchmark name
    std::string floor;  // benchmark name of its floor
    double goal;        // largest acceptable ratio
    Measure measure = Measure::cpuTime;
};

class FloorReporter : public benchmark::ConsoleReporter {
public:
    FloorReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            std::string name = run.run_name.function_name;
            // The median of the repetitions when there are several, else the one run.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedCPUTime();
                wallMedians_[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
                singles_[name].push_back(run.GetAdjustedCPUTime());
                wallSingles_[name].push_back(run.GetAdjustedRealTime());
            }
        }
    }

    // Prints one line per comparison; true when every goal was met.
    bool summarize(const std::vector<Comparison>& comparisons) {
        bool met = true;
        std::printf("\n%-34s %12s %12s %8s %8s\n", "figure / floor (median ms)", "figure", "floor", "ratio",
                    "goal");
        for (const Comparison& c : comparisons) {
            bool wall = c.measure == Measure::wallTime;
            double figure = time(c.figure, wall), floor = time(c.floor, wall);
            if (figure <= 0 || floor <= 0)
                continue;
            double ratio = figure / floor;
            met = met && ratio <= c.goal;
            std::printf("%-34s %12.3f %12.3f %7.2fx %7.2fx %s\n", c.figure.c_str(), figure, floor, ratio,
                        c.goal, ratio <= c.goal ? "met" : "NOT MET");
            std::printf("  floor: %s (%s time)\n", c.floor.c_str(), wall ? "wall" : "CPU");
        }
        return met;
    }

private:
    double time(const std::string& name, bool wall) const {
        const auto& medians = wall ? wallMedians_ : medians_;
        const auto& singles = wall ? wallSingles_ : singles_;
        if (auto it = medians.find(name); it != medians.end())
            return it->second;
        auto it = singles.find(name);
        if (it == singles.end() || it->second.empty())
            return 0;
        std::vector<double> values = it->second;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    std::map<std::string, double> medians_, wallMedians_;
    std::map<std::string, std::vector<double>> singles_, wallSingles_;
};

// Runs the registered benchmarks (five repetitions unless the command line says otherwise)
// and prints the comparisons.
inline int runWithFloors(int argc, char** argv, const std::vector<Comparison>& comparisons) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    bool chosen = false;
    for (int i = 1; i < argc; ++i)
        chosen = chosen || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!chosen) {
        arguments.insert(arguments.begin() + 1, repetitions.data());
        arguments.insert(arguments.begin() + 2, aggregates.data());
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    FloorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarize(comparisons);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
