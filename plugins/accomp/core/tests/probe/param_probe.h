#pragma once
// A test-only plug-in whose filter keeps an accompaniment parameter set as its saved state.
#include <cstdint>

#include "zk/com/unknown.h"

namespace zk::accomp::probe {

inline constexpr com::IID IID_IParamProbe =
    com::makeGuid(0x3D1E6A52, 0x7C1B, 0x4F0E, {0x9A, 0x61, 0x2B, 0x44, 0x0C, 0x8E, 0x51, 0x97});
inline constexpr com::CLSID CLSID_ParamProbe =
    com::makeGuid(0x8B7C2F10, 0x4E3A, 0x4C55, {0xB1, 0x0D, 0x66, 0x2A, 0x93, 0x7E, 0x15, 0x40});
inline constexpr com::CLSID CLSID_ParamProbePage =
    com::makeGuid(0x8B7C2F11, 0x4E3A, 0x4C55, {0xB1, 0x0D, 0x66, 0x2A, 0x93, 0x7E, 0x15, 0x40});

// The mask the probe saves with: every stored row and the texts.
inline constexpr std::int32_t kProbeMask = 0x10F;

class IParamProbe : public com::IUnknown {
 public:
  virtual std::int32_t value(std::int32_t id) = 0;
  virtual void setValue(std::int32_t id, std::int32_t value) = 0;
  // Text of a text row: false when it has none; otherwise up to size - 1 bytes and a zero.
  virtual bool text(std::int32_t id, char* out, std::int32_t size) = 0;
  virtual void setText(std::int32_t id, const char* text) = 0;

 protected:
  ~IParamProbe() = default;
};

}  // namespace zk::accomp::probe
