#pragma once

// The goals a benchmark program is held to. After its results the program prints one line per goal
// with the measured figure, the goal and "pass" or "miss", so that a reader needs no arithmetic.

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

enum class Measure {
    Ratio,      // measured / baseline
    Difference, // measured - baseline
    Value,      // measured alone
};

struct Goal {
    const char* measured; // benchmark function name
    const char* baseline; // benchmark function name; unused for Measure::Value
    Measure measure;
    double limit;
    bool limit_included; // "at most the limit" rather than "below it"
    // The user counter both runs report, in `unit`; empty: the real time per iteration in ns.
    const char* counter = "";
    const char* unit = "ns";
};

// For a namespace-scope registration: `const bool kRegistered = bench::add_goal({...});`.
bool add_goal(const Goal& goal);

// Shows the results through the display reporter it wraps and keeps the figures the goals need.
class GoalReporter : public benchmark::BenchmarkReporter {
public:
    explicit GoalReporter(benchmark::BenchmarkReporter* display) : m_display(display) {}

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // One line per registered goal, on the display's output when it is the console.
    void print_goals();

private:
    struct Figures {
        double real_ns = 0;
        std::map<std::string, double> counters;
        bool from_median = false; // repeated runs: the median aggregate wins
    };
    const Figures* figures(const char* name) const;
    bool figure(const Goal& goal, double& value) const;

    benchmark::BenchmarkReporter* m_display;
    std::map<std::string, Figures> m_figures; // by benchmark function name
};

} // namespace bench
