// The probe plug-in: its filter passes events through and saves its parameter set through the
// host's stream.
#include <QWidget>

#include <cstring>
#include <new>

#include "param_probe.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/core/streams.h"
#include "zk/frame/filter_base.h"
#include "zk/frame/page_base.h"
#include "zk/frame/server.h"

namespace zk::accomp::probe {
namespace {

using namespace com;

class ProbeSet final : public CParamSet {
 public:
  ProbeSet() : CParamSet(CParamRegistry::Instance(), nullptr) {}

 protected:
  void OnParamChanged(std::int32_t) override {}
};

class ProbeFilter final : public frame::FilterBase, public IParamProbe {
 public:
  ProbeFilter() : FilterBase(CLSID_ParamProbe, CLSID_ParamProbePage) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_IParamProbe) {
      *out = static_cast<IParamProbe*>(this);
      AddRef();
      return S_OK;
    }
    return FilterBase::QueryInterface(iid, out);
  }
  ULONG AddRef() override { return FilterBase::AddRef(); }
  ULONG Release() override { return FilterBase::Release(); }

  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    CUniIStream s(stream);
    return set_.Read(s, kProbeMask) ? S_OK : E_FAIL;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    if (!stream) return E_POINTER;
    CUniIStream s(stream);
    set_.Write(s, kProbeMask);
    return S_OK;
  }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    CUniStream counter;
    set_.Write(counter, kProbeMask);
    *size = static_cast<std::uint64_t>(counter.bytesWritten());
    return S_OK;
  }

  std::int32_t value(std::int32_t id) override { return set_.GetValue(id); }
  void setValue(std::int32_t id, std::int32_t v) override { set_.SetValue(id, v, false); }
  bool text(std::int32_t id, char* out, std::int32_t size) override {
    const auto t = set_.GetText(id);
    if (!t || size <= 0) return false;
    const auto n = std::min<std::size_t>(t->size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, t->data(), n);
    out[n] = '\0';
    return true;
  }
  void setText(std::int32_t id, const char* t) override {
    set_.SetText(id, t ? std::optional<std::string_view>(t) : std::nullopt, false);
  }

 private:
  ProbeSet set_;
};

class ProbePage final : public frame::PageBase {
 public:
  ProbePage() : PageBase(CLSID_ParamProbe) {}

 protected:
  QWidget* createWindow(QWidget* parent) override { return new QWidget(parent); }
  std::string title() const override { return "Parameters"; }
};

IUnknown* createFilter() {
  auto* f = new (std::nothrow) ProbeFilter;
  return f ? f->unknown() : nullptr;
}
IUnknown* createPage() { return static_cast<IPropertyPage*>(new (std::nothrow) ProbePage); }

}  // namespace
}  // namespace zk::accomp::probe

const zk::frame::PluginDescriptor& zk::frame::pluginDescriptor() {
  static const PluginDescriptor d{accomp::probe::CLSID_ParamProbe,
                                  accomp::probe::CLSID_ParamProbePage,
                                  "Zentrik Parameter Probe",
                                  "Zentrik Parameter Probe Property Page",
                                  &accomp::probe::createFilter,
                                  &accomp::probe::createPage,
                                  nullptr};
  return d;
}
