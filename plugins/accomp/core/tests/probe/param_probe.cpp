// The probe plug-in: its filter passes events through and saves its parameter set through the
// host's stream.
#include <cstring>

#include "param_probe.h"
#include "probe_plugin.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/core/streams.h"

namespace zk::accomp::probe {
namespace {

using namespace com;

// Adds no behaviour to CParamSet: the change hook is empty because the probe only stores values
// and hands them back.
class ProbeSet final : public CParamSet {
 public:
  ProbeSet() : CParamSet(CParamRegistry::Instance(), nullptr) {}

 protected:
  void OnParamChanged(std::int32_t) override {}
};

class ProbeFilter final : public frame::probe::WithProbe<frame::FilterBase, IParamProbe, IID_IParamProbe> {
 public:
  ProbeFilter() : WithProbe(CLSID_ParamProbe, CLSID_ParamProbePage) {}

  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    CUniIStream s(stream);
    // Load, Save and GetSizeMax must share one mask, so that what is read and measured matches
    // what was written.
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
    // Runs the same Write as Save against a stream with no target and takes its byte count, so the
    // size follows the current contents, texts included.
    CUniStream counter;
    set_.Write(counter, kProbeMask);
    *size = static_cast<std::uint64_t>(counter.bytesWritten());
    return S_OK;
  }

  std::int32_t value(std::int32_t id) override { return set_.GetValue(id); }
  void setValue(std::int32_t id, std::int32_t v) override { set_.SetValue(id, v, false); }
  bool text(std::int32_t id, char* out, std::int32_t size) override {
    const auto t = set_.GetText(id);
    // The size check must precede the subtraction below, where a size of 0 would turn into a huge
    // unsigned length. On false the caller's buffer is left as it was.
    if (!t || size <= 0) return false;
    // One byte is kept for the closing zero: "Live set" with a size of 4 copies three bytes and
    // gives "Liv".
    const auto n = std::min<std::size_t>(t->size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, t->data(), n);
    out[n] = '\0';
    return true;
  }
  void setText(std::int32_t id, const char* t) override {
    // A null pointer means no text at all, while an empty string is passed on as a text of length
    // zero.
    set_.SetText(id, t ? std::optional<std::string_view>(t) : std::nullopt, false);
  }

 private:
  ProbeSet set_;
};

struct ProbePage final : frame::probe::PlainPage {
  ProbePage() : PlainPage(CLSID_ParamProbe, "Parameters") {}
};

}  // namespace
}  // namespace zk::accomp::probe

const zk::frame::PluginDescriptor& zk::frame::pluginDescriptor() {
  using namespace accomp::probe;
  // Inside this function probe means zk::frame::probe, while ProbeFilter and ProbePage come from
  // the using directive. The static is built on the first call and keeps the returned reference
  // valid afterwards.
  static const PluginDescriptor d = probe::Describe<ProbeFilter, ProbePage>(
      CLSID_ParamProbe, CLSID_ParamProbePage, "Zentrik Parameter Probe", "Zentrik Parameter Probe Property Page");
  return d;
}
