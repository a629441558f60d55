# The window's start-up to its first page and its idle peak memory, offscreen and under a virtual X
# server, each against a bare Qt window started the same way. Both programs carry the first-paint
# probe; the updater is the tests' build of the program, on the simulated host with no device. Their
# names do not start with bench_: scripts/bench runs every program that does.
find_package(Qt5 REQUIRED COMPONENTS Widgets)
add_executable(bare_qt_window ${CMAKE_CURRENT_LIST_DIR}/BareWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/FirstPaintProbe.cpp)
target_link_libraries(bare_qt_window PRIVATE Qt5::Widgets)
add_executable(updater_on_simulated_host ${PROJECT_SOURCE_DIR}/tests/app/ProgramOnSimulatedHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirstPaintProbe.cpp)
target_link_libraries(updater_on_simulated_host PRIVATE app_main app_logging update_firmware_resources app_resources
  test_support_hid_layer platform_registry Qt5::Widgets)
dfu_add_benchmark(NAME bench_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowBench.cpp)
add_dependencies(bench_window bare_qt_window updater_on_simulated_host)
