# cellview_frontend_module(target file objects): the module `target`, loaded by the cellview
# program with dlopen, named `file`.so in frontends/ of the build directory (where the
# program, at the build directory's top, looks first) and installed in the library
# directory's cellview/frontends/. It is compiled with the headers of `objects` (its OBJECT
# library) and links only the frontend's own dependency: everything else it uses is the
# program's, which exports its symbols for it.
set(CELLVIEW_MODULE_BUILD_DIR frontends)
function(cellview_frontend_module target file objects)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${file}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CELLVIEW_MODULE_BUILD_DIR})
  target_include_directories(${target} PRIVATE
                             $<TARGET_PROPERTY:${objects},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE
                             $<TARGET_PROPERTY:${objects},INTERFACE_COMPILE_DEFINITIONS>)
  set_property(GLOBAL APPEND PROPERTY CELLVIEW_FRONTEND_MODULES ${target})
endfunction()
