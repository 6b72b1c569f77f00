# quelt_layer(<target> FOLDER <folder below the root> [ROOT <source root>] [SOURCES ...]
#             [PUBLIC_HEADERS ...] [PRIVATE_HEADERS ...] [DEPENDS ...])
#
# One static library (an interface library when it has no sources) per folder. Its headers are
# linked into include trees of the target's own in the build folder, under the folder's name, so
# "storage/backend_log.h" resolves for the target itself and for the targets that depend on it,
# and for nobody else: including a header of a layer that is not a dependency fails to build.
# The folders are below native/src unless ROOT names another source root (the detector programs'
# libraries are below detector/).
function(quelt_stage_headers source_root root folder)
  foreach(header IN LISTS ARGN)
    set(link "${root}/${folder}/${header}")
    get_filename_component(link_dir "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${link_dir}")
    file(CREATE_LINK "${source_root}/${folder}/${header}" "${link}" SYMBOLIC)
  endforeach()
endfunction()

function(quelt_layer target)
  cmake_parse_arguments(LAYER "" "FOLDER;ROOT" "SOURCES;PUBLIC_HEADERS;PRIVATE_HEADERS;DEPENDS" ${ARGN})
  if(NOT LAYER_ROOT)
    set(LAYER_ROOT "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src")
  endif()
  set(public_root "${CMAKE_BINARY_DIR}/layers/${target}/public")
  set(private_root "${CMAKE_BINARY_DIR}/layers/${target}/private")
  file(REMOVE_RECURSE "${public_root}" "${private_root}")
  quelt_stage_headers("${LAYER_ROOT}" "${public_root}" "${LAYER_FOLDER}" ${LAYER_PUBLIC_HEADERS})
  quelt_stage_headers("${LAYER_ROOT}" "${private_root}" "${LAYER_FOLDER}" ${LAYER_PRIVATE_HEADERS})

  if(LAYER_SOURCES)
    list(TRANSFORM LAYER_SOURCES PREPEND "${LAYER_ROOT}/${LAYER_FOLDER}/")
    add_library(${target} STATIC ${LAYER_SOURCES})
    target_include_directories(${target} PUBLIC "${public_root}" PRIVATE "${private_root}")
    target_link_libraries(${target} PUBLIC ${LAYER_DEPENDS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${public_root}")
    target_link_libraries(${target} INTERFACE ${LAYER_DEPENDS})
  endif()
  # Headers are listed with the target so that IDEs show them and a renamed one reconfigures.
  set(headers ${LAYER_PUBLIC_HEADERS} ${LAYER_PRIVATE_HEADERS})
  list(TRANSFORM headers PREPEND "${LAYER_ROOT}/${LAYER_FOLDER}/")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${headers})
endfunction()
