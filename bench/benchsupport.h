#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include <benchmark/benchmark.h>

#include <algorithm>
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

// For benchmarks whose runs are repeated in random order, so that a machine
// whose load changes during the run weighs on both sides of a pair alike:
// the console table, then the median real time per iteration of each
// benchmark, and the ratio of the medians of each (measured, baseline) pair.
class MedianRatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit MedianRatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.str()].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(reports);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto &out = GetOutputStream();
        out << "\nMedians (real time per iteration, in each benchmark's unit):\n";
        for (const auto &entry : times)
            out << "  " << entry.first << " = " << median(entry.first) << "\n";
        out << "\nRatios of the medians (measured / baseline):\n";
        for (const auto &pair : pairs) {
            const double measured = median(pair.first);
            const double baseline = median(pair.second);
            out << "  " << pair.first << " / " << pair.second;
            if (measured <= 0 || baseline <= 0)
                out << ": not measured\n";
            else
                out << " = " << measured / baseline << " (" << measured << " / " << baseline << ")\n";
        }
    }

private:
    double median(const std::string &name) const
    {
        const auto found = times.find(name);
        if (found == times.end() || found->second.empty())
            return 0;
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    }

    std::vector<std::pair<std::string, std::string>> pairs;
    std::map<std::string, std::vector<double>> times;
};

// Initialises Google Benchmark with five repetitions in random order as
// defaults, which the command line overrides. False on an unknown argument.
inline bool initializeRepeated(int argc, char **argv)
{
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    std::vector<char *> arguments{argv[0], repetitions.data(), interleaving.data()};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    return !benchmark::ReportUnrecognizedArguments(count, arguments.data());
}

#endif // BENCHSUPPORT_H
