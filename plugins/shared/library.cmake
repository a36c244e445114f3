# Streams, Standard MIDI Files, pattern track and warning box.
# Included twice: first to list sources, then (ZK_SHARED_AFTER_TARGETS) to add tests.
if(NOT ZK_SHARED_AFTER_TARGETS)
  list(APPEND ZK_SHARED_SOURCES src/streams.cpp src/registry_stream.cpp src/warning_dlg.cpp src/smf.cpp
       src/midi_track.cpp)
  # list(APPEND ZK_SHARED_UI_SOURCES src/...)
else()
  zk_add_test(NAME zk_shared_library_tests SOURCES tests/streams_test.cpp tests/warning_test.cpp tests/smf_test.cpp
              tests/midi_track_test.cpp LIBS zk_plugin_shared)
  # Files the pattern track writes are also read by the stand-in host's reader when it is built
  # (zk_mfxhost is defined later in the build; the name is resolved when the build is generated).
  if(TARGET zk_shared_library_tests AND "mfxhost" IN_LIST ZK_MODULES AND EXISTS ${CMAKE_SOURCE_DIR}/mfxhost/CMakeLists.txt)
    target_link_libraries(zk_shared_library_tests PRIVATE zk_mfxhost)
    target_compile_definitions(zk_shared_library_tests PRIVATE ZK_SHARED_WITH_HOST)
  endif()
endif()
