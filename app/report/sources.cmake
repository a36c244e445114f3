# Settings report, web page and the map and controller editors of Tonalith.
set(_rep ${CMAKE_CURRENT_LIST_DIR})
target_sources(zk_tonalith PRIVATE
  ${_rep}/settings_report.cpp
  ${_rep}/settings_report.h
  ${_rep}/graph_model.cpp
  ${_rep}/graph_model.h
  ${_rep}/graph_forms.cpp
  ${_rep}/graph_forms.h
  ${_rep}/report_commands.cpp
  ${_rep}/report_commands.h)
target_include_directories(zk_tonalith PUBLIC ${_rep})
target_link_libraries(zk_tonalith PUBLIC Qt6::PrintSupport)

zk_add_test(NAME tonalith_report_tests
            SOURCES ${_rep}/tests/report_text_test.cpp ${_rep}/tests/graph_model_test.cpp
            LIBS zk_tonalith zk_ui)
zk_add_test(NAME tonalith_report_window_tests
            SOURCES ${_rep}/tests/report_window_test.cpp
            LIBS zk_tonalith zk_ui QT)

add_executable(tonalith_report_screenshots ${_rep}/screenshots.cpp)
target_link_libraries(tonalith_report_screenshots PRIVATE zk_tonalith)
zk_add_screenshots(tonalith_report_screenshots)
