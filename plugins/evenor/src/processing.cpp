/*
 * Copies a slice of events from one host queue to another, giving each note a new duration and
 * leaving other events as they are.
 */
#include "zk/evenor/processing.h"

namespace zk::evenor {

void processEvents(const EvenorParams& params, mfx::IHostEventQueue* in, mfx::IHostEventQueue* out) {
  if (!in || !out) return;
  std::int32_t count = 0;
  if (com::FAILED(in->GetCount(&count)) || count <= 0) return;
  // One setting for the whole slice, read once.
  const Setting setting = params.setting();
  // Shared ownership keeps this clock alive for the whole loop, even if the filter drops it
  // meanwhile.
  const std::shared_ptr<const TempoClock> clock = params.clock();
  for (std::int32_t i = 0; i < count; ++i) {
    mfx::MfxEvent e;
    if (com::FAILED(in->GetAt(i, &e))) continue;
    if (e.kind == mfx::MfxNote) e.duration = NoteDuration(setting, clock.get(), e.time, e.duration);
    out->Add(&e);
  }
}

}  // namespace zk::evenor
