/*
 * Stands in for a plug-in so that a test can steer it through public fields and read back what the
 * host did. Connect asks the context for its services and keeps the tempo clock until Disconnect.
 * ProcessEvents notes its window, then copies events from the input queue to the output queue,
 * changing them as the fields say. Lifetime follows the COM reference count, so a test that reads
 * the fields after the host has let go must hold a reference of its own.
 */
#pragma once
// An in-process filter for engine tests: passes events on (optionally transposed), records the calls
// it gets and the services its context answered, and saves a few bytes of state. It can refuse
// Connect, be bypassed (not part of its state, as a page's bypass button) and, as filters under host
// integration do, put its output on the channel of the track it sits on.
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zk/com/persist.h"
#include "zk/mfx/host_integration.h"
#include "zk/mfx/mfx.h"

namespace zk::mfxhost::testing {

// The length travels in the event itself, so no separate note-off is needed. The channel keeps the
// default of MfxEvent.
inline mfx::MfxEvent note(std::int32_t t, int key, int dur, int velocity = 100) {
  mfx::MfxEvent e;
  e.time = t;
  e.kind = mfx::MfxNote;
  e.data1 = static_cast<std::uint8_t>(key);
  e.data2 = static_cast<std::uint8_t>(velocity);
  e.duration = dur;
  return e;
}

class RecordingFilter final : public mfx::IMfxEventFilter, public com::IPersistStream {
 public:
  static RecordingFilter* create() { return new RecordingFilter; }

  // Both bases derive from IUnknown, so the cast must name one of them. IUnknown is answered
  // through the filter base each time, which keeps the object's COM identity the same whichever
  // interface is asked.
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    if (iid == com::IID_IUnknown || iid == mfx::IID_IMfxEventFilter) {
      *out = static_cast<mfx::IMfxEventFilter*>(this);
    } else if (iid == com::IID_IPersistStream) {
      *out = static_cast<com::IPersistStream*>(this);
    } else {
      *out = nullptr;
      return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
  }
  com::ULONG AddRef() override { return static_cast<com::ULONG>(++refs); }
  com::ULONG Release() override {
    // The count is copied first because refs no longer exists once the object has deleted itself.
    int n = --refs;
    if (n == 0) delete this;
    return static_cast<com::ULONG>(n);
  }

