#pragma once
// The 128 key names a performer builds for the host's note views: the host's record (per table
// index 0 or 1, an entry array and its count). Entries own their texts.
#include "zk/mfx/key_names.h"

namespace zk::accomp {

using KeyNameEntry = mfx::KeyNameEntry;
using KeyNameTable = mfx::KeyNameTable;

// Names of the rhythm codes 0..22.
extern const char* const kRhythmCodeNames[23];

}  // namespace zk::accomp
