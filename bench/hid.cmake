# The HID device on hidraw: one report through the device to a simulated device behind a socket pair,
# and the same exchange made with bare system calls.
dfu_add_benchmark(NAME bench_hid SOURCES ${CMAKE_CURRENT_LIST_DIR}/HidBench.cpp LIBS test_support_hidraw)
