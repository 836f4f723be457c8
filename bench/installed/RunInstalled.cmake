# Script mode: installs the build in BUILD_DIR into PREFIX, builds the harness of this folder
# against the installed package in HARNESS_BUILD (Release), and runs it with ROUNDS rounds,
# loading the libraries from the prefix.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGV}")
  endif()
endfunction()

file(REMOVE_RECURSE ${PREFIX})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
run(${CMAKE_COMMAND} -S ${HARNESS_SOURCE} -B ${HARNESS_BUILD} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC}
    -DCMAKE_PREFIX_PATH=${PREFIX})
run(${CMAKE_COMMAND} --build ${HARNESS_BUILD})
set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
run(${HARNESS_BUILD}/installed_delivery ${ROUNDS})
