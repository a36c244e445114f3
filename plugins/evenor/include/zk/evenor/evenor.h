#pragma once
// CEvenor, the filter object: the host's interface over the note-length parameters.
#include <memory>

#include "zk/evenor/ids.h"
#include "zk/evenor/params.h"
#include "zk/frame/filter_base.h"

namespace zk::evenor {

class CEvenor final : public frame::FilterBase {
 public:
  CEvenor();

  // IMfxEventFilter
  com::HRESULT Connect(com::IUnknown* context) override;
  com::HRESULT Disconnect() override;
  com::HRESULT BeginPlay(std::int32_t time, mfx::IHostEventQueue* out) override;
  com::HRESULT LoopPlay(std::int32_t restartTime, std::int32_t stopTime, mfx::IHostEventQueue* out) override;
  com::HRESULT EndPlay(std::int32_t time, mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                             mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) override;

  // IPersistStream: value and units, 8 bytes.
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, com::BOOL clearDirty) override;
  com::HRESULT GetSizeMax(std::uint64_t* size) override;

  EvenorParams& params() { return params_; }
  const EvenorParams& params() const { return params_; }

 private:
  ~CEvenor() override;
  void releaseClock();

  EvenorParams params_;
  std::unique_ptr<TempoClock> clock_;
};

}  // namespace zk::evenor
