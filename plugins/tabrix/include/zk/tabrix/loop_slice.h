#pragma once
// One of the filter's six slices: a pattern set, its sorted pattern list, the loaded pattern and
// how it plays (mute, lock, velocity and key offsets). It loops its pattern from the song's start,
// each repetition on a bar line of the context.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/tabrix/midi_track.h"
#include "zk/tabrix/process_context.h"

namespace zk::tabrix {

class Tabrix;

// What a slice view offers the slice and the filter. Calls come under the filter's lock; a view
// only records or queues what it is told.
class ILoopSliceView {
 public:
  virtual ~ILoopSliceView() = default;
  virtual void ShowState(bool muted, bool locked, int velocityOffset, int keyOffset) = 0;
  virtual void Repaint() = 0;
  virtual void SetPlayCursor(std::int32_t position, std::int32_t span) = 0;
  // The current quick pad moved from oldPad to newPad.
  virtual void SetLoopIdx(int newPad, int oldPad) = 0;
};

// A slice's pattern as chosen and read, ready to apply without file work.
struct PatternChoice {
  std::string set;
  std::string name;
  std::shared_ptr<const std::vector<std::string>> list;  // the set's patterns
  std::shared_ptr<const CMidiTrack> pattern;             // null: nothing could be read
  std::string problem;                                   // what could not be read, for the user
};

class LoopSlice {
 public:
  // Bounds of the set folder scan.
  static constexpr int kMaxScanDepth = 8;
  static constexpr std::size_t kMaxScanEntries = 10000;

  explicit LoopSlice(Tabrix& owner);
  virtual ~LoopSlice();
  LoopSlice(const LoopSlice&) = delete;
  LoopSlice& operator=(const LoopSlice&) = delete;

  // Pattern choice. set ends in '\'; names use '\' between folders. No name: the list's first.
  void setPattern(const std::string& set, const std::optional<std::string>& name, bool restart);
  void OnPatternPicked(const std::string& set, const std::string& name);
  bool SelectPattern(const std::string& set, const std::optional<std::string>& name);
  // SelectPattern in two steps: Prepare scans and reads (no lock held, never on the playback
  // thread); Apply only swaps values in. A choice without a pattern leaves a slice that plays one
  // as it is, so the name shown is the pattern that plays.
  PatternChoice Prepare(const std::string& set, const std::optional<std::string>& name) const;
  bool Apply(const PatternChoice& choice);
  // Apply, the caller holding the owner's lock.
  bool ApplyLocked(const PatternChoice& choice);
  // The slice's set, name, list and pattern as they are.
  PatternChoice Current() const;
  // Whether the slice's set, name, list and pattern are the choice's.
  bool Holds(const PatternChoice& choice) const;
  // A pad's values for the slice, the caller holding the owner's lock: Apply, the mute and the
  // offsets (held to -127..127), the view shown. Whether the slice now holds the choice and the
  // values as given.
  bool TakeLocked(const PatternChoice& choice, bool mute, int velocity, int key);
  // Counts the changes to the pattern, set, name, list, mute and offsets (each made under the
  // owner's lock).
  std::uint32_t Edits() const { return edits_.load(std::memory_order_relaxed); }
  void Next();
  void Prev();
  void Random();

  void setMute(bool value, bool solo);
  void setLock(bool value, bool solo);
  bool ApplyMute(bool value);
  bool ApplyLock(bool value);
  bool IsMuted() const { return mute_.load(); }
  bool IsLocked() const { return lock_.load(); }
  void SetVelocityOffset(int value);
  void SetKeyOffset(int value);
  int VelocityOffset() const { return velocityOffset_.load(); }
  int KeyOffset() const { return keyOffset_.load(); }
  void SetPlayWhenMuted() { playWhenMuted_.store(true); }
  bool PlayWhenMuted() const { return playWhenMuted_.load(); }
  // Bit 0 mute, bits 16-23 key offset, bits 24-31 velocity offset (signed bytes).
  void SetState(std::uint32_t word);
  std::uint32_t State() const;

  // thru inclusive. The caller holds the owner's lock.
  void Render(std::int32_t from, std::int32_t thru, ProcessContext& context);
  void ShowPosition(std::int32_t position);
  // The bar line where the repetition after the one at start begins (at least one measure later);
  // start itself when the context cannot advance (no host).
  std::int32_t NextLoopStart(std::int32_t start, ProcessContext& context) const;
  std::int32_t LoopStartAt(std::int32_t time, ProcessContext& context) const;
  // One repetition on the owner's time line in pattern ticks (what the picture spans); the
  // pattern's own length without a time line, 0 without a pattern.
  std::int32_t PictureLength() const;
  // Forgets the remembered repetition (the host's meter may have changed).
  void ResetLoopCache() const {
    cacheValid_ = false;
    resumeIndex_ = 0;
  }

  void SetView(ILoopSliceView* view);
  void DetachView() { SetView(nullptr); }
  ILoopSliceView* View() const { return view_; }
  void UpdateView();

  std::string PatternTitle() const;
  std::string Set() const;
  std::string PatternName() const;
  std::vector<std::string> Patterns() const;
  // Plays the given pattern in place of the loaded one (set and name stay).
  void SetPatternTrack(std::shared_ptr<const CMidiTrack> track);
  // The loaded pattern (a snapshot; null before any load).
  std::shared_ptr<const CMidiTrack> Pattern() const;

 private:
  // The pattern's length in the context's ticks.
  std::int32_t hostSpan(ProcessContext& context) const;
  std::int32_t nextLoopStart(std::int32_t start, std::int32_t span, ProcessContext& context) const;
  std::int32_t repetitionAt(std::int32_t time, std::int32_t span, ProcessContext& context) const;
  void storeChanged(std::atomic<int>& to, int value);
  // Holds, right after Apply(choice): Apply leaves the set and name the choice's unless it refused,
  // and then the pattern differs. The caller holds the owner's lock.
  bool holdsApplied(const PatternChoice& choice) const;
  // Under the owner's lock: no two writers, so no locked add.
  void countEdit() { edits_.store(edits_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  // false when the set folder cannot be read.
  bool scan(const std::string& set, std::vector<std::string>& out) const;

  Tabrix& owner_;
  ILoopSliceView* view_ = nullptr;
  std::shared_ptr<const CMidiTrack> pattern_;
  std::atomic<bool> playWhenMuted_{false};
  std::atomic<bool> mute_{false};
  std::atomic<bool> lock_{false};
  std::atomic<int> velocityOffset_{0};
  std::atomic<int> keyOffset_{0};
  std::atomic<std::uint32_t> edits_{0};
  std::string set_;
  std::string name_;
  std::shared_ptr<const std::vector<std::string>> patterns_ = std::make_shared<const std::vector<std::string>>();
  // The last repetition found: where it starts and the next one starts, for which length of a
  // repetition (host ticks) and context, and whether that context places a pattern at all.
  mutable bool cacheValid_ = false;
  mutable bool cacheLine_ = false;
  mutable std::int32_t cacheStart_ = 0;
  mutable std::int32_t cacheNext_ = 0;
  mutable std::int32_t cacheSpan_ = 0;
  mutable const ProcessContext* cacheContext_ = nullptr;
  // Where the last Render stopped: a hint for the next, checked before it is used.
  mutable std::size_t resumeIndex_ = 0;
};

}  // namespace zk::tabrix
