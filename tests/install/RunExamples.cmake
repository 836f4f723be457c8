# Script mode: installs the build into PREFIX and builds the examples (examples/module, the
# timer device module, and examples/client, the service client) against the installed package
# alone, once through find_package and once through pkg-config, as the README shows. Then the
# installed tool checks the module with --strict and listens on it, and the client listens to
# the bundled recording with a model the installed tool enrolls. Nothing points the builds or
# the runs at the prefix but CMAKE_PREFIX_PATH and PKG_CONFIG_PATH: no LD_LIBRARY_PATH, no
# EARSHOT_MODULE_PATH.
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

foreach(variable EARSHOT_MODULE_PATH LD_LIBRARY_PATH EARSHOT_REFERENCE_INPUT
                 EARSHOT_REFERENCE_PACE EARSHOT_REFERENCE_FORMAT)
  unset(ENV{${variable}})
endforeach()
file(REMOVE_RECURSE ${PREFIX} ${WORK})
file(MAKE_DIRECTORY ${WORK}/module-pc ${WORK}/client-pc)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
set(earshot ${PREFIX}/${BINDIR}/earshot)
set(data ${PREFIX}/${DATADIR}/earshot)

# The CMake package. The build's own flags (a sanitizer build's, say) come along.
foreach(example module client)
  run(${CMAKE_COMMAND} -S ${EXAMPLES}/${example} -B ${WORK}/${example}-cmake -G ${GENERATOR}
      --no-warn-unused-cli -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_PREFIX_PATH=${PREFIX} "-DCMAKE_C_FLAGS=${C_FLAGS} -Werror"
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS} -Werror" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
      "-DCMAKE_MODULE_LINKER_FLAGS=${LINK_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK}/${example}-cmake)
endforeach()

# pkg-config, with the README's command lines.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
function(pkg_config variable)
  execute_process(COMMAND ${PKG_CONFIG} ${ARGN} OUTPUT_VARIABLE output
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config ${ARGN} failed")
  endif()
  separate_arguments(output UNIX_COMMAND "${output}")
  set(${variable} ${output} PARENT_SCOPE)
endfunction()
pkg_config(platform_flags --cflags earshot-platform)
pkg_config(client_flags --cflags --libs earshot)
pkg_config(libdir --variable=libdir earshot)
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS}")
run(${CC} -std=c11 -Wall -Wextra -Wpedantic -Werror ${c_flags} -shared -fPIC
    -fvisibility=hidden ${EXAMPLES}/module/timer_module.c ${platform_flags} -pthread
    -o ${WORK}/module-pc/sound_trigger.primary.so)
run(${CXX} -std=c++17 -Wall -Wextra -Werror ${cxx_flags} ${EXAMPLES}/client/listen_client.cpp
    -o ${WORK}/client-pc/listen_client ${client_flags} -Wl,-rpath,${libdir})

# The module keeps the device contract, with nothing warned and nothing skipped but the checks of
# what later device versions add (it is an API 1.1 device).
run_and_match("12 passed, 0 failed, 0 warned, 4 skipped\n"
              ${earshot} check-module --module-path ${WORK}/module-cmake --strict)
# Its one byte of model data: 10, a recognition 100 ms after each start. Without --restart,
# listen ends with the first recognition.
file(WRITE ${WORK}/delay.bin "\n")
foreach(module module-cmake module-pc)
  run_and_match("phrase 1 confidence 100, data 1 bytes\n1 detection, recognised"
                ${earshot} listen --module-path ${WORK}/${module} --model-data ${WORK}/delay.bin
                --kind keyphrase --phrase 1:hello:en-US)
endforeach()

# The client hears both occurrences of the phrase in the recording, decodes their event data,
# and the library's log reaches its standard error.
file(GLOB samples ${data}/enroll/*.wav)
run(${earshot} enroll -o ${WORK}/hey.model ${samples} "--phrase=1:hey earshot:en-US")
set(detection "detected phrase 1 \"hey earshot\": [0-9]+-[0-9]+ ms, confidence [0-9]+\n")
set(ERROR_PATTERN "I/SoundTriggerHalImpl\\([0-9]+\\): onFirstRef\\(\\)")
foreach(client client-cmake client-pc)
  run_and_match("loaded phrase 1 \"hey earshot\" \\(en-US\\) as model [0-9]+\n${detection}${detection}end of input\n2 detections; stop status 0, unload status 0\n"
                ${WORK}/${client}/listen_client ${WORK}/hey.model ${data}/stream.wav)
endforeach()
file(REMOVE_RECURSE ${PREFIX} ${WORK})
