// What the server frame needs to know about KinetraLite.
#include <new>

#include "zk/frame/server.h"
#include "zk/kinetra/ids.h"
#include "zk/kinetra/velocity_filter.h"

namespace zk::frame {

const PluginDescriptor& pluginDescriptor() {
  static const PluginDescriptor d{
      kinetra::CLSID_Kinetra,
      kinetra::CLSID_KinetraPropPage,
      kinetra::kFilterName,
      kinetra::kPageName,
      []() -> com::IUnknown* {
        auto* f = new (std::nothrow) kinetra::VelocityFilter;
        return f ? f->unknown() : nullptr;
      },
      // The property page is not built yet: its factory answers that it cannot make one.
      []() -> com::IUnknown* { return nullptr; },
  };
  return d;
}

}  // namespace zk::frame
