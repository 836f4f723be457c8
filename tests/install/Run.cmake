# run(COMMAND...): runs the command and stops the script when it fails.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGV}")
  endif()
endfunction()

# run_and_match(PATTERN COMMAND...): runs the command, which must succeed and print a standard
# output that matches the regular expression PATTERN (and, with ERROR_PATTERN given as a
# variable, a standard error that matches it).
function(run_and_match pattern)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "failed (${result}) or printed the wrong thing: ${ARGN}\n"
                        "expected standard output matching: ${pattern}\n"
                        "standard output:\n${out}\nstandard error:\n${err}")
  endif()
  if(DEFINED ERROR_PATTERN AND NOT err MATCHES "${ERROR_PATTERN}")
    message(FATAL_ERROR "standard error of ${ARGN} does not match ${ERROR_PATTERN}:\n${err}")
  endif()
endfunction()
