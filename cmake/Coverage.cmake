# Line and branch coverage of the library (core/, convert/, events/) by the test suite.
#
# Every build gets a target `coverage`:
#   - in a build configured with EARSHOT_COVERAGE=ON, the library is compiled with gcov
#     instrumentation; `coverage` builds everything, clears the counters, runs the test suite and
#     prints gcovr's line and branch tables with their totals (an HTML report with every line
#     goes to <build>/coverage-html/index.html);
#   - in any other build, `coverage` configures such a build in <build>/coverage (Debug, same
#     compilers, no benchmarks or fuzzers) and runs its `coverage` target.
# Needs gcovr (Debian package gcovr). Include it once from the top-level CMakeLists.txt, anywhere
# after project().
option(EARSHOT_COVERAGE "Build the library with gcov instrumentation for the coverage target" OFF)

if(NOT EARSHOT_COVERAGE)
  add_custom_target(coverage
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/coverage
            -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=Debug
            -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
            -DEARSHOT_COVERAGE=ON -DEARSHOT_BUILD_BENCHMARKS=OFF -DEARSHOT_BUILD_FUZZERS=OFF
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}/coverage --target coverage
    USES_TERMINAL
    VERBATIM
    COMMENT "Measuring coverage in ${CMAKE_BINARY_DIR}/coverage")
  return()
endif()

find_program(EARSHOT_GCOVR gcovr REQUIRED)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # clang writes gcov data in LLVM's flavour, which llvm-cov reads.
  find_program(EARSHOT_LLVM_COV NAMES llvm-cov llvm-cov-14 REQUIRED)
  set(earshot_gcov_executable "${EARSHOT_LLVM_COV} gcov")
else()
  find_program(EARSHOT_GCOV gcov REQUIRED)
  set(earshot_gcov_executable "${EARSHOT_GCOV}")
endif()

set(earshot_gcovr_args
  ${EARSHOT_GCOVR} --root ${PROJECT_SOURCE_DIR} --object-directory ${CMAKE_BINARY_DIR}
  --gcov-executable ${earshot_gcov_executable}
  --filter ${PROJECT_SOURCE_DIR}/core/ --filter ${PROJECT_SOURCE_DIR}/convert/
  --filter ${PROJECT_SOURCE_DIR}/events/
  --exclude-unreachable-branches --exclude-throw-branches)

# A failing test still leaves its coverage to report; the target fails after the report.
set(earshot_coverage_status ${CMAKE_BINARY_DIR}/coverage-tests.status)
add_custom_target(coverage
  COMMAND find ${CMAKE_BINARY_DIR} -name "*.gcda" -delete
  COMMAND sh -c "ctest --test-dir \"$0\" --output-on-failure -j 8 --timeout 300; echo $? >\"$1\""
          ${CMAKE_BINARY_DIR} ${earshot_coverage_status}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/coverage-html
  COMMAND ${CMAKE_COMMAND} -E echo "== line coverage"
  COMMAND ${earshot_gcovr_args} --txt - --print-summary
          --html-details ${CMAKE_BINARY_DIR}/coverage-html/index.html
  COMMAND ${CMAKE_COMMAND} -E echo "== branch coverage"
  COMMAND ${earshot_gcovr_args} --branches --txt - --print-summary
  COMMAND sh -c "test \"$(cat \"$0\")\" = 0 || { echo 'coverage: some tests failed'; exit 1; }"
          ${earshot_coverage_status}
  USES_TERMINAL
  VERBATIM
  COMMENT "Running the tests for coverage of core/, convert/ and events/")

# Runs once the whole project has been read, when every target exists: instruments the library,
# links in the counter dump for processes that abort (CoverageFlush.c), and makes `coverage`
# build every target of the project first.
function(earshot_coverage_finish)
  # Atomic counter updates: the library runs on several threads at once in the concurrency
  # tests, and plain updates lose counts there, which gcov then reports as negative.
  target_compile_options(earshot PRIVATE --coverage -fprofile-update=atomic -O0)
  target_link_options(earshot PRIVATE --coverage)
  target_sources(earshot PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CoverageFlush.c)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "UTILITY" AND NOT type STREQUAL "INTERFACE_LIBRARY")
        add_dependencies(coverage ${target})
      endif()
    endforeach()
  endwhile()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL earshot_coverage_finish)
