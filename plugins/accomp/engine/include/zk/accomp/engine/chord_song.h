#pragma once
// The song document of a core: the chord chart behind the song chart seam, with the core as the
// chart's owner.
#include <functional>
#include <memory>
#include <vector>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/chart/chart_undo.h"
#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp {

class ChordSongChart final : public SongChart {
 public:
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
  std::string LoadRefusal() const override { return chart_->LoadRefusal(); }
  bool LoadPatterns(CUniStream& s, bool resolve = true) override;
  std::unique_ptr<SongChart> CreateEmpty() const override { return std::make_unique<ChordSongChart>(nullptr); }
  void TakeContents(SongChart& other, bool keepPatterns) override;
  void SetCursor(ChartPos pos, bool notify) override { chart_->SetCursor(pos, notify); }
  // Called after TakeContents replaced the chart.
  void SetReplacedNotice(std::function<void()> notice) { replaced_ = std::move(notice); }
  std::int32_t SongLength() const override { return chart_->GetLength(); }
  void PatternRefs(std::vector<PatternRef>& out) const override;
  std::int32_t GetPatternsEndTicks(std::int32_t tpq) const override { return chart_->GetPatternsEndTicks(tpq); }
  ChartPos TicksToPos(std::int32_t tick, std::int32_t tpq, std::int32_t* remainder) const override {
    return chart_->TicksToPos(tick, tpq, remainder);
  }
  std::int32_t PosToTicks(ChartPos pos, std::int32_t tpq) const override { return chart_->PosToTicks(pos, tpq); }
  std::uint32_t WriteGeneration() const override { return chart_->Lock().WriteGeneration(); }

 private:
  std::unique_ptr<CChordChart> chart_;
  bool held_ = false;
  std::function<void()> replaced_;
};

// The core as the chart's owner: its ticks, parameters and performers.
class CoreChartOwner final : public ChartOwner {
 public:
  explicit CoreChartOwner(CAccompCore* core) : core_(core) {}
  // Each voices through a voicer of its own on the core's parameter set.
  void VoiceChord(Chord& chord) override;
  void VoiceChordAfter(Chord& chord, const Chord& previous) override;
  void RaisePosition(Chord& chord) override;
  void LowerPosition(Chord& chord) override;
  std::int32_t TicksPerQuarter() const override;
  std::int32_t RealTimeTick() const override;
  const CParamSet* Params() const override { return core_->GetParamSet(); }
  // A normal strum's voice balance of the core's parameters.
  std::int32_t VoiceVelocity(int index, int count, int velocity) const override;
  void SetChart(CChordChart* chart) override;
  void LocateChartPos(ChartPos pos) override;
  void SetSongChart(SongChart* chart) { song_ = chart; }

 private:
  CAccompCore* core_;
  SongChart* song_ = nullptr;
};

// What the document asks of a view attached to it.
class ChartDocView {
 public:
  virtual ~ChartDocView() = default;
  // True for the chart view (the document may show other views).
  virtual bool IsChartView() const { return true; }
  // The chart was replaced (loaded or emptied): back to its top, the undo history emptied.
  virtual void ChartReplaced() = 0;
  // The chart was emptied in place (Clear Chart, a new document): back to its top; the undo
  // history stays, since the clear itself is one of its records.
  virtual void ChartEmptied() { ChartReplaced(); }
  // The document is being destroyed; the view must forget it.
  virtual void DocumentDestroyed() {}
};

// The song document: owns the chord chart, counts its edits and knows its views. A live document
// holds the module (it counts as a live object of the server). core may be null (a document
// outside a connected core: tests, the view alone); the chart then voices nothing.
class ChordChartDoc final : public ChartDoc {
 public:
  explicit ChordChartDoc(CAccompCore* core = nullptr);
  ~ChordChartDoc() override;
  ChordChartDoc(const ChordChartDoc&) = delete;
  ChordChartDoc& operator=(const ChordChartDoc&) = delete;

  SongChart& Chart() override { return *chart_; }
  CChordChart& GetChart() { return chart_->Chart(); }
  CAccompCore* GetCore() const { return core_; }

  bool OnNewDocument() override {
    DeleteContents();
    return true;
  }
  // Clears the chart to the default one and tells the chart view, when there is one.
  void DeleteContents() override;
  // The other chart's contents, recorded in the undo history; the history stays.
  void ReplaceChart(SongChart& other) override;
  // Stores or loads the chart, nothing else; a load that fails leaves the chart as it was.
  bool Serialize(Archive& archive);

  void AddView(ChartDocView* view);
  void RemoveView(ChartDocView* view);
  // The first chart view in attach order; null when there is none.
  ChartDocView* GetChartView() const;

  // The chart's undo history lives with the document, so that it outlasts its chart views (the
  // host closes the window when it shows another page). A view shares it.
  std::shared_ptr<UndoHistory> SharedHistory() const { return history_; }
  UndoHistory& History() { return *history_; }
  // What the pattern records reach of the newest chart view; without a view, nothing.
  UndoViewLink& UndoLink() { return undoLink_; }
  void SetUndoView(UndoViewLink* view) { undoLink_.view = view; }
  UndoViewLink* UndoView() const { return undoLink_.view; }

 private:
  void chartReplaced();

  class ViewLink final : public UndoViewLink {
   public:
    std::vector<ChartPos>& SelectedParts() override {
      if (view) return view->SelectedParts();
      none_.clear();
      return none_;
    }
    void SelectNoPart() override {
      if (view) view->SelectNoPart();
    }
    UndoViewLink* view = nullptr;

   private:
    std::vector<ChartPos> none_;
  };

  CAccompCore* core_;
  bool keepHistory_ = false;  // the chart is being replaced by an edit of its own
  std::shared_ptr<UndoHistory> history_ = std::make_shared<UndoHistory>(100);
  ViewLink undoLink_;
  std::unique_ptr<CoreChartOwner> owner_;
  std::unique_ptr<ChordSongChart> chart_;
  std::vector<ChartDocView*> views_;
};

}  // namespace zk::accomp
