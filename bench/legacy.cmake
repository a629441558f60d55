# The older receiver update engine: a 64 KiB Intel HEX image through its direct bootloader engine to
# the simulated bootloader of an older receiver, held against the bootloader's own time. The engine's
# surroundings are those of its tests (tests/app/legacy).
dfu_add_benchmark(NAME bench_legacy SOURCES ${CMAKE_CURRENT_LIST_DIR}/LegacyBench.cpp
  LIBS legacy legacy_intel_hex_writer test_support_hid_layer)
