# Script mode: installs the build into PREFIX (a prefix given at install time, not the one the
# build was configured with), builds and runs a consumer against the installed package, runs the
# installed tool, then moves the whole installed tree elsewhere and runs it again from there.
# Nothing points the installed tree at its files: EARSHOT_MODULE_PATH stays unset, so the module
# and the data must be found from where the libraries and the tool are.
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

unset(ENV{EARSHOT_MODULE_PATH})
set(moved ${PREFIX}-moved)
file(REMOVE_RECURSE ${PREFIX} ${moved} ${CONSUMER_BUILD})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${CONSUMER_BUILD} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${CONSUMER_BUILD})

# The consumer must bind the installed device module, when the build installs one.
if(EXISTS ${PREFIX}/${MODULEDIR}/sound_trigger.primary.so)
  set(expected 0)
else()
  set(expected -19)
endif()

# The consumer loads its libraries from the prefix, not from the build tree.
set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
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

# The installed tool finds its libraries through its own run path, its module beside them and
# its recordings in the data folder beside its own folder.
function(run_installed_tool prefix)
  if(NOT EXISTS ${prefix}/${BINDIR}/earshot)
    return()
  endif()
  unset(ENV{LD_LIBRARY_PATH})
  run(${prefix}/${BINDIR}/earshot properties)
  run(${prefix}/${BINDIR}/earshot demo)
  # --module-path binds the folder's own module, even one named only as the default instance,
  # rather than the installed primary module the loader would find after it.
  set(vendor ${prefix}-vendor)
  file(REMOVE_RECURSE ${vendor})
  file(MAKE_DIRECTORY ${vendor})
  file(COPY_FILE ${prefix}/${MODULEDIR}/sound_trigger.primary.so
       ${vendor}/sound_trigger.default.so)
  execute_process(COMMAND ${prefix}/${BINDIR}/earshot properties --module-path ${vendor}
    OUTPUT_VARIABLE properties RESULT_VARIABLE result)
  file(REMOVE_RECURSE ${vendor})
  if(NOT result EQUAL 0 OR NOT properties MATCHES "module file: +${vendor}/sound_trigger.default.so")
    message(FATAL_ERROR "--module-path did not bind the folder's default module (${result}):\n"
                        "${properties}")
  endif()
endfunction()
run_installed_tool(${PREFIX})

# A copy of the whole tree in another place, with the original gone, works the same.
run(cp -a ${PREFIX} ${moved})
file(REMOVE_RECURSE ${PREFIX})
run_installed_tool(${moved})
set(ENV{LD_LIBRARY_PATH} "${moved}/${LIBDIR}")
run(${CONSUMER_BUILD}/consumer-pc ${expected})
file(REMOVE_RECURSE ${moved})
