# The build-time programs run on the build machine: a nested native build of this source with
# CELLVIEW_HOST_TOOLS_ONLY, whose targets write files that the page is built from.
include(ExternalProject)

# Each pair: a target of the host build, and the file it writes (relative to the host build).
set(CELLVIEW_HOST_OUTPUTS
  fontgen buildtools/fontgen/fontgen
  demo_file demo/cells.001
)

set(CELLVIEW_HOST_DIR ${CMAKE_BINARY_DIR}/host)
# Sets CELLVIEW_HOST_FILE_<target> to each file, for the page's build to take.
set(host_build_args "")
set(host_files "")
set(pending_target "")
foreach(item IN LISTS CELLVIEW_HOST_OUTPUTS)
  if(NOT pending_target)
    set(pending_target ${item})
    continue()
  endif()
  set(file ${CELLVIEW_HOST_DIR}/${item})
  list(APPEND host_build_args --target ${pending_target})
  list(APPEND host_files ${file})
  set(CELLVIEW_HOST_FILE_${pending_target} ${file})
  set_source_files_properties(${file} PROPERTIES GENERATED TRUE)
  set(pending_target "")
endforeach()

# The cross toolchain must not leak into the host build: it is configured from scratch with
# the build machine's compiler.
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CELLVIEW_HOST_DIR}
  CMAKE_ARGS -DCELLVIEW_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DCELLVIEW_WERROR=${CELLVIEW_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${CELLVIEW_HOST_DIR} ${host_build_args}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_files}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

# font/ embeds the fonts with the generator the host build made.
set(CELLVIEW_FONTGEN ${CELLVIEW_HOST_FILE_fontgen})
