# Helpers shared by every module's CMakeLists.txt.
set(ZK_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# zk_add_test(NAME name SOURCES ... LIBS ... [QT])
# A GoogleTest program registered with CTest. QT: runs under a QApplication on the offscreen platform.
function(zk_add_test)
  cmake_parse_arguments(T "QT" "NAME" "SOURCES;LIBS" ${ARGN})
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
  set(env_script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake")
  file(WRITE "${env_script}"
       "if(${T_NAME}_TESTS)\n"
       "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT \"${env}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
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
function(zk_add_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(ZK_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    if(F_CORPUS AND ZK_BUILD_TESTS)
      add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME} -runs=0 ${F_CORPUS})
    endif()
  else()
    add_executable(${F_NAME} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tools/fuzz/corpus_main.cpp)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    if(F_CORPUS AND ZK_BUILD_TESTS)
      add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME} ${F_CORPUS})
    endif()
  endif()
  if(F_CORPUS AND ZK_BUILD_TESTS AND ZK_SANITIZER_TEST_ENV)
    set_tests_properties(${F_NAME}_corpus PROPERTIES ENVIRONMENT "${ZK_SANITIZER_TEST_ENV}")
  endif()
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# zk_add_screenshots(target): a program that takes an output folder and writes PNG files of windows.
# `cmake --build --target screenshots` runs them all into build/screenshots.
function(zk_add_screenshots target)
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
