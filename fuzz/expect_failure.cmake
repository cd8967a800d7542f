# cmake [-DEMULATOR=...] -DPROGRAM=... "-DARGS=a;b" -DMESSAGE=... -P expect_failure.cmake
# Passes when PROGRAM ends with exit status 1 and its standard error holds MESSAGE.
# A cross build's PROGRAM runs under EMULATOR (CMAKE_CROSSCOMPILING_EMULATOR).
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "${PROGRAM} ended with '${status}', not exit status 1\n${out}${err}")
endif()
string(FIND "${err}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "standard error does not hold '${MESSAGE}':\n${err}")
endif()
