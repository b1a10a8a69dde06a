# Runs PROGRAM's target TARGET on INPUT and passes only when it fails with the
# replay's message for a target whose inputs reached nothing.
execute_process(COMMAND ${PROGRAM} ${TARGET} ${INPUT} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(result EQUAL 0)
  message(FATAL_ERROR "the replay passed although no input reached the code under test")
endif()
if(NOT out MATCHES "${TARGET}: no stored input reached the code under test")
  message(FATAL_ERROR "the replay failed without naming the target and the cause (exit ${result})")
endif()
