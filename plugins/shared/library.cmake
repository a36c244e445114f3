# Streams, Standard MIDI Files, pattern track and warning box.
# Included twice: first to list sources, then (ZK_SHARED_AFTER_TARGETS) to add tests.
if(NOT ZK_SHARED_AFTER_TARGETS)
  list(APPEND ZK_SHARED_SOURCES src/streams.cpp src/registry_stream.cpp src/settings.cpp src/warning_dlg.cpp src/smf.cpp
       src/midi_track.cpp src/version_info.cpp)
  # The dialog face of every plug-in page and bar.
  list(APPEND ZK_SHARED_UI_SOURCES src/dialog_font.cpp include/zk/shared/dialog_font.h)
  # Clipboard and drag data in the plug-ins' own forms.
  list(APPEND ZK_SHARED_UI_SOURCES src/mime_data.cpp include/zk/shared/mime_data.h)
else()
  zk_add_test(NAME zk_shared_library_tests SOURCES tests/streams_test.cpp tests/settings_test.cpp tests/warning_test.cpp tests/smf_test.cpp
              tests/midi_track_test.cpp tests/version_info_test.cpp LIBS zk_plugin_shared)
  target_link_libraries(zk_plugin_shared PRIVATE ${CMAKE_DL_LIBS})
  # Files the pattern track writes are also read by the stand-in host's reader when it is built
  # (zk_mfxhost is defined later in the build; the name is resolved when the build is generated).
  if(TARGET zk_shared_library_tests AND "mfxhost" IN_LIST ZK_MODULES AND EXISTS ${CMAKE_SOURCE_DIR}/mfxhost/CMakeLists.txt)
    target_link_libraries(zk_shared_library_tests PRIVATE zk_mfxhost)
    target_compile_definitions(zk_shared_library_tests PRIVATE ZK_SHARED_WITH_HOST)
  endif()
  zk_add_fuzz(NAME shared_smf_fuzz SOURCES ${CMAKE_SOURCE_DIR}/tools/fuzz/shared_smf_fuzz.cpp LIBS zk_plugin_shared
              CORPUS ${CMAKE_SOURCE_DIR}/tools/fuzz/corpus/shared_smf)
  # The warning box as the message seam draws it.
  add_executable(shared_screenshots tools/shared_screenshots.cpp)
  target_link_libraries(shared_screenshots PRIVATE zk_plugin_shared zk_ui Qt6::Widgets)
  zk_add_screenshots(shared_screenshots)
  zk_add_bench(NAME shared_smf_bench SOURCES ${CMAKE_SOURCE_DIR}/tools/bench/shared_smf_bench.cpp LIBS zk_plugin_shared)
endif()
