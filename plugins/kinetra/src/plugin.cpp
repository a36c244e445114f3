// What the server frame needs to know about KinetraLite.
#include <new>

#include "zk/frame/server.h"
#include "zk/kinetra/ids.h"
#include "zk/kinetra/prop_page.h"
#include "zk/kinetra/velocity_filter.h"

namespace zk::frame {

// The static is built on the first call and the same object is returned from then on, so callers
// may keep the reference.
const PluginDescriptor& pluginDescriptor() {
  static const PluginDescriptor d{
      kinetra::CLSID_Kinetra,
      kinetra::CLSID_KinetraPropPage,
      kinetra::kFilterName,
      kinetra::kPageName,
      []() -> com::IUnknown* {
        // With nothrow a failed allocation of the object yields null, which the next line hands on
        // as nullptr.
        auto* f = new (std::nothrow) kinetra::VelocityFilter;
        return f ? f->unknown() : nullptr;
      },
      []() -> com::IUnknown* {
        auto* p = new (std::nothrow) kinetra::KinetraPropPage;
        return p ? p->propertyPage() : nullptr;
      },
  };
  return d;
}

}  // namespace zk::frame
