# Runs PROGRAM's script under NODE and keeps what it prints in OUTPUT; fails when it fails.
execute_process(COMMAND ${NODE} ${PROGRAM} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} failed: ${status}")
endif()
