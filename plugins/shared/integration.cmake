# Host integration: track info, live-filter list, host poll, position texts.
# Included twice: first to list sources, then (ZK_SHARED_AFTER_TARGETS) to add tests.
if(NOT ZK_SHARED_AFTER_TARGETS)
  list(APPEND ZK_SHARED_SOURCES src/host_integration.cpp src/track_info.cpp src/live_filters.cpp)
  list(APPEND ZK_SHARED_UI_SOURCES src/host_poll.cpp
       # The plug-ins' common window pieces: about box, credits and logo, the transparent button.
       src/about_dlg.cpp include/zk/shared/about_dlg.h
       src/transparent_button.cpp include/zk/shared/transparent_button.h
       # The tree combo: a combo box whose drop-down part is a tree (styles and folder variants).
       src/tree_combo.cpp include/zk/shared/tree_combo.h)
else()
  # The tests export the provider entry themselves, as a host program does.
  zk_add_test(NAME zk_shared_integration_tests SOURCES tests/integration_test.cpp LIBS zk_plugin_shared zk_registry THREADS)
  zk_add_test(NAME zk_shared_host_poll_tests SOURCES tests/host_poll_test.cpp tests/widgets_test.cpp tests/dialog_font_test.cpp
              LIBS zk_plugin_shared_ui QT THREADS)
  zk_add_test(NAME zk_shared_tree_combo_tests SOURCES tests/tree_combo_test.cpp LIBS zk_plugin_shared_ui QT)
  foreach(t zk_shared_integration_tests zk_shared_host_poll_tests)
    if(TARGET ${t})
      target_include_directories(${t} PRIVATE tests)
      target_link_options(${t} PRIVATE "LINKER:--export-dynamic-symbol=ZkMfxHostIntegration")
    endif()
  endforeach()
endif()
