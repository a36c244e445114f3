# Streams, Standard MIDI Files, pattern track and warning box.
# Included twice: first to list sources, then (ZK_SHARED_AFTER_TARGETS) to add tests.
if(NOT ZK_SHARED_AFTER_TARGETS)
  list(APPEND ZK_SHARED_SOURCES src/streams.cpp src/registry_stream.cpp src/warning_dlg.cpp)
  # list(APPEND ZK_SHARED_UI_SOURCES src/...)
else()
  zk_add_test(NAME zk_shared_library_tests SOURCES tests/streams_test.cpp tests/warning_test.cpp LIBS zk_plugin_shared)
endif()
