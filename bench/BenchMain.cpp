// The main of every benchmark program: google-benchmark's own, followed by the goal lines.

#include <benchmark/benchmark.h>

#include "bench/BenchGoals.h"
#include "support/TemporaryHome.h"

int main(int argc, char** argv) {
    // The programs run the device library, which keeps its per-device response cache in the user's
    // data folder: in the real one, each run would start from what the last run (or another one
    // running meanwhile) left there. Static, so that it outlives the benchmarks' own statics, which
    // end at exit.
    static testsupport::TemporaryHome home;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::GoalReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_goals();
    benchmark::Shutdown();
    return 0;
}
