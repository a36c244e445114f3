#pragma once
// The song chart as the core sees it: placed patterns, timing, the chart stream and its lock.
#include <cstdint>
#include <memory>
#include <string>
#include <shared_mutex>
#include <vector>

#include "zk/accomp/core/meter.h"
#include "zk/accomp/core/streams.h"
#include "zk/accomp/library/pattern_note_list.h"
#include "zk/accomp/library/rhythm_pattern.h"

namespace zk::accomp {

// A pattern placed on the song chart (the plain chart keeps them shared).
struct ChartPatternEvent {
  std::shared_ptr<const RhythmPattern> pattern;
  ChartPos start;
};

// A placed pattern as a generation pass sees it while it holds the chart's read lock.
struct PatternRef {
  const RhythmPattern* pattern = nullptr;
  ChartPos start;
};

// What the core needs of the song's chord chart. Lockable: writers (edits, loads) take it
// exclusively, a generation pass holds it shared.
class SongChart : public ChartTiming {
 public:
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual void lock_shared() = 0;
  virtual void unlock_shared() = 0;

  // Take the lock themselves.
  virtual void Clear() = 0;
  virtual void Save(CUniStream& s) = 0;
  virtual void SavePatterns(CUniStream& s) = 0;
  // False when the stream broke off or holds what cannot be; the chart is then unchanged.
  virtual bool Load(CUniStream& s) = 0;
  // Why the last Load refused a chart it could read (one that cannot be shown); empty otherwise.
  virtual std::string LoadRefusal() const { return {}; }
  // Without resolve, library references are kept unresolved and the library is not asked.
  virtual bool LoadPatterns(CUniStream& s, bool resolve = true) = 0;
  // An empty chart of the same kind, to parse into before anything is applied.
  virtual std::unique_ptr<SongChart> CreateEmpty() const = 0;
  // Takes the other chart's contents (the chart part only when keepPatterns).
  virtual void TakeContents(SongChart& other, bool keepPatterns) = 0;
  virtual void SetCursor(ChartPos pos, bool notify) { (void)pos, (void)notify; }

  // Callers hold the lock.
  virtual std::int32_t SongLength() const = 0;  // measures
  virtual void PatternRefs(std::vector<PatternRef>& out) const = 0;
  virtual std::int32_t GetPatternsEndTicks(std::int32_t tpq) const;
  // Grows by two with every write and is odd while one is held; a chart that does not count its
  // writes answers an odd number always.
  virtual std::uint32_t WriteGeneration() const { return 1; }
};

// The first placed pattern that ends after the tick (index into the refs).
std::size_t FindPatternAtTicks(const SongChart& chart, const std::vector<PatternRef>& refs, std::int32_t tick,
                               std::int32_t tpq);

}  // namespace zk::accomp
