# dfu_unity_batches(<target> <n>)
#
# Compiles the target's sources in batches of at most n files, one unit each, so that the shared
# headers are parsed and their templates instantiated once a batch; the batches are made even in
# size. Every source must then keep its own names in a namespace of its own and undefine its
# macros. With DFU_UNITY off every source compiles on its own, which shows that each includes
# what it uses (DFU_UNITY is declared in the top-level CMakeLists.txt).
include_guard(GLOBAL)

function(dfu_unity_batches target max_batch)
  if(NOT DFU_UNITY)
    return()
  endif()
  get_target_property(_sources ${target} SOURCES)
  list(FILTER _sources INCLUDE REGEX "\\.(cpp|cxx|cc)$")
  list(LENGTH _sources _count)
  math(EXPR _batches "(${_count} + ${max_batch} - 1) / ${max_batch}")
  math(EXPR _batch_size "(${_count} + ${_batches} - 1) / ${_batches}")
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${_batch_size})
endfunction()
