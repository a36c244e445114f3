// What the server frame needs to know about Evenor.
#include <new>

#include "zk/evenor/evenor.h"
#include "zk/evenor/prop_page.h"
#include "zk/frame/server.h"

namespace zk::frame {

const PluginDescriptor& pluginDescriptor() {
  // A local static is built on the first call, thread-safely, and each later call returns a
  // reference to that same object.
  static const PluginDescriptor d{
      evenor::CLSID_Evenor,
      evenor::CLSID_EvenorPropPage,
      evenor::kFilterName,
      evenor::kPageName,
      []() -> com::IUnknown* {
        // With nothrow, a failed allocation gives null, which the lambda passes on instead of
        // throwing bad_alloc at its caller.
        auto* f = new (std::nothrow) evenor::CEvenor;
        return f ? f->unknown() : nullptr;
      },
      []() -> com::IUnknown* {
        auto* p = new (std::nothrow) evenor::CEvenorPropPage;
        return p ? p->propertyPage() : nullptr;
      },
  };
  return d;
}

}  // namespace zk::frame
