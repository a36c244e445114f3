// What the server frame needs to know about the accompaniment plug-in.
#include <new>

#include "zk/accomp/plugin/accomp_filter.h"
#include "zk/accomp/plugin/filter_page.h"
#include "zk/frame/server.h"

namespace zk::frame {

// Gives the server frame a single descriptor, built on the first call and kept for later ones,
// with the class ids, names, two object factories and the unload check. A factory returns null
// when its allocation fails, so no exception leaves it.
const PluginDescriptor& pluginDescriptor() {
  static const PluginDescriptor d{
      accomp::CLSID_AccompFilter,
      accomp::CLSID_AccompFilterPage,
      accomp::kFilterName,
      accomp::kPageName,
      []() -> com::IUnknown* {
        auto* f = new (std::nothrow) accomp::CAccompFilter;
        return f ? f->unknown() : nullptr;
      },
      []() -> com::IUnknown* {
        auto* p = new (std::nothrow) accomp::CFilterPropertyPage;
        return p ? p->propertyPage() : nullptr;
      },
      &accomp::PluginApp::MayUnloadModule,
  };
  return d;
}

}  // namespace zk::frame
