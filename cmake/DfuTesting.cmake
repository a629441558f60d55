# dfu_add_gtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [OWN_PROCESS] [QT]
#               [MAIN test_support_main|gtest_main|none] [RESOURCE_LOCK name] [UNITY_BATCH n])
#
# One GoogleTest executable, its cases registered with CTest one by one, so that every case runs in
# a process of its own. The default main points HOME and XDG_* at a fresh temporary folder and
# reads the sanitizer suppressions in tests/. OWN_PROCESS marks an executable whose cases cannot
# share a process: run whole, it says so and stops instead of failing cases. RESOURCE_LOCK keeps the
# cases from running beside those of other executables that name the same lock.
# UNITY_BATCH compiles the sources in batches of at most n files (dfu_unity_batches, with its
# conditions on the sources). QT marks a program that links Qt, whose users compile as
# position-independent code (-fPIC): its precompiled header is built alike.
# With DFU_CONCURRENCY_TESTS_ONLY, only executables labelled "concurrency" are made (the
# ThreadSanitizer build).
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/DfuUnity.cmake)

add_custom_target(concurrency_tests)

# The headers every test program reads first: GoogleTest and the standard library, parsed once a
# build into a precompiled header instead of once a compile unit. A program of its own builds it,
# since a precompiled header fits only units compiled with the same options (a program's, not a
# library's). Without unity batches each source compiles on its own and shows what it includes, so
# then there is none.
set(DFU_TEST_PRECOMPILED_HEADERS
  <gmock/gmock.h> <gtest/gtest.h>
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <future> <iterator> <map> <memory> <mutex>
  <optional> <set> <sstream> <stdexcept> <string> <thread> <utility> <vector>)

function(_dfu_test_precompiled_headers target qt)
  if(NOT DFU_UNITY)
    return()
  endif()
  set(_host dfu_test_precompiled_headers)
  if(qt)
    set(_host dfu_test_precompiled_headers_qt)
  endif()
  if(NOT TARGET ${_host})
    add_executable(${_host} ${PROJECT_SOURCE_DIR}/tests/support/PrecompiledHeadersHost.cpp)
    target_link_libraries(${_host} PRIVATE GTest::gmock Threads::Threads)
    if(qt)
      find_package(Qt5 REQUIRED COMPONENTS Core)
      target_link_libraries(${_host} PRIVATE Qt5::Core)
    endif()
    target_include_directories(${_host} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_precompile_headers(${_host} PRIVATE ${DFU_TEST_PRECOMPILED_HEADERS})
    # A program that exports its symbols defines <name>_EXPORTS, and a header built under one such
    # name fits no unit compiled under another: these programs define none.
    set_target_properties(${_host} PROPERTIES DEFINE_SYMBOL "")
  endif()
  target_precompile_headers(${target} REUSE_FROM ${_host})
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
endfunction()

function(dfu_add_gtest)
  cmake_parse_arguments(T "OWN_PROCESS;QT" "NAME;MAIN;RESOURCE_LOCK;UNITY_BATCH" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_NAME OR NOT T_SOURCES)
    message(FATAL_ERROR "dfu_add_gtest needs NAME and SOURCES")
  endif()
  list(FIND T_LABELS concurrency _is_concurrency)
  if(DFU_CONCURRENCY_TESTS_ONLY AND _is_concurrency EQUAL -1)
    return()
  endif()
  if(NOT T_MAIN AND T_OWN_PROCESS)
    set(T_MAIN test_support_main_own_process)
  elseif(NOT T_MAIN)
    set(T_MAIN test_support_main)
  endif()

  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock Threads::Threads)
  if(NOT T_MAIN STREQUAL "none")
    target_link_libraries(${T_NAME} PRIVATE ${T_MAIN})
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(T_UNITY_BATCH)
    dfu_unity_batches(${T_NAME} ${T_UNITY_BATCH})
  endif()
  _dfu_test_precompiled_headers(${T_NAME} "${T_QT}")
  set(_props TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND _props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  # The cases are listed as soon as the program is linked, beside the rest of the build, instead of
  # one program after another when ctest starts.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${_props})
  if(NOT _is_concurrency EQUAL -1)
    add_dependencies(concurrency_tests ${T_NAME})
  endif()
endfunction()
