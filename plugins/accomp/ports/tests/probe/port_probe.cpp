// The port probe plug-in: note events go into a host-queue port as scheduled notes; the echo
// client hands each due note-on and note-off back to the port, which pairs them into host events.
#include <QWidget>

#include <new>

#include "port_probe.h"
#include "zk/accomp/ports/host_queue_port.h"
#include "zk/frame/filter_base.h"
#include "zk/frame/page_base.h"
#include "zk/frame/server.h"

namespace zk::accomp::probe {
namespace {

using namespace com;

class EchoClient final : public CMidiPortClient {
 public:
  void OnParamChanged(std::int32_t) override {}
  void OnParamsChanged(std::int32_t) override {}
  void Idle() override {}
  void OnStop() override {}
  void OnStart() override {}
  void OnLoop() override {}
  void OnMidiInput(MidiShortMsg m, std::int32_t) override {
    if (port_) port_->OutputMessage(m, 0);
  }
  void ProcessSlice() override {}
  void Reset() override {}
};

class ProbeLink final : public PortHostLink {
 public:
  bool IntegrationActive() override { return false; }
  bool HasHostDocument() override { return true; }
  bool TrackKnown() override { return false; }
  std::int32_t TrackTimeOffset() override { return 0; }
  std::int32_t TrackKeyOffset() override { return 0; }
  std::int32_t TrackVelocityOffset() override { return 0; }
  bool TrackMuted() override { return false; }
  std::int32_t TrackLazyValue() override { return 0; }
  std::int32_t EffectBinIndex() override { return 0; }
  std::int32_t OutputPort() override { return 0; }
  mfx::IHostTempoClock* TempoClock() override { return clock; }
  mfx::IHostMeterService* MeterService() override { return nullptr; }

  mfx::IHostTempoClock* clock = nullptr;
};

class ProbeFilter final : public frame::FilterBase {
 public:
  ProbeFilter() : FilterBase(CLSID_PortProbe, CLSID_PortProbePage), port_(false, &link_) {
    client_.Attach(&port_, nullptr);
    port_.Open(nullptr, &client_);
  }

  HRESULT Connect(IUnknown* context) override {
    if (!context) return E_POINTER;
    void* clock = nullptr;
    if (SUCCEEDED(context->QueryInterface(mfx::IID_IHostTempoClock, &clock)))
      link_.clock = static_cast<mfx::IHostTempoClock*>(clock);
    context->Release();
    return S_OK;
  }
  HRESULT Disconnect() override {
    port_.SetOutQueue(nullptr);
    if (link_.clock) link_.clock->Release();
    link_.clock = nullptr;
    return FilterBase::Disconnect();
  }
  HRESULT BeginPlay(std::int32_t time, mfx::IHostEventQueue* out) override {
    port_.SetOutQueue(out);
    port_.TransportStart(time);
    return S_OK;
  }
  HRESULT LoopPlay(std::int32_t restart, std::int32_t, mfx::IHostEventQueue* out) override {
    port_.SetOutQueue(out);
    port_.TransportLoop(restart);
    return S_OK;
  }
  HRESULT EndPlay(std::int32_t, mfx::IHostEventQueue* out) override {
    port_.SetOutQueue(out);
    // Notes still sounding end where they were scheduled.
    while (port_.Notes() && port_.Notes()->count() > 0)
      port_.PlayUntil(shared::NoteQueuePeekTime(*port_.Notes()), false);
    port_.SetOutQueue(nullptr);
    return S_OK;
  }
  HRESULT ProcessEvents(std::int32_t, std::int32_t thru, mfx::IHostEventQueue* in, mfx::IHostEventQueue* out) override {
    port_.SetOutQueue(out);
    std::int32_t n = 0;
    if (FAILED(in->GetCount(&n))) return S_OK;
    for (std::int32_t i = 0; i < n; ++i) {
      mfx::MfxEvent e;
      if (FAILED(in->GetAt(i, &e))) continue;
      if (e.kind != mfx::MfxNote) {
        out->Add(&e);
        continue;
      }
      const MidiShortMsg on{static_cast<std::uint8_t>(0x90 | (e.channel & 0x0F)), e.data1, e.data2};
      port_.QueueNote({PackShortMsg(on), e.time, e.time + e.duration});
    }
    port_.PlayUntil(thru, false);
    return S_OK;
  }
  HRESULT ProcessMidiInput(mfx::IHostDataQueue*, mfx::IHostDataQueue*) override { return S_OK; }
  HRESULT Load(IStream*) override { return S_OK; }
  HRESULT Save(IStream*, BOOL) override { return S_OK; }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    *size = 0;
    return S_OK;
  }

 private:
  ~ProbeFilter() override { port_.Close(); }

  ProbeLink link_;
  EchoClient client_;
  CHostQueuePort port_;
};

class ProbePage final : public frame::PageBase {
 public:
  ProbePage() : PageBase(CLSID_PortProbe) {}

 protected:
  QWidget* createWindow(QWidget* parent) override { return new QWidget(parent); }
  std::string title() const override { return "Port"; }
};

IUnknown* createFilter() {
  auto* f = new (std::nothrow) ProbeFilter;
  return f ? f->unknown() : nullptr;
}
IUnknown* createPage() { return static_cast<IPropertyPage*>(new (std::nothrow) ProbePage); }

}  // namespace
}  // namespace zk::accomp::probe

const zk::frame::PluginDescriptor& zk::frame::pluginDescriptor() {
  static const PluginDescriptor d{accomp::probe::CLSID_PortProbe,
                                  accomp::probe::CLSID_PortProbePage,
                                  accomp::probe::kPortProbeName,
                                  "Zentrik Port Probe Property Page",
                                  &accomp::probe::createFilter,
                                  &accomp::probe::createPage,
                                  nullptr};
  return d;
}
