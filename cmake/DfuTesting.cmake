# dfu_add_gtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [OWN_PROCESS]
#               [MAIN test_support_main|gtest_main|none] [RESOURCE_LOCK name] [UNITY_BATCH n])
#
# One GoogleTest executable, its cases registered with CTest one by one, so that every case runs in
# a process of its own. The default main points HOME and XDG_* at a fresh temporary folder and
# reads the sanitizer suppressions in tests/. OWN_PROCESS marks an executable whose cases cannot
# share a process: run whole, it says so and stops instead of failing cases. RESOURCE_LOCK keeps the
# cases from running beside those of other executables that name the same lock.
# UNITY_BATCH compiles the sources in batches of at most n files (dfu_unity_batches, with its
# conditions on the sources).
# With DFU_CONCURRENCY_TESTS_ONLY, only executables labelled "concurrency" are made (the
# ThreadSanitizer build).
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/DfuUnity.cmake)

add_custom_target(concurrency_tests)

function(dfu_add_gtest)
  cmake_parse_arguments(T "OWN_PROCESS" "NAME;MAIN;RESOURCE_LOCK;UNITY_BATCH" "SOURCES;LIBS;LABELS" ${ARGN})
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
  set(_props TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND _props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${_props})
  if(NOT _is_concurrency EQUAL -1)
    add_dependencies(concurrency_tests ${T_NAME})
  endif()
endfunction()
