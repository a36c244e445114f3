# Timed MIDI queues: rings, note queues and message queues kept in time order.
# Included twice: first to list sources, then (ZK_SHARED_AFTER_TARGETS) to add tests.
if(NOT ZK_SHARED_AFTER_TARGETS)
  # list(APPEND ZK_SHARED_SOURCES src/...)
  # list(APPEND ZK_SHARED_UI_SOURCES src/...)
else()
  # zk_add_test(...)
endif()
