# Each library exposes only its own headers. cellview_headers(target [PRIVATE] [header...])
# links the headers (by default every header of the calling folder) into an include tree of
# the target's own under the build directory, at their paths from the source root, and puts
# that tree on the target's include path. `#include "platform/Console.h"` then finds the
# header exactly where the target links `platform`, and nowhere else. PRIVATE is for
# executables, which expose nothing. The tree is rebuilt whenever CMake runs; a header added
# to a folder re-runs CMake by itself.
function(cellview_headers target)
  cmake_parse_arguments(H "PRIVATE" "" "" ${ARGN})
  set(headers ${H_UNPARSED_ARGUMENTS})
  if(NOT headers)
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS headers)
    get_filename_component(source ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${source})
    get_filename_component(folder ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${source} ${root}/${path} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(H_PRIVATE)
    target_include_directories(${target} PRIVATE ${root})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Fails the configuration when a target puts the whole source tree on an include path,
# which would let it include any header, linked or not.
function(cellview_check_include_paths)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_directory_property(targets DIRECTORY ${folder} BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      foreach(property IN ITEMS INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(paths ${target} ${property})
        if(paths AND (PROJECT_SOURCE_DIR IN_LIST paths OR "${PROJECT_SOURCE_DIR}/" IN_LIST paths))
          message(FATAL_ERROR "${target} puts ${PROJECT_SOURCE_DIR} on its include path: "
                              "use cellview_headers(${target}) so that it exposes only its own "
                              "headers")
        endif()
      endforeach()
    endforeach()
    get_directory_property(subfolders DIRECTORY ${folder} SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
endfunction()
