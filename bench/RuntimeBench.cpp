// Costs of the device library's runtime, with logging off.

#include "bench/BenchGoals.h"
#include "bench/Reply.h"
#include "devio/Source/Continuation.h"
#include "devio/Source/JobQueue.h"
#include "devio/Source/Logging/xLog.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kChainLength = 1000;

// A job's round trip through a queue costs at most 1.5 times the bare hand-off.
[[maybe_unused]] const bool kRoundTripGoal =
    bench::add_goal({"BM_JobQueueRoundTrip", "BM_BareThreadRoundTrip", bench::Measure::Ratio, 1.5, true});

// A job onto a one-thread queue whose body answers the caller.
void BM_JobQueueRoundTrip(benchmark::State& state) {
    devio::EnableLogging(false);
    devio::job_queue queue("bench", devio::job_queue_type::blocking, 1);
    bench::Reply reply;
    auto post = [&] { queue.run_job(devio::job([&] { reply.set(); }, nullptr, "round trip")); };
    post(); // the worker thread starts with the first job
    reply.wait_and_reset();
    for (auto _ : state) {
        post();
        reply.wait_and_reset();
    }
}
BENCHMARK(BM_JobQueueRoundTrip)->UseRealTime();

// The same round trip between two warmed threads with a bare mutex and condition variable.
void BM_BareThreadRoundTrip(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    bool request = false;
    bool stop = false;
    bench::Reply reply;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return request || stop; });
            if (stop) {
                return;
            }
            request = false;
            reply.set();
        }
    });
    auto post = [&] {
        {
            std::lock_guard lock(mutex);
            request = true;
        }
        wake.notify_one();
    };
    post();
    reply.wait_and_reset();
    for (auto _ : state) {
        post();
        reply.wait_and_reset();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_one();
    worker.join();
}
BENCHMARK(BM_BareThreadRoundTrip)->UseRealTime();

// The round trip as the library writes it: run_impl onto the queue and the synchronous bridge.
void BM_RunImplGetAndCatch(benchmark::State& state) {
    devio::EnableLogging(false);
    devio::job_queue queue("bench", devio::job_queue_type::blocking, 1);
    devio::get_and_catch(queue.run_impl([] {}, "warm up"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(devio::get_and_catch(queue.run_impl([] {}, "round trip")));
    }
}
BENCHMARK(BM_RunImplGetAndCatch)->UseRealTime();

// A chain of 1000 continuations on the thread pool, started by one completion.
void BM_ThenChainOnThreadPool(benchmark::State& state) {
    devio::EnableLogging(false);
    devio::get_and_catch(devio::thread_pool().run_impl([] {}, "warm up"));
    for (auto _ : state) {
        devio::promise<int> start;
        auto chain = start.get_future();
        for (int i = 0; i < kChainLength; ++i) {
            chain = chain.then([](devio::future<int> step) { return step.get() + 1; }, "step");
        }
        start.set_value(0);
        benchmark::DoNotOptimize(chain.get());
    }
    state.SetItemsProcessed(state.iterations() * kChainLength);
}
BENCHMARK(BM_ThenChainOnThreadPool)->UseRealTime()->Unit(benchmark::kMillisecond);

// One continuation on the inline executor, attached to a ready future: no thread hop, so this is
// the pure cost of a then() (its promise, job and bookkeeping) and of reading its result.
void BM_ThenOnImmediate(benchmark::State& state) {
    devio::EnableLogging(false);
    int value = 0;
    for (auto _ : state) {
        value = devio::make_ready_future<int>(value)
                    .on(devio::immediate())
                    .then([](devio::future<int> step) { return step.get() + 1; }, "step")
                    .get();
    }
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_ThenOnImmediate);

// The thread-pool chain above with every continuation inline: what the hops cost by comparison.
void BM_ThenChainOnImmediate(benchmark::State& state) {
    devio::EnableLogging(false);
    for (auto _ : state) {
        devio::promise<int> start;
        auto chain = start.get_future();
        for (int i = 0; i < kChainLength; ++i) {
            chain = chain.on(devio::immediate()).then([](devio::future<int> step) { return step.get() + 1; },
                                                      "step");
        }
        start.set_value(0);
        benchmark::DoNotOptimize(chain.get());
    }
    state.SetItemsProcessed(state.iterations() * kChainLength);
}
BENCHMARK(BM_ThenChainOnImmediate)->Unit(benchmark::kMicrosecond);

} // namespace
