# The project, settings and scales files and the File-menu project commands of Tonalith.
set(ZK_PROJECT_DIR ${CMAKE_CURRENT_LIST_DIR})
target_sources(zk_tonalith PRIVATE
  ${ZK_PROJECT_DIR}/projectfiles.cpp
  ${ZK_PROJECT_DIR}/settingsfile.cpp
  ${ZK_PROJECT_DIR}/pathsform.cpp
  ${ZK_PROJECT_DIR}/projectcommands.cpp
  ${ZK_PROJECT_DIR}/projectfiles.h
  ${ZK_PROJECT_DIR}/settingsfile.h
  ${ZK_PROJECT_DIR}/pathsform.h
  ${ZK_PROJECT_DIR}/projectcommands.h)
target_include_directories(zk_tonalith PUBLIC ${ZK_PROJECT_DIR})

zk_add_test(NAME tonalith_project_files_tests SOURCES ${ZK_PROJECT_DIR}/tests/projectfiles_test.cpp LIBS zk_tonalith)
zk_add_test(NAME tonalith_project_tests SOURCES ${ZK_PROJECT_DIR}/tests/projectcommands_test.cpp
            LIBS zk_tonalith zk_ui zk_midi QT)
zk_add_fuzz(NAME tonalith_project_fuzz SOURCES ${ZK_PROJECT_DIR}/project_fuzz.cpp LIBS zk_tonalith
            CORPUS ${ZK_PROJECT_DIR}/tests/data/fuzz_corpus)

add_executable(tonalith_project_screenshots ${ZK_PROJECT_DIR}/screenshots.cpp)
target_link_libraries(tonalith_project_screenshots PRIVATE zk_tonalith)
zk_add_screenshots(tonalith_project_screenshots)
