/*
 * Adapts CChordChart to the SongChart interface and gives the chart its way back to the core.
 * ChordChartDoc holds both halves: document calls go through ChordSongChart down to the chart, and
 * what the chart asks of its owner goes through CoreChartOwner. Most adapter methods only forward,
 * and the lock calls act on the chart's own read/write lock.
 */
#pragma once
// The song document of a core: the chord chart behind the song chart seam, with the core as the
// chart's owner.
#include <memory>

#include "zk/accomp/accomp_core.h"
#include "zk/accomp/chord_chart.h"

namespace zk::accomp {

class ChordSongChart final : public SongChart {
 public:
  // The owner may be null, as CreateEmpty shows.
  explicit ChordSongChart(ChartOwner* owner);
  CChordChart& Chart() { return *chart_; }

  void lock() override { held_ = chart_->Lock().LockWrite(); }
  void unlock() override {
    if (held_) chart_->Lock().UnlockWrite();
    held_ = false;
  }
  void lock_shared() override { chart_->Lock().LockRead(); }
  void unlock_shared() override { chart_->Lock().UnlockRead(); }
  void Clear() override { chart_->Clear(); }
  void Save(CUniStream& s) override { chart_->Save(s); }
  void SavePatterns(CUniStream& s) override { chart_->SavePatterns(s); }
  bool Load(CUniStream& s) override { return chart_->Load(s); }
  bool LoadPatterns(CUniStream& s) override;
  // The new chart has no owner, so it has no route to the core or its performers.
  std::unique_ptr<SongChart> CreateEmpty() const override { return std::make_unique<ChordSongChart>(nullptr); }
  void TakeContents(SongChart& other, bool keepPatterns) override;
  void SetCursor(ChartPos pos, bool notify) override { chart_->SetCursor(pos, notify); }
  std::int32_t SongLength() const override { return chart_->GetLength(); }
  void PatternRefs(std::vector<PatternRef>& out) const override;
  std::int32_t GetPatternsEndTicks(std::int32_t tpq) const override { return chart_->GetPatternsEndTicks(tpq); }
  ChartPos TicksToPos(std::int32_t tick, std::int32_t tpq, std::int32_t* remainder) const override {
    return chart_->TicksToPos(tick, tpq, remainder);
  }
  std::int32_t PosToTicks(ChartPos pos, std::int32_t tpq) const override { return chart_->PosToTicks(pos, tpq); }

 private:
  std::unique_ptr<CChordChart> chart_;
  bool held_ = false;
};

// The core as the chart's owner: its ticks, parameters and performers.
class CoreChartOwner final : public ChartOwner {
 public:
  // The core is borrowed, not owned. It must outlive this object, and Params() follows the pointer
  // without a null test.
  explicit CoreChartOwner(CAccompCore* core) : core_(core) {}
  // Each voices through a voicer of its own on the core's parameter set.
  void VoiceChord(Chord& chord) override;
  void VoiceChordAfter(Chord& chord, const Chord& previous) override;
  void RaisePosition(Chord& chord) override;
  void LowerPosition(Chord& chord) override;
  std::int32_t TicksPerQuarter() const override;
  std::int32_t RealTimeTick() const override;
  const CParamSet* Params() const override { return core_->GetParamSet(); }
  // The velocity passes through unchanged, whatever the first two arguments are.
  std::int32_t VoiceVelocity(int, int, int velocity) const override { return velocity; }
  void SetChart(CChordChart* chart) override;
  void LocateChartPos(ChartPos pos) override;
  // Borrowed too, and null until this is called.
  void SetSongChart(SongChart* chart) { song_ = chart; }

 private:
  CAccompCore* core_;
  SongChart* song_ = nullptr;
};

// Emptying the document clears the chart in place, so a reference obtained from Chart() stays
// valid across OnNewDocument.
class ChordChartDoc final : public ChartDoc {
 public:
  explicit ChordChartDoc(CAccompCore* core);
  SongChart& Chart() override { return *chart_; }
  bool OnNewDocument() override {
    DeleteContents();
    return true;
  }
  void DeleteContents() override { chart_->Clear(); }

 private:
  // Keep the owner declared before the chart: members are destroyed in reverse order, so the chart
  // goes first and cannot outlive an owner it points to.
  CoreChartOwner owner_;
  std::unique_ptr<ChordSongChart> chart_;
};

}  // namespace zk::accomp
