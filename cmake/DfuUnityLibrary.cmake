# dfu_unity_library(target BATCH n)
#
# With DFU_UNITY, compiles the library's sources in batches of at most n files, one unit each, so
# that the headers they share (Qt, Boost, the JSON library, the device library) are parsed and
# their templates instantiated once a batch; the batches are made even in size. Every source then
# shares its unit with others of its library: it keeps its helpers in a namespace named after the
# file and undefines its macros. A source that must stay alone carries SKIP_UNITY_BUILD_INCLUSION,
# with the reason beside it.
function(dfu_unity_library target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT DFU_UNITY)
    return()
  endif()
  if(NOT U_BATCH)
    message(FATAL_ERROR "dfu_unity_library needs BATCH")
  endif()
  get_target_property(_sources ${target} SOURCES)
  list(FILTER _sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH _sources _count)
  math(EXPR _batches "(${_count} + ${U_BATCH} - 1) / ${U_BATCH}")
  math(EXPR _batch_size "(${_count} + ${_batches} - 1) / ${_batches}")
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${_batch_size})
endfunction()
