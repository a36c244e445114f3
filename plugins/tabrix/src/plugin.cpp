// What the server frame needs to know about Tabrix Lite.
#include <new>

#include "zk/frame/server.h"
#include "zk/tabrix/ctabrix.h"
#include "zk/tabrix/ui/panel.h"

namespace zk::frame {

const PluginDescriptor& pluginDescriptor() {
  static const PluginDescriptor d{
      tabrix::CLSID_Tabrix,
      tabrix::CLSID_TabrixPanel,
      tabrix::kFilterName,
      tabrix::kPageName,
      []() -> com::IUnknown* {
        auto* f = new (std::nothrow) tabrix::CTabrix;
        return f ? f->unknown() : nullptr;
      },
      []() -> com::IUnknown* {
        auto* p = new (std::nothrow) tabrix::ui::CTabrixPanel;
        return p ? p->propertyPage() : nullptr;
      },
      // Hosts never unload the module once loaded.
      []() { return false; },
  };
  return d;
}

}  // namespace zk::frame