  // The call takes over the caller's reference to context, so both the refusing and the accepting
  // path release it.
  com::HRESULT Connect(com::IUnknown* context) override {
    calls.push_back("Connect");
    // Runs before connectResult is looked at, so the hook is also called for a Connect that is
    // then refused.
    if (onConnect) onConnect();
    if (com::FAILED(connectResult)) {
      context->Release();
      return connectResult;
    }
    hasTempo = com::SUCCEEDED(context->QueryInterface(mfx::IID_IHostTempoClock, reinterpret_cast<void**>(&tempo)));
    // The meter and key services are asked for just to learn whether they exist, and are released
    // at once.
    mfx::IHostMeterService* meter = nullptr;
    hasMeter = com::SUCCEEDED(context->QueryInterface(mfx::IID_IHostMeterService, reinterpret_cast<void**>(&meter)));
    if (meter) meter->Release();
    mfx::IHostKeyService* key = nullptr;
    hasKey = com::SUCCEEDED(context->QueryInterface(mfx::IID_IHostKeyService, reinterpret_cast<void**>(&key)));
    if (key) key->Release();
    com::IUnknown* marker = nullptr;
    // The marker's presence is the whole answer: a context that supplies it makes this filter
    // record an offline run.
    offline = com::SUCCEEDED(context->QueryInterface(mfx::IID_IHostOfflineMarker, reinterpret_cast<void**>(&marker)));
    if (marker) marker->Release();
    context->Release();
    return com::S_OK;
  }
  com::HRESULT Disconnect() override {
    calls.push_back("Disconnect");
    if (tempo) tempo->Release();
    tempo = nullptr;
    return com::S_OK;
  }
  com::HRESULT BeginPlay(std::int32_t time, mfx::IHostEventQueue*) override {
    calls.push_back("BeginPlay " + std::to_string(time));
    return com::S_OK;
  }
  com::HRESULT LoopPlay(std::int32_t restart, std::int32_t stop, mfx::IHostEventQueue*) override {
    calls.push_back("LoopPlay " + std::to_string(restart) + " " + std::to_string(stop));
    return com::S_OK;
  }
  com::HRESULT EndPlay(std::int32_t time, mfx::IHostEventQueue*) override {
    calls.push_back("EndPlay " + std::to_string(time));
    return com::S_OK;
  }
  com::HRESULT ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                             mfx::IHostEventQueue* out) override {
    // Recorded before anything can return early, so a bypassed or failing call still shows up.
    windows.emplace_back(from, thru);
    std::int32_t n = 0;
    if (com::FAILED(in->GetCount(&n))) return com::E_FAIL;
    // -1 leaves the events on their own channels. The track is looked up again in each call, so a
    // changed channel applies from the next window.
    int channel = -1;
    mfx::HostTrackInfo info;
    if (!bypass && channelFromTrack)
      if (mfx::IHostIntegration* host = mfx::findHostIntegration(); host && host->trackOf(this, info))
        channel = info.channel;
    for (std::int32_t i = 0; i < n; ++i) {
      mfx::MfxEvent e;
      // An event that cannot be fetched is left out, and the rest still pass.
      if (com::FAILED(in->GetAt(i, &e))) continue;
      if (!bypass && e.kind == mfx::MfxNote) e.data1 = static_cast<std::uint8_t>(e.data1 + transpose);
      if (channel >= 0) e.channel = static_cast<std::uint8_t>(channel);
      out->Add(&e);
    }
    // A pattern of its own, as a loop player makes: a note on every multiple of beatEvery.
    if (beatEvery > 0 && !bypass)
      for (std::int64_t t = (std::int64_t(from) + beatEvery - 1) / beatEvery * beatEvery; t <= thru; t += beatEvery) {
        // The start is from rounded up to a multiple: with beatEvery 480, from 100 gives 480 and
        // from 960 gives 960. The end, thru, is included. Counting in 64 bits keeps the last step
        // from overflowing near the largest tick.
        mfx::MfxEvent b = note(static_cast<std::int32_t>(t), 36, beatEvery / 2);
        if (channel >= 0) b.channel = static_cast<std::uint8_t>(channel);
        out->Add(&b);
      }
    return com::S_OK;
  }
  // Transposes the first data byte of the records it gets; bypass and channelFromTrack play no
  // part here.
  com::HRESULT ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) override {
    std::int32_t n = 0;
    if (com::FAILED(in->GetCount(&n))) return com::E_FAIL;
    for (std::int32_t i = 0; i < n; ++i) {
      mfx::MfxInputRecord r;
      if (com::FAILED(in->GetAt(i, &r))) continue;
      r.setData1(static_cast<std::uint8_t>(r.data1() + transpose));
      out->Add(&r);
    }
    return com::S_OK;
  }

  com::HRESULT GetClassID(com::CLSID* out) override {
    *out = com::GUID_NULL;
    return com::S_OK;
  }
  // S_FALSE is COM's answer for "not changed since the last save".
  com::HRESULT IsDirty() override { return com::S_FALSE; }
  com::HRESULT Load(com::IStream* s) override {
    std::uint8_t b = 0;
    com::ULONG done = 0;
    // A stream may report success and still deliver less than asked, so the count is checked too;
    // an empty state is thus refused.
    if (com::FAILED(s->Read(&b, 1, &done)) || done != 1) return com::E_FAIL;
    // A negative transpose survives as its byte value: -1 is saved as 255, and key 60 + 255 = 315
    // is cut to 59 when stored in a byte.
    transpose = b;
    return com::S_OK;
  }
  com::HRESULT Save(com::IStream* s, com::BOOL) override {
    // The state is the transpose byte repeated saveBytes times: 3 bytes with transpose 5 give 5 5
    // 5. Load needs just the first.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(saveBytes), static_cast<std::uint8_t>(transpose));
    com::ULONG done = 0;
    return s->Write(bytes.data(), static_cast<com::ULONG>(bytes.size()), &done);
  }
  // announcedSize is separate from saveBytes, so a test can announce a size that differs from what
  // Save writes.
  com::HRESULT GetSizeMax(std::uint64_t* size) override {
    *size = static_cast<std::uint64_t>(announcedSize);
    return com::S_OK;
  }

  // Starts at 1, the reference that create hands to its caller.
  std::atomic<int> refs{1};
  // Holds connection and transport calls in order; ProcessEvents goes into windows instead.
  std::vector<std::string> calls;
  std::vector<std::pair<std::int32_t, std::int32_t>> windows;
  mfx::IHostTempoClock* tempo = nullptr;
  bool hasTempo = false, hasMeter = false, hasKey = false, offline = false;
  int transpose = 0;
  com::HRESULT connectResult = com::S_OK;
  bool bypass = false;
  bool channelFromTrack = false;
  int beatEvery = 0;
  int saveBytes = 1;
  int announcedSize = 1;
  std::function<void()> onConnect;  // a Connect that takes its time

 private:
  // Private, so instances come from create on the heap and end through Release.
  RecordingFilter() = default;
  ~RecordingFilter() = default;
};

}  // namespace zk::mfxhost::testing
