// What the server frame needs to know about Cyclet.
#include <new>

#include "zk/cyclet/cyclet.h"
#include "zk/cyclet/prop_page.h"
#include "zk/frame/server.h"

namespace zk::frame {

// Built on the first call and kept for the life of the program. Both factories use nothrow new, so
// when memory runs out they return null to the frame instead of throwing bad_alloc.
const PluginDescriptor& pluginDescriptor() {
  static const PluginDescriptor d{
      cyclet::CLSID_Cyclet,
      cyclet::CLSID_CycletPropPage,
      cyclet::kFilterName,
      cyclet::kPageName,
      []() -> com::IUnknown* {
        auto* f = new (std::nothrow) cyclet::CCyclet;
        return f ? f->unknown() : nullptr;
      },
      []() -> com::IUnknown* {
        auto* p = new (std::nothrow) cyclet::CCycletPropPage;
        return p ? p->propertyPage() : nullptr;
      },
  };
  return d;
}

}  // namespace zk::frame
