# The asynchronous runtime: a job's round trip through a job queue against a bare hand-off between
# two threads, and a long continuation chain on the thread pool.
dfu_add_benchmark(NAME bench_runtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/RuntimeBench.cpp LIBS devio)
