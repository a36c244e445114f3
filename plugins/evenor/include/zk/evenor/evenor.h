#pragma once
// CEvenor, the filter object: the host's interface over the note-length parameters.
#include "zk/evenor/ids.h"
#include "zk/evenor/params.h"
#include "zk/frame/filter_base.h"

namespace zk::evenor {

class CEvenor final : public frame::FilterBase {
 public:
  CEvenor();

  // IMfxEventFilter; play calls and live input are the base's.
  com::HRESULT Connect(com::IUnknown* context) override;
  com::HRESULT Disconnect() override;
  com::HRESULT ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                             mfx::IHostEventQueue* out) override;

  // IPersistStream: value and units, 8 bytes.
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, com::BOOL clearDirty) override;
  com::HRESULT GetSizeMax(std::uint64_t* size) override;

  EvenorParams& params() { return params_; }
  const EvenorParams& params() const { return params_; }

 private:
  ~CEvenor() override;

  EvenorParams params_;
};

}  // namespace zk::evenor
