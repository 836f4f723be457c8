# Script mode: install, then configure, build and run the consumer project.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGV}")
  endif()
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${CONSUMER_BUILD})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${CONSUMER_BUILD} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${CONSUMER_BUILD})
# The consumer must load its libraries from the prefix, not from the build tree, and finds the
# installed device module, if the build installs one, through the loader's module path.
set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
set(modules ${PREFIX}/${MODULEDIR})
set(ENV{EARSHOT_MODULE_PATH} ${modules})
if(EXISTS ${modules}/sound_trigger.primary.so)
  set(expected 0)
else()
  set(expected -19)
endif()
run(${CONSUMER_BUILD}/consumer ${expected})
run(${CONSUMER_BUILD}/own_annotations)

# pkg-config: compile and link the same source with the flags the .pc file gives.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs earshot
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config knows no earshot")
endif()
# The build's own compile and link flags (a sanitizer build's, say) come along, so the consumer
# links with an instrumented library.
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS} ${flags}")
run(${CXX} -std=c++17 ${CONSUMER_SOURCE}/consumer.cpp ${flags} -o ${CONSUMER_BUILD}/consumer-pc)
run(${CONSUMER_BUILD}/consumer-pc ${expected})
run(${CXX} -std=c++17 -Wall -Werror ${CONSUMER_SOURCE}/own_annotations.cpp ${flags}
    -o ${CONSUMER_BUILD}/own_annotations-pc)
run(${CONSUMER_BUILD}/own_annotations-pc)
