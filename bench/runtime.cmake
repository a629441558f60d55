# The asynchronous runtime: a job's round trip through a job queue against a bare hand-off between
# two threads, and continuations on the thread pool against the same on the inline executor.
dfu_add_benchmark(NAME bench_runtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/RuntimeBench.cpp LIBS devio)
