#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Prints the usual console table, then one line per (measured, baseline)
// pair: the ratio of their mean real times per iteration, both taken in this
// run on this machine.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto &out = GetOutputStream();
        out << "\nRatios (measured / baseline, real time per iteration):\n";
        for (const auto &pair : pairs) {
            const auto measured = times.find(pair.first);
            const auto baseline = times.find(pair.second);
            if (measured == times.end() || baseline == times.end() || baseline->second <= 0) {
                out << "  " << pair.first << " / " << pair.second << ": not measured\n";
                continue;
            }
            out << "  " << pair.first << " / " << pair.second << " = "
                << measured->second / baseline->second << "\n";
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> pairs;
    std::map<std::string, double> times;
};

// Runs every registered benchmark with the ratio reporter.
inline int runWithRatios(int argc, char **argv, std::vector<std::pair<std::string, std::string>> pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

#endif // BENCHSUPPORT_H
