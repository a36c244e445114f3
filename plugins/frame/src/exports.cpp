// The four exports of a plug-in library. Compiled into every plug-in (zk_add_plugin adds it); the
// plug-in defines zk::frame::pluginDescriptor().
#include "zk/frame/server.h"

#define ZK_EXPORT __attribute__((visibility("default")))

extern "C" {

ZK_EXPORT zk::com::HRESULT DllGetClassObject(const zk::com::CLSID& clsid, const zk::com::IID& iid, void** out) {
  return zk::frame::getClassObject(zk::frame::pluginDescriptor(), clsid, iid, out);
}

ZK_EXPORT zk::com::HRESULT DllCanUnloadNow() { return zk::frame::canUnloadNow(zk::frame::pluginDescriptor()); }

ZK_EXPORT zk::com::HRESULT DllRegisterServer() {
  return zk::frame::registerServer(zk::frame::pluginDescriptor(), zk::frame::modulePath());
}

ZK_EXPORT zk::com::HRESULT DllUnregisterServer() { return zk::frame::unregisterServer(zk::frame::pluginDescriptor()); }

}  // extern "C"
