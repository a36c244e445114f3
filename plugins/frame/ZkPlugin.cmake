# zk_add_plugin(NAME n SOURCES ... [LIBS ...])
# A plug-in library lib<n>.so in <build>/bin: hidden visibility, the frame compiled in, and only
# DllGetClassObject, DllCanUnloadNow, DllRegisterServer and DllUnregisterServer exported.
# The plug-in defines zk::frame::pluginDescriptor().
#
# Code of a plug-in outlives the host's last call into it: calls queued to the window thread, the
# host poll's timer, process-wide state. Whatever hands such code to Qt holds a module lock
# (zk::frame::module::Lock), so DllCanUnloadNow answers no meanwhile; and the library is linked
# never to be unmapped (-z nodelete), for a host that closes it regardless.
#
# Each plug-in folder's CMakeLists.txt starts with
#   include(${CMAKE_SOURCE_DIR}/plugins/frame/ZkPlugin.cmake)
# (plugins/frame/CMakeLists.txt includes it too; including it again is harmless).
include_guard(GLOBAL)

function(zk_add_plugin)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(frame ${CMAKE_SOURCE_DIR}/plugins/frame)
  add_library(${P_NAME} MODULE ${P_SOURCES} ${frame}/src/exports.cpp)
  target_link_libraries(${P_NAME} PRIVATE zk_plugin_frame ${P_LIBS})
  set_target_properties(${P_NAME} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${frame}/src/exports.map)
  target_link_options(${P_NAME} PRIVATE "LINKER:--version-script=${frame}/src/exports.map" "LINKER:-z,nodelete")
  if(NOT ZK_SANITIZE)
    # A symbol left unresolved (a missing pluginDescriptor, a library not linked) fails the link,
    # not the host's dlopen. Sanitizer runtimes are resolved from the program, so not there.
    target_link_options(${P_NAME} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
