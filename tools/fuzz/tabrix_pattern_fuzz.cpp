// Reads arbitrary bytes as a drum pattern and plays it for 64 bars of 4/4 at 480 ticks: the walk
// must end, every event must fall inside the window in time order, and the key rows and measure
// count must stay in range.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "zk/tabrix/midi_track.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/tabrix.h"

namespace {

using namespace zk::tabrix;

constexpr std::int32_t kTpq = 480, kBar = 4 * kTpq;

// A fixed 4/4 time line that checks what it is given.
class Line final : public ProcessContext {
 public:
  std::int32_t ToHostTicks(std::int32_t t, std::int32_t q) override { return MulDiv64(t, kTpq, q); }
  std::int32_t FromHostTicks(std::int32_t t, std::int32_t q) override { return MulDiv64(t, q, kTpq); }
  void TicksToMbt(std::int32_t time, std::int32_t* m, std::int32_t* b, std::int32_t* t) override {
    if (time < 0) time = 0;
    if (m) *m = time / kBar + 1;
    if (b) *b = time % kBar / kTpq + 1;
    if (t) *t = time % kTpq;
  }
  std::int32_t MbtToTicks(std::int32_t m, std::int32_t b, std::int32_t t) override {
    const std::int64_t v = std::int64_t(m - 1) * kBar + std::int64_t(b - 1) * kTpq + t;
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(v);
  }
  void Emit(const zk::mfx::MfxEvent& e) override {
    if (e.time < from || e.time > thru || e.time < last || e.data1 > 127 || e.data2 > 127) std::abort();
    if (e.kind == zk::mfx::MfxNote && (e.duration < 0 || e.data2 < 1)) std::abort();
    if (++count > 50'000'000) std::abort();
    last = e.time;
  }
  std::int32_t from = 0, thru = 0, last = 0;
  long count = 0;
};

class Filter final : public Tabrix {
 public:
  Filter() : Tabrix("/nonexistent-tabrix-fuzz") {}
  zk::com::HRESULT QueryInterface(zk::com::REFIID, void** out) override {
    *out = nullptr;
    return zk::com::E_NOINTERFACE;
  }
  zk::com::ULONG AddRef() override { return 1; }
  zk::com::ULONG Release() override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  zk::shared::CUniString s(bytes);
  auto track = std::make_shared<CMidiTrack>();
  if (track->Load(s) != 0) return 0;
  int rows = 0;
  for (int k = -1; k <= 128; ++k) {
    const int r = track->KeyRow(k);
    if (r < -1 || r >= track->distinctKeys) std::abort();
    rows += r >= 0;
  }
  if (rows != track->distinctKeys || track->MeasureCount() < 0) std::abort();

  static Filter filter;
  LoopSlice& slice = *filter.GetSlice(5);
  slice.ApplyMute(false);
  slice.SetPatternTrack(track);
  Line line;
  std::lock_guard<std::recursive_mutex> lock(filter.mutex());
  // The whole span, then in uneven windows.
  line.from = 0;
  line.thru = 64 * kBar - 1;
  slice.Render(line.from, line.thru, line);
  for (std::int32_t from = 0; from < 64 * kBar; from += 7919) {
    line.from = from;
    line.thru = from + 7918;
    line.last = from;
    slice.Render(line.from, line.thru, line);
  }
  slice.SetPatternTrack(nullptr);
  return 0;
}
