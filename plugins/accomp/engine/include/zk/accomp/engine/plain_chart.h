/*
 * Keeps a song as a measure count and a list of placed patterns, reads chord data only to step
 * over it, and converts positions with a fixed measure of four quarters. Clearing, loading, saving
 * and taking contents lock the chart's own mutex, in part through Locked helpers; the length, the
 * setters and PatternRefs leave locking to the caller. A chart stream is loaded before its pattern
 * stream, because the first sets the format that the second is read by. The document owns one
 * chart and empties it for a new song.
 */
#pragma once
// The plain song chart and its document (chart.cpp).
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "zk/accomp/engine/chart_doc.h"
#include "zk/accomp/engine/song_chart.h"

namespace zk::accomp {

// A chart of measures of four quarters with placed patterns and no chords: the song document
// until the chart editor brings its own.
class PlainChart final : public SongChart {
 public:
  PlainChart() = default;
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }
  void lock_shared() override { mutex_.lock_shared(); }
  void unlock_shared() override { mutex_.unlock_shared(); }
  void Clear() override;
  std::int32_t SongLength() const override { return songLength_; }
  // Callers hold the lock.
  void SetSongLength(std::int32_t measures) { songLength_ = measures; }
  // The list must come in position order, because FindPatternAtTicks searches it by halves.
  void SetPatterns(std::vector<ChartPatternEvent> patterns) { patterns_ = std::move(patterns); }
  void Save(CUniStream& s) override;
  void SavePatterns(CUniStream& s) override;
  bool Load(CUniStream& s) override;
  bool LoadPatterns(CUniStream& s, bool resolve = true) override;
  void PatternRefs(std::vector<PatternRef>& out) const override;
  std::unique_ptr<SongChart> CreateEmpty() const override { return std::make_unique<PlainChart>(); }
  void TakeContents(SongChart& other, bool keepPatterns) override;
  ChartPos TicksToPos(std::int32_t tick, std::int32_t tpq, std::int32_t* remainder) const override;
  std::int32_t PosToTicks(ChartPos pos, std::int32_t tpq) const override;

 private:
  void clearLocked();
  bool loadLocked(CUniStream& s);
  bool loadPatternsLocked(CUniStream& s, bool resolve);

  // Not recursive: a thread that holds the lock must not call a method that takes it.
  std::shared_mutex mutex_;
  std::int32_t songLength_ = 40;
  // Set by Load; LoadPatterns reads nothing when it is below 9.
  std::int32_t format_ = 16;
  std::vector<ChartPatternEvent> patterns_;
  // Read with the patterns and written back as it was, like the two texts.
  std::int32_t carried_ = 0;
  std::string text1_, text2_;
};

class PlainChartDoc final : public ChartDoc {
 public:
  SongChart& Chart() override { return chart_; }
  bool OnNewDocument() override {
    DeleteContents();
    return true;
  }
  void DeleteContents() override { chart_.Clear(); }

 private:
  PlainChart chart_;
};

}  // namespace zk::accomp
