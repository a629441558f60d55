# dfu_unity_batches(<target> <n> [BY_USING_DIRECTIVES])
#
# Compiles the target's sources in batches of at most n files, one unit each, so that the shared
# headers are parsed and their templates instantiated once a batch; the batches are made even in
# size. Every source must then keep its own names in a namespace of its own and undefine its
# macros. With DFU_UNITY off every source compiles on its own, which shows that each includes
# what it uses (DFU_UNITY is declared in the top-level CMakeLists.txt).
#
# BY_USING_DIRECTIVES batches together only sources whose file-level using-directives
# ("using namespace x;" at the start of a line) are the same: a directive stays in force to the end
# of its unit, so in a batch of like files it changes nothing, while two namespaces that declare the
# same names (the device library's trace tags and levels) never meet in one unit.
include_guard(GLOBAL)

function(dfu_unity_batches target max_batch)
  cmake_parse_arguments(PARSE_ARGV 2 arg "BY_USING_DIRECTIVES" "" "")
  if(NOT DFU_UNITY)
    return()
  endif()
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_source_dir ${target} SOURCE_DIR)
  get_target_property(_automoc ${target} AUTOMOC)
  set(_batched "")
  set(_others "")
  foreach(_source IN LISTS _sources)
    get_filename_component(_path ${_source} ABSOLUTE BASE_DIR ${_source_dir})
    file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${_path})
    if(_source MATCHES "\\.(cpp|cxx|cc)$" AND NOT _source MATCHES "^\\$<" AND NOT _relative MATCHES "^\\.\\./")
      list(APPEND _batched ${_source})
      set(_relative_${_source} ${_relative})
    else()
      list(APPEND _others ${_source})
    endif()
  endforeach()

  set(_keys "")
  foreach(_source IN LISTS _batched)
    set(_key "plain")
    if(arg_BY_USING_DIRECTIVES)
      file(STRINGS ${PROJECT_SOURCE_DIR}/${_relative_${_source}} _directives
           REGEX "^using namespace [A-Za-z0-9_:]+;")
      list(TRANSFORM _directives REPLACE "^using namespace ([A-Za-z0-9_:]+);.*" "\\1")
      list(SORT _directives)
      list(JOIN _directives "_" _key)
      if(_key STREQUAL "")
        set(_key "plain")
      endif()
      string(MAKE_C_IDENTIFIER ${_key} _key)
    endif()
    list(APPEND _keys ${_key})
    list(APPEND _members_${_key} ${_source})
  endforeach()
  list(REMOVE_DUPLICATES _keys)

  # Qt's moc finds its work through the target's own sources: such a target keeps them listed and
  # lets CMake make its batches.
  if(_automoc)
    foreach(_key IN LISTS _keys)
      _dfu_unity_batch_size(${max_batch} _members_${_key} _batch_size)
      set(_index 0)
      foreach(_source IN LISTS _members_${_key})
        math(EXPR _batch "${_index} / ${_batch_size}")
        set_property(SOURCE ${_source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${_key}_${_batch}")
        math(EXPR _index "${_index} + 1")
      endforeach()
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    return()
  endif()

  # Each batch includes its sources by their path from the project root, which every target has on
  # its include path: the unit reads the same in any checkout, so the compiler cache serves a batch
  # compiled in another checkout or clone.
  get_target_property(_binary_dir ${target} BINARY_DIR)
  set(_unity_dir ${_binary_dir}/batches/${target})
  set(_units "")
  foreach(_key IN LISTS _keys)
    _dfu_unity_batch_size(${max_batch} _members_${_key} _batch_size)
    set(_index 0)
    foreach(_source IN LISTS _members_${_key})
      math(EXPR _batch "${_index} / ${_batch_size}")
      string(APPEND _content_${_key}_${_batch} "#include \"${_relative_${_source}}\"\n")
      list(APPEND _unit_names ${_key}_${_batch})
      math(EXPR _index "${_index} + 1")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _unit_names)
  foreach(_unit IN LISTS _unit_names)
    set(_unit_file ${_unity_dir}/${_unit}.cxx)
    # Rewritten only when its list changes, so that a new configure compiles nothing again.
    file(WRITE ${_unit_file}.next "// One compile unit of ${target}.\n${_content_${_unit}}")
    configure_file(${_unit_file}.next ${_unit_file} COPYONLY)
    list(APPEND _units ${_unit_file})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${_others} ${_units})
endfunction()

# The size of even batches of at most max_batch files for the sources in the named list.
function(_dfu_unity_batch_size max_batch sources_var out_var)
  list(LENGTH ${sources_var} _count)
  math(EXPR _batches "(${_count} + ${max_batch} - 1) / ${max_batch}")
  math(EXPR _size "(${_count} + ${_batches} - 1) / ${_batches}")
  set(${out_var} ${_size} PARENT_SCOPE)
endfunction()
