# Feature discovery: a Device learning the 32 features of a simulated device that answers after 1 ms,
# held against the fewest requests it may take and against the device's own time.
dfu_add_benchmark(NAME bench_discovery SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiscoveryBench.cpp LIBS test_support_sim)
