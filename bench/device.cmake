# The device object: one request through a Device's queue, write thread and input path against the
# simulated device, in turn with the same exchange made directly with a simulator. The simulated device is
# built whenever the benchmarks are, tests or not.
dfu_add_benchmark(NAME bench_device SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceBench.cpp LIBS test_support_sim)
