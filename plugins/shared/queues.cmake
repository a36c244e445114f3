# Timed MIDI queues: rings, note queues and message queues kept in time order.
# Included twice: first to list sources, then (ZK_SHARED_AFTER_TARGETS) to add tests.
if(NOT ZK_SHARED_AFTER_TARGETS)
  list(APPEND ZK_SHARED_SOURCES src/timed_queues.cpp)
else()
  zk_add_test(NAME shared_queue_tests SOURCES tests/timed_queues_test.cpp LIBS zk_plugin_shared THREADS)
endif()
