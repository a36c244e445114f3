# Banks, scales and SoundFont dialogs of Tonalith, and the link to the SoundFont manager.
set(_banks ${CMAKE_CURRENT_LIST_DIR})
target_sources(zk_tonalith PRIVATE
  ${_banks}/sfmanager.cpp ${_banks}/sfmanager.h
  ${_banks}/sfload_form.cpp ${_banks}/sfload_form.h
  ${_banks}/bank_forms.cpp ${_banks}/bank_forms.h
  ${_banks}/patches_form.cpp ${_banks}/patches_form.h
  ${_banks}/bank_commands.cpp ${_banks}/bank_commands.h)
target_include_directories(zk_tonalith PUBLIC ${_banks} ${CMAKE_SOURCE_DIR}/platform/soundfont/manager/include)
target_link_libraries(zk_tonalith PUBLIC zk_patchgrid ${CMAKE_DL_LIBS})
set_source_files_properties(${_banks}/sfmanager.cpp PROPERTIES
  COMPILE_DEFINITIONS ZK_INSTALLED_LIB_DIR="${CMAKE_INSTALL_FULL_LIBDIR}")
# The manager library is loaded from the program's folder at run time.
if(TARGET zksfman)
  add_dependencies(zk_tonalith zksfman)
endif()

zk_add_test(NAME tonalith_banks_tests
            SOURCES ${_banks}/tests/sfload_test.cpp ${_banks}/tests/commands_test.cpp ${_banks}/tests/banks_fixture.h
                    ${_banks}/tests/wiring_test.cpp
            LIBS zk_tonalith zk_ui QT)
if(TARGET tonalith_banks_tests)
  target_include_directories(tonalith_banks_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/soundfont/editor/tests)
  target_link_libraries(tonalith_banks_tests PRIVATE zk_synth)
  if(TARGET zksfman)
    target_compile_definitions(tonalith_banks_tests PRIVATE ZK_HAVE_SFMAN=1)
  endif()
  if(TARGET duzuve_data)
    add_dependencies(tonalith_banks_tests duzuve_data)
  endif()
  # A manager with a chosen number of devices, for the device choice.
  add_library(zk_fake_sfman SHARED ${_banks}/tests/fake_manager.cpp)
  target_include_directories(zk_fake_sfman PRIVATE ${CMAKE_SOURCE_DIR}/platform/soundfont/manager/include)
  add_dependencies(tonalith_banks_tests zk_fake_sfman)
endif()

add_executable(tonalith_banks_screenshots ${_banks}/screenshots.cpp)
target_link_libraries(tonalith_banks_screenshots PRIVATE zk_tonalith)
zk_add_screenshots(tonalith_banks_screenshots)
target_compile_definitions(tonalith_banks_screenshots PRIVATE ZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
