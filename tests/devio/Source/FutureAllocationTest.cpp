// Heap allocations of the futures' bookkeeping. This binary counts every allocation, so it holds
// nothing else: under a sanitizer through the runtime's allocation hook (its allocator serves the
// global allocation functions, and clang links it into the program, where a replacement of them
// would be defined twice), otherwise by replacing the global allocation functions.

#include "devio/Source/Future.h"
#include "devio/Source/Logging/xLog.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DFU_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DFU_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

// Counting is per thread, so other threads' allocations never disturb a count.
thread_local bool tl_counting = false;
thread_local int tl_allocations = 0;

void count_allocation() {
    if (tl_counting) {
        ++tl_allocations;
    }
}

} // namespace

#ifdef DFU_SANITIZER_ALLOCATOR

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

void on_allocation(const volatile void* /*memory*/, std::size_t /*size*/) {
    count_allocation();
}

void on_release(const volatile void* /*memory*/) {}

const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(on_allocation, on_release) != 0;

} // namespace

#else

namespace {

void* allocate(std::size_t size) {
    count_allocation();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

#endif

namespace devio {
namespace {

// The allocations this thread makes while it lives, until stop().
class AllocationCount {
public:
    AllocationCount() {
        tl_allocations = 0;
        tl_counting = true;
    }
    ~AllocationCount() { tl_counting = false; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    int stop() {
        tl_counting = false;
        return tl_allocations;
    }
};

// One move construction, one move assignment and one destruction of a future over `source`'s state.
template <typename T>
int allocations_to_move_assign_and_destroy(future<T>& source) {
    future<T> target;
    AllocationCount count;
    {
        future<T> moved(std::move(source));
        target = std::move(moved);
    }
    const int allocations = count.stop();
    target.ignore();
    return allocations;
}

TEST(FutureAllocations, MovingAssigningAndDestroyingAllocateNothingWithLoggingOff) {
#ifdef DFU_SANITIZER_ALLOCATOR
    ASSERT_TRUE(g_hooked) << "the sanitizer took no allocation hook";
#endif
    EnableLogging(false);
    for (const bool futureLog : {false, true}) {
        SCOPED_TRACE(futureLog ? "future log on" : "future log off");
        executor::g_future_logging = futureLog;
        promise<int> typed;
        promise<void> untyped;
        auto typedFuture = typed.get_future();
        auto untypedFuture = untyped.get_future();
        const int typedAllocations = allocations_to_move_assign_and_destroy(typedFuture);
        const int untypedAllocations = allocations_to_move_assign_and_destroy(untypedFuture);
        if (futureLog) {
            // The log's entries are text: this shows the count sees the futures' allocations.
            EXPECT_GT(typedAllocations, 0);
            EXPECT_GT(untypedAllocations, 0);
        } else {
            EXPECT_EQ(typedAllocations, 0);
            EXPECT_EQ(untypedAllocations, 0);
        }
        typed.set_value(1);
        untyped.set_value();
        executor::g_future_logging = false;
    }
}

} // namespace
} // namespace devio
