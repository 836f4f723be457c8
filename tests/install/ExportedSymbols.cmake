# Script mode: fails when LIBRARY exports a defined dynamic symbol that ALLOWED (a list of
# regular expressions over demangled names) does not admit.
#
# Always admitted: instantiations from the standard library, which marks its own templates
# visible; the symbols sanitizer and coverage runtimes add to an instrumented library; and the
# type information of plain function types, which clang's -fsanitize=function emits for the
# calls it checks.
set(always
  "^([^ ]+ )?(std|__gnu_cxx)::"
  "^(typeinfo|typeinfo name|vtable) for (std|__gnu_cxx)::"
  "^_?__(asan|ubsan|tsan|sancov|odr_asan|gcov|llvm)"
  "^typeinfo (name )?for [^<(]+ \\("
  "^_(init|fini|edata|end)$" "^__bss_start$")

execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(unexpected "")
set(count 0)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"
  if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  set(admitted FALSE)
  foreach(pattern IN LISTS ALLOWED always)
    if(name MATCHES "${pattern}")
      set(admitted TRUE)
      break()
    endif()
  endforeach()
  if(NOT admitted)
    string(APPEND unexpected "\n  ${name}")
  endif()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports nothing: is this the right file?")
endif()
if(unexpected)
  message(FATAL_ERROR "${LIBRARY} exports symbols outside its public API:${unexpected}")
endif()
message(STATUS "${LIBRARY}: ${count} exported symbols, all public")
