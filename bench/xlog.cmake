# The trace log: the disabled guard, a buffered call in memory mode, the bare snprintf of the same
# line, and a direct call to the file.
dfu_add_benchmark(NAME bench_xlog SOURCES ${CMAKE_CURRENT_LIST_DIR}/xlog_bench.cpp LIBS xlog xlog_dfu)
