# A whole firmware transfer through the library facade to the simulated bootloader on the in-memory HID
# stack, held against the device's own time, and the same transfer made straight with the simulator.
dfu_add_benchmark(NAME bench_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateBench.cpp
  LIBS devio test_support_hid_layer)
