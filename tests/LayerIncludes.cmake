# Fails when a source includes a header of a layer above its own: platform/ knows nothing of kestr/,
# devio/ or app/, and devio/ and kestr/ know nothing of app/. What a lower layer needs from above is
# passed down or registered at start-up instead.
# Run as: cmake -DROOT=<source folder> -P LayerIncludes.cmake

set(layers platform devio kestr)
set(above_platform "kestr|devio|app")
set(above_devio "app")
set(above_kestr "app")

set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp" "${ROOT}/${layer}/*.inc")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${above_${layer}})/")
    foreach(include IN LISTS includes)
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      string(APPEND violations "\n  ${shown}: ${include}")
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that run up the layers:${violations}")
endif()
