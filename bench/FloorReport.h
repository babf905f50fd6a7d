#pragma once

// A console report that ends with each figure beside its floor from the same run: the
// ratio of their median CPU times (or wall times, for work that waits on other processes)
// and the goal that ratio is held to.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace bench {

// Which time of the runs a comparison reads: the process's CPU time, or the wall time (the
// manual time of a benchmark that counts its own), for work done in other processes.
enum class Clock { cpu, real };

struct Comparison {
    std::string figure; // benchmark name
    std::string floor;  // benchmark name of its floor
    double goal;        // largest acceptable ratio
    Clock clock = Clock::cpu;
};

class FloorReporter : public benchmark::ConsoleReporter {
public:
    FloorReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            std::string name = run.run_name.function_name;
            // The median of the repetitions when there are several, else the one run.
            for (Clock clock : {Clock::cpu, Clock::real}) {
                double value = clock == Clock::cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    medians_[{name, clock}] = value;
                else if (run.run_type == Run::RT_Iteration && !medians_.count({name, clock}))
                    singles_[{name, clock}].push_back(value);
            }
        }
    }

    // Prints one line per comparison; true when every goal was met.
    bool summarize(const std::vector<Comparison>& comparisons) {
        bool met = true;
        std::printf("\n%-34s %12s %12s %8s %8s\n", "figure / floor (median, its unit)", "figure", "floor",
                    "ratio", "goal");
        for (const Comparison& c : comparisons) {
            double figure = time(c.figure, c.clock), floor = time(c.floor, c.clock);
            if (figure <= 0 || floor <= 0)
                continue;
            double ratio = figure / floor;
            met = met && ratio <= c.goal;
            std::printf("%-34s %12.3f %12.3f %7.2fx %7.2fx %s\n", c.figure.c_str(), figure, floor, ratio,
                        c.goal, ratio <= c.goal ? "met" : "NOT MET");
            std::printf("  floor: %s%s\n", c.floor.c_str(), c.clock == Clock::real ? " (wall time)" : "");
        }
        return met;
    }

private:
    double time(const std::string& name, Clock clock) const {
        if (auto it = medians_.find({name, clock}); it != medians_.end())
            return it->second;
        auto it = singles_.find({name, clock});
        if (it == singles_.end() || it->second.empty())
            return 0;
        std::vector<double> values = it->second;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    std::map<std::pair<std::string, Clock>, double> medians_;
    std::map<std::pair<std::string, Clock>, std::vector<double>> singles_;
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
