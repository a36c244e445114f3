// The port probe plug-in: note events go into a host-queue port as scheduled notes; the echo
// client hands each due note-on and note-off back to the port, which pairs them into host events.
#include "port_probe.h"
#include "probe_plugin.h"
#include "zk/accomp/ports/host_queue_port.h"

namespace zk::accomp::probe {
namespace {

using namespace com;

// Sends each message back unchanged from inside the port's own callback, ignoring the flag.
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

// Offsets of zero and no mute leave notes as they are, so a changed tick, key or velocity can't
// stem from track settings. The clock is the one real host service passed on.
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

  // Holds the reference taken in Connect until Disconnect releases it; null if the host has no
  // tempo clock.
  mfx::IHostTempoClock* clock = nullptr;
};

class ProbeFilter final : public frame::probe::NoSetting<frame::FilterBase> {
 public:
  ProbeFilter() : NoSetting(CLSID_PortProbe, CLSID_PortProbePage), port_(false, &link_) {
    client_.Attach(&port_, nullptr);
    port_.Open(nullptr, &client_);
  }

  HRESULT Connect(IUnknown* context) override {
    if (!context) return E_POINTER;
    void* clock = nullptr;
    if (SUCCEEDED(context->QueryInterface(mfx::IID_IHostTempoClock, &clock)))
      link_.clock = static_cast<mfx::IHostTempoClock*>(clock);
    // Gives up the reference that came with the context; only the one on the clock is kept. A host
    // without a clock still connects.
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
    // Set before the transport call, so that whatever the port emits during it lands in the queue
    // of this call.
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
    // The drain below needs this queue. Each pass plays up to the time at the head of the note
    // queue, stepping from one pending time to the next until none is left, which relies on
    // PlayUntil using up the entries due.
    port_.SetOutQueue(out);
    // Notes still sounding end where they were scheduled.
    while (port_.Notes() && port_.Notes()->count() > 0)
      port_.PlayUntil(shared::NoteQueuePeekTime(*port_.Notes()), false);
    port_.SetOutQueue(nullptr);
    return S_OK;
  }
  // Notes are first collected from the whole slice and then played up to thru; one that ends later
  // stays queued for a following call.
  HRESULT ProcessEvents(std::int32_t, std::int32_t thru, mfx::IHostEventQueue* in, mfx::IHostEventQueue* out) override {
    port_.SetOutQueue(out);
    std::int32_t n = 0;
    // Without a count the call ends here, so the port isn't advanced for this slice either.
    if (FAILED(in->GetCount(&n))) return S_OK;
    for (std::int32_t i = 0; i < n; ++i) {
      mfx::MfxEvent e;
      if (FAILED(in->GetAt(i, &e))) continue;
      if (e.kind != mfx::MfxNote) {
        // Other kinds go straight out, before PlayUntil runs, so they may stand in the queue ahead
        // of notes with earlier ticks.
        out->Add(&e);
        continue;
      }
      const MidiShortMsg on{static_cast<std::uint8_t>(0x90 | (e.channel & 0x0F)), e.data1, e.data2};
      // Turns a length into an absolute end: time 480 with duration 120 is queued as 480 to 600.
      port_.QueueNote({PackShortMsg(on), e.time, e.time + e.duration});
    }
    port_.PlayUntil(thru, false);
    return S_OK;
  }

 private:
  // Closes the port while the client and link it points to still exist.
  ~ProbeFilter() override { port_.Close(); }

  // Declared before port_ so that link and client are built first and destroyed last; the port
  // holds pointers to both.
  ProbeLink link_;
  EchoClient client_;
  CHostQueuePort port_;
};

struct ProbePage final : frame::probe::PlainPage {
  ProbePage() : PlainPage(CLSID_PortProbe, "Port") {}
};

}  // namespace
}  // namespace zk::accomp::probe

const zk::frame::PluginDescriptor& zk::frame::pluginDescriptor() {
  using namespace accomp::probe;
  // Built on the first call and kept, so the returned reference stays valid between calls.
  static const PluginDescriptor d = probe::Describe<ProbeFilter, ProbePage>(
      CLSID_PortProbe, CLSID_PortProbePage, kPortProbeName, "Zentrik Port Probe Property Page");
  return d;
}
