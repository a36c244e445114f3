#include "zk/evenor/processing.h"

namespace zk::evenor {

HostTempoClock::HostTempoClock(mfx::IHostTempoClock* clock) : clock_(clock) { clock_->AddRef(); }

HostTempoClock::~HostTempoClock() { clock_->Release(); }

void processEvents(const EvenorParams& params, mfx::IHostEventQueue* in, mfx::IHostEventQueue* out) {
  if (!in || !out) return;
  std::int32_t count = 0;
  if (com::FAILED(in->GetCount(&count)) || count <= 0) return;
  // One setting for the whole slice, read once.
  const Setting setting = params.setting();
  const TempoClock* clock = params.clock();
  for (std::int32_t i = 0; i < count; ++i) {
    mfx::MfxEvent e;
    if (com::FAILED(in->GetAt(i, &e))) continue;
    if (e.kind == mfx::MfxNote) e.duration = NoteDuration(setting, clock, e.time, e.duration);
    out->Add(&e);
  }
}

}  // namespace zk::evenor
