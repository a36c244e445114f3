# Helpers shared by every module's CMakeLists.txt.
set(ZK_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# zk_add_test(NAME name SOURCES ... LIBS ... [QT] [WHOLE] [THREADS])
# A GoogleTest program registered with CTest. QT: runs under a QApplication on the offscreen platform.
# WHOLE: also run once as a whole program. THREADS: the program holds threaded or stress tests; its
# tests are labelled "threads" and the target threads_tests builds it (CI runs these under
# ThreadSanitizer).
function(zk_add_test)
  cmake_parse_arguments(T "QT;WHOLE;THREADS" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ZK_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE zk_qt_test_main ${T_LIBS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  if(ZK_SANITIZE STREQUAL "thread")
    if(NOT TARGET zk_tsan_qt_hold)
      add_library(zk_tsan_qt_hold OBJECT ${ZK_CMAKE_DIR}/tsan_qt_hold.cpp)
      target_link_libraries(zk_tsan_qt_hold PRIVATE Qt6::Widgets INTERFACE "$<LINK_ONLY:Qt6::Widgets>")
    endif()
    target_link_libraries(${T_NAME} PRIVATE zk_tsan_qt_hold)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE ZK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                                               ZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                               ZK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests flattens a list given in PROPERTIES (only the first variable reached the
  # tests), so the environment is set by a CTest script that runs after the discovered tests exist.
  set(env "QT_QPA_PLATFORM=offscreen;ZK_NO_AUDIO=1")
  if(ZK_SANITIZER_TEST_ENV)
    list(APPEND env "${ZK_SANITIZER_TEST_ENV}")
  endif()
  set(labels "")
  if(T_THREADS)
    set(labels " LABELS threads")
    if(NOT TARGET threads_tests)
      add_custom_target(threads_tests)
    endif()
    add_dependencies(threads_tests ${T_NAME})
  endif()
  set(env_script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake")
  file(WRITE "${env_script}"
       "if(${T_NAME}_TESTS)\n"
       "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT \"${env}\"${labels})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
  # WHOLE: the program also runs once with all its tests in one process (state that one test
  # leaves for the next shows there, not in the one-test runs).
  if(T_WHOLE)
    add_test(NAME ${T_NAME}.whole COMMAND ${T_NAME})
    set_tests_properties(${T_NAME}.whole PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

# Under ThreadSanitizer every test reads one suppressions file for the uninstrumented libraries.
# die_after_fork=0: tests start outside tools through QProcess, which forks a process that already
# runs Qt's threads; the child only calls exec.
if(ZK_SANITIZE STREQUAL "thread")
  set(ZK_SANITIZER_TEST_ENV
      "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan_suppressions.txt:die_after_fork=0")
else()
  set(ZK_SANITIZER_TEST_ENV "")
endif()

# Under AddressSanitizer the leak checker skips the allocations named in lsan_suppressions.txt
# (leaks inside system libraries, not ours).
if(ZK_SANITIZE STREQUAL "address")
  set(ZK_SANITIZER_TEST_ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan_suppressions.txt")
endif()

# zk_add_bench(NAME name SOURCES ... LIBS ...): a Google Benchmark program (not run by the tests).
function(zk_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ZK_BUILD_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# zk_add_fuzz(NAME name SOURCES ... LIBS ... [CORPUS dir])
# A libFuzzer target (ZK_FUZZ, clang). Without ZK_FUZZ the same entry point is built as a corpus runner,
# so every build replays the corpus as a test.
# With ZK_FUZZ and a corpus there are two tests: name_corpus replays the corpus once, name_fuzz fuzzes
# for ZK_FUZZ_SECONDS starting from it. The committed corpus is only read: new inputs go to
# build/fuzz/work/name/corpus, crash files to build/fuzz/work/name/artifacts.
set(ZK_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzz test fuzzes")
function(zk_add_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  set(tests)
  if(ZK_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    if(F_CORPUS AND ZK_BUILD_TESTS)
      set(work ${CMAKE_BINARY_DIR}/fuzz/work/${F_NAME})
      file(MAKE_DIRECTORY ${work}/corpus ${work}/artifacts)
      set(common -artifact_prefix=${work}/artifacts/ -create_missing_dirs=1)
      add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME} -runs=0 ${common} ${F_CORPUS} WORKING_DIRECTORY ${work})
      add_test(NAME ${F_NAME}_fuzz
               COMMAND ${F_NAME} -max_total_time=${ZK_FUZZ_SECONDS} ${common} ${work}/corpus ${F_CORPUS}
               WORKING_DIRECTORY ${work})
      set(tests ${F_NAME}_corpus ${F_NAME}_fuzz)
    endif()
  else()
    add_executable(${F_NAME} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tools/fuzz/corpus_main.cpp)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    if(F_CORPUS AND ZK_BUILD_TESTS)
      add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME} ${F_CORPUS})
      set(tests ${F_NAME}_corpus)
    endif()
  endif()
  if(tests)
    set(env "QT_QPA_PLATFORM=offscreen;ZK_NO_AUDIO=1")
    if(ZK_SANITIZER_TEST_ENV)
      list(APPEND env "${ZK_SANITIZER_TEST_ENV}")
    endif()
    # Fuzzed readers call into system libraries built without frame pointers: the full unwinder
    # gives their leak stacks the library frames the suppressions name.
    if(ZK_SANITIZE STREQUAL "address")
      list(APPEND env "ASAN_OPTIONS=fast_unwind_on_malloc=0")
    endif()
    set_tests_properties(${tests} PROPERTIES LABELS fuzz ENVIRONMENT "${env}")
    # The budgeted runs explore new inputs, so they can find a new fault on any run: `make sanitize`
    # runs them; CI replays the corpora only (label fuzzing left out).
    if(TEST ${F_NAME}_fuzz)
      set_tests_properties(${F_NAME}_fuzz PROPERTIES LABELS "fuzz;fuzzing")
    endif()
  endif()
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# zk_add_screenshots(target): a program that takes an output folder and writes PNG files of windows,
# on the shared harness (zk/shots.h).
# `cmake --build --target screenshots` runs them all into build/screenshots.
function(zk_add_screenshots target)
  target_link_libraries(${target} PRIVATE zk_shots)
  set_property(GLOBAL APPEND PROPERTY ZK_SCREENSHOT_TOOLS ${target})
endfunction()

function(zk_finish_screenshots)
  get_property(tools GLOBAL PROPERTY ZK_SCREENSHOT_TOOLS)
  set(cmds)
  foreach(t IN LISTS tools)
    list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ZK_NO_AUDIO=1
         $<TARGET_FILE:${t}> ${CMAKE_SOURCE_DIR}/build/screenshots)
  endforeach()
  add_custom_target(screenshots
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_SOURCE_DIR}/build/screenshots
    ${cmds}
    COMMENT "Rendering windows into build/screenshots"
    VERBATIM)
  if(tools)
    add_dependencies(screenshots ${tools})
  endif()
endfunction()
