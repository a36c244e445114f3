/*
 * Writes the current library pattern's notes to a stream as a Standard MIDI File, using the host's
 * meter and tempo.
 */
#include "zk/accomp/engine/accomp_core.h"

namespace zk::accomp {

void CAccompCore::WriteLibraryPatternSmf(CUniStream& stream) {
  std::int32_t beats = 4, beatValue = 4;
  GetHostMeter(beats, beatValue);
  const std::shared_ptr<const RhythmPattern> pattern = GetLibraryPattern();
  pattern->notes.WriteSmfWithMeter(stream, beats, beatValue, GetHostTempo());
}

}  // namespace zk::accomp
