/*
 * Keeps a list of benchmark goals and a reporter that checks the results against them. add_goal
 * stores each goal as it is registered. GoalReporter wraps a display reporter: it passes the
 * context, the runs and the finish straight through to it. While the runs pass, it keeps each
 * benchmark function's real time in nanoseconds and its counters. After the benchmarks run,
 * print_goals works out each goal's figure from those kept numbers and prints one line per goal
 * with pass or MISS.
 */
#include "bench/BenchGoals.h"

#include <cstdio>
#include <ostream>

namespace bench {

namespace {

constexpr double kNanosecondsPerSecond = 1e9;
constexpr const char* kMedianAggregate = "median";

// A function-local static is built on its first call, so registrations from other files'
// namespace-scope initializers find it ready whatever order those initializers run in.
std::vector<Goal>& goals() {
    static std::vector<Goal> registered;
    return registered;
}

const char* measure_sign(Measure measure) {
    switch (measure) {
    case Measure::Ratio:
        return " / ";
    case Measure::Difference:
        return " - ";
    case Measure::Value:
        break;
    }
    return "";
}

std::string describe(const Goal& goal) {
    std::string text = goal.measured;
    if (goal.measure != Measure::Value) {
        text += measure_sign(goal.measure);
        text += goal.baseline;
    }
    if (*goal.counter != '\0') {
        text += std::string(" (") + goal.counter + ")";
    }
    return text;
}

// Figures with two decimals, limits as written.
std::string with_unit(double value, const Goal& goal, bool limit = false) {
    char text[64];
    if (goal.measure == Measure::Ratio) {
        std::snprintf(text, sizeof text, limit ? "%gx" : "%.2fx", value);
    } else {
        std::snprintf(text, sizeof text, limit ? "%g %s" : "%.2f %s", value, goal.unit);
    }
    return text;
}

} // namespace

bool add_goal(const Goal& goal) {
    goals().push_back(goal);
    return true;
}

bool GoalReporter::ReportContext(const Context& context) {
    return m_display->ReportContext(context);
}

void GoalReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const auto& run : runs) {
        // Only the median aggregate is kept among aggregates; mean and stddev are skipped. Once a
        // median is stored, later plain repetitions no longer overwrite it.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == kMedianAggregate;
        if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median)) {
            continue;
        }
        auto& kept = m_figures[run.run_name.function_name];
        if (kept.from_median && !median) {
            continue;
        }
        // The adjusted time is in run.time_unit. Dividing by that unit's count per second and
        // multiplying by 1e9 gives nanoseconds: 2.5 ms becomes 2.5 / 1000 * 1e9 = 2.5e6 ns.
        kept.real_ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) *
                       kNanosecondsPerSecond;
        // Clearing first means a median that replaces an earlier run keeps none of that run's
        // counters.
        kept.counters.clear();
        for (const auto& [name, counter] : run.counters) {
            kept.counters[name] = counter.value;
        }
        kept.from_median = median;
    }
    m_display->ReportRuns(runs);
}

void GoalReporter::Finalize() {
    m_display->Finalize();
}

const GoalReporter::Figures* GoalReporter::figures(const char* name) const {
    auto it = m_figures.find(name);
    return it == m_figures.end() ? nullptr : &it->second;
}

// False when a run the goal needs was not made, failed, or lacks the counter.
bool GoalReporter::figure(const Goal& goal, double& value) const {
    auto read = [&goal](const Figures* figures, double& out) {
        if (!figures) {
            return false;
        }
        if (*goal.counter == '\0') {
            out = figures->real_ns;
            return true;
        }
        auto it = figures->counters.find(goal.counter);
        if (it == figures->counters.end()) {
            return false;
        }
        out = it->second;
        return true;
    };
    double measured = 0;
    double baseline = 0;
    if (!read(figures(goal.measured), measured)) {
        return false;
    }
    if (goal.measure == Measure::Value) {
        value = measured;
        return true;
    }
    if (!read(figures(goal.baseline), baseline)) {
        return false;
    }
    if (goal.measure == Measure::Ratio) {
        // A zero or negative baseline makes the goal "not measured" rather than dividing by it.
        if (baseline <= 0) {
            return false;
        }
        value = measured / baseline;
    } else {
        value = measured - baseline;
    }
    return true;
}

void GoalReporter::print_goals() {
    if (m_figures.empty()) {
        return; // nothing ran, e.g. only the list of benchmarks was asked for
    }
    // With any display reporter other than the console one, the goal lines go to the error stream
    // and the output stream holds only the display's own format.
    std::ostream& out = dynamic_cast<benchmark::ConsoleReporter*>(m_display) ? m_display->GetOutputStream()
                                                                             : m_display->GetErrorStream();
    for (const auto& goal : goals()) {
        const std::string limit =
            std::string(goal.limit_included ? "<= " : "< ") + with_unit(goal.limit, goal, true);
        double value = 0;
        out << "goal " << describe(goal) << ": ";
        if (!figure(goal, value)) {
            out << "not measured, goal " << limit << "\n";
            continue;
        }
        // With a limit of 1.5, a value of 1.5 passes when the limit is included and misses when it
        // is not.
        const bool pass = goal.limit_included ? value <= goal.limit : value < goal.limit;
        out << with_unit(value, goal) << ", goal " << limit << ": " << (pass ? "pass" : "MISS") << "\n";
    }
    out.flush();
}

} // namespace bench
