# The page's scripts joined from modules: two modules declaring one name fail node's check,
# modules that do not pass it and run in one scope. Expects JOIN (JoinScripts.cmake), NODE
# and WORK (a scratch folder).
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/first.js "function Shared() {\n  return 1;\n}\n")
file(WRITE ${WORK}/again.js "function Shared() {\n  return 2;\n}\n")
file(WRITE ${WORK}/other.js "console.log(Shared() + Later());\nfunction Later() {\n  return 41;\n}\n")

function(Joined modules status output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DFILES=${modules} -DOUTPUT=${WORK}/joined.js
                          -DCHECK=${WORK}/joined.mjs -P ${JOIN} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${NODE} --check ${WORK}/joined.mjs RESULT_VARIABLE checked ERROR_QUIET)
  set(${status} ${checked} PARENT_SCOPE)
  if(checked EQUAL 0)
    execute_process(COMMAND ${NODE} ${WORK}/joined.js OUTPUT_VARIABLE ran COMMAND_ERROR_IS_FATAL ANY)
    set(${output} ${ran} PARENT_SCOPE)
  endif()
endfunction()

Joined("${WORK}/first.js|${WORK}/again.js" status output)
if(status EQUAL 0)
  message(FATAL_ERROR "a function declared in two modules passed the check")
endif()
Joined("${WORK}/first.js|${WORK}/other.js" status output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "42\n")
  message(FATAL_ERROR "two modules in one scope: check ${status}, printed '${output}'")
endif()
file(REMOVE_RECURSE ${WORK})
