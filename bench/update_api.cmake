# A main image through the update API to the simulated bootloader on the in-memory HID stack, held
# against the device's own time, the same image through the test driver, and the watchdog's re-arm.
dfu_add_benchmark(NAME bench_update_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateApiBench.cpp
  LIBS update_core test_support_hid_layer)
