#pragma once
// What a filter tells its host's note views of the track it sits on: the names of the track's keys,
// and the notes the host plays on the track from such a view. A host asks a filter for
// IMfxKeyNames; a filter that names no keys does not answer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "zk/com/unknown.h"

namespace zk::mfx {

struct KeyNameEntry {
  std::int32_t key = 0;
  std::optional<std::string> name;  // none until built
};

// The host's key-name record: per table index an entry array and its count. The host hands a
// template and chooses the index; the filter fills that slot and keeps the others as given.
struct KeyNameTable {
  static constexpr int kSlots = 2;
  std::array<KeyNameEntry*, kSlots> entries{};
  std::array<std::int32_t, kSlots> counts{};
};

inline constexpr com::IID IID_IMfxKeyNames =
    com::makeGuid(0xB7455DA6, 0xECBA, 0x44A3, {0x93, 0xC6, 0x76, 0x86, 0xCF, 0x2D, 0x59, 0x90});

class IMfxKeyNames : public com::IUnknown {
 public:
  // Builds or refreshes the names in slot `index` of the filter's copy of the template: true when
  // it built them, false when nothing changed or the filter cannot name keys now.
  virtual bool BuildKeyNames(std::int32_t index, const KeyNameTable& tmpl) = 0;
  // The filter's record (never null); its names stay valid until the next BuildKeyNames and while
  // the host holds the filter.
  virtual const KeyNameTable* GetKeyNameTable() = 0;
  // A note the host plays on the track (status | data1 << 8 | data2 << 16) at a song tick (0: no
  // tick). S_FALSE when the filter is not connected.
  virtual com::HRESULT OnHostNote(std::uint32_t message, std::int32_t tick) = 0;

 protected:
  ~IMfxKeyNames() = default;
};

}  // namespace zk::mfx
