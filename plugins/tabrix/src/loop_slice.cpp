/*
 * Plays one MIDI pattern as a loop on the host's time line and manages which pattern that is. A
 * choice is made in two steps: Prepare reads folder and file without holding the owner's lock,
 * then Apply or TakeLocked swaps the result in under it. Render maps a time range to repetitions
 * of the pattern, each starting on a measure, and emits the events with the slice's offsets. It
 * remembers the last repetition and event index, so consecutive ranges need no new search.
 * Pattern, names, view and that memory are guarded by the owner's recursive mutex, while the flags
 * and offsets are atomics.
 */
#include "zk/tabrix/loop_slice.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "zk/numerics.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/tabrix.h"

namespace zk::tabrix {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Controllers that stay with the host track: bank select, volume, pan and their fine parts.
bool passes(const mfx::MfxEvent& e) {
  if (e.kind == mfx::MfxProgramChange) return false;
  if (e.kind != mfx::MfxController) return true;
  const int c = e.data1;
  return !(c == 0 || c == 7 || c == 10 || c == 32 || c == 39 || c == 42);
}

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Sorted insert: after every equal entry, byte order.
void insertSorted(std::vector<std::string>& list, std::string name) {
  list.insert(std::upper_bound(list.begin(), list.end(), name), std::move(name));
}

// Names are collected relative to the top folder, with backslashes between parts. The result is
// false only when dir itself cannot be opened; a subfolder that fails is passed over. The counter
// seen is shared by the whole recursion, so the entry limit holds for the tree, and reaching it
// keeps what was found so far.
bool scanFolder(const std::filesystem::path& dir, const std::string& prefix, int depth, std::vector<std::string>& out,
                std::size_t& seen) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) return false;
  for (; !ec && it != end; it.increment(ec)) {
    if (++seen > LoopSlice::kMaxScanEntries) return true;
    std::error_code fe;
    const auto st = it->symlink_status(fe);
    // Links are skipped, so a link back to a parent folder cannot send the scan in circles.
    if (fe || std::filesystem::is_symlink(st)) continue;
    const std::string name = it->path().filename().string();
    if (std::filesystem::is_directory(st)) {
      if (depth + 1 < LoopSlice::kMaxScanDepth) scanFolder(it->path(), prefix + name + "\\", depth + 1, out, seen);
    } else if (std::filesystem::is_regular_file(st)) {
      insertSorted(out, prefix + name);
    }
  }
  return true;
}

}  // namespace

LoopSlice::LoopSlice(Tabrix& owner) : owner_(owner) {}

LoopSlice::~LoopSlice() = default;

// ---- pattern choice

bool LoopSlice::scan(const std::string& set, std::vector<std::string>& out) const {
  out.clear();
  std::size_t seen = 0;
  return scanFolder(owner_.PatternPath(set, {}), {}, 0, out, seen);
}

// Without a name the first pattern of the set is chosen; an empty name means no pattern. Read
// failures do not stop the choice but are left in problem for the caller to report.
PatternChoice LoopSlice::Prepare(const std::string& set, const std::optional<std::string>& name) const {
  PatternChoice c;
  c.set = set;
  {
    Lock lock(owner_.mutex());
    // The same set shares the list already in memory, which saves a scan and lets Holds compare
    // lists by pointer.
    if (set == set_) c.list = patterns_;
  }
  if (!c.list) {
    auto list = std::make_shared<std::vector<std::string>>();
    if (!scan(set, *list)) {
      std::filesystem::path folder = owner_.PatternPath(set, {});
      // A path ending in a separator has an empty file name; its parent is the same folder without
      // the separator, which reads better in the message.
      if (!folder.has_filename()) folder = folder.parent_path();
      c.problem = "The pattern folder \"" + folder.string() + "\" cannot be read.";
    }
    c.list = std::move(list);
  }
  c.name = name ? *name : (c.list->empty() ? std::string() : c.list->front());
  if (!c.name.empty()) {
    const std::filesystem::path path = owner_.PatternPath(set, c.name);
    shared::CUniDiskFile f(path);
    auto track = std::make_shared<CMidiTrack>();
    // A pattern is set only after a full load, so a null pattern with a name means the file was
    // not readable.
    if (f.isOpen() && track->Load(f) == 0) c.pattern = std::move(track);
    else c.problem = "The pattern file \"" + path.string() + "\" cannot be read.";
  }
  return c;
}

bool LoopSlice::Apply(const PatternChoice& choice) {
  Lock lock(owner_.mutex());
  return ApplyLocked(choice);
}

// The caller holds the owner's lock. True means the slice changed, which the callers use to decide
// on restarting playback.
bool LoopSlice::ApplyLocked(const PatternChoice& choice) {
  // An empty name never counts as unchanged, so a choice without a pattern name goes on to the
  // next test.
  if (!name_.empty() && name_ == choice.name && set_ == choice.set) return false;  // unchanged
  // Nothing read: a slice that plays a pattern keeps it, and its set and name with it.
  if (!choice.pattern && pattern_) return false;
  set_ = choice.set;
  if (choice.list && choice.list != patterns_) patterns_ = choice.list;
  name_ = choice.name;
  if (choice.pattern) pattern_ = choice.pattern;
  countEdit();
  if (view_) view_->Repaint();
  return true;
}

PatternChoice LoopSlice::Current() const {
  Lock lock(owner_.mutex());
  return PatternChoice{set_, name_, patterns_, pattern_, {}};
}

// Patterns and lists are compared by pointer: a second load of the same file does not count as
// held.
bool LoopSlice::Holds(const PatternChoice& choice) const {
  Lock lock(owner_.mutex());
  return pattern_ == choice.pattern && patterns_ == choice.list && name_ == choice.name && set_ == choice.set;
}

bool LoopSlice::holdsApplied(const PatternChoice& choice) const {
  return pattern_ == choice.pattern && patterns_ == choice.list;
}

bool LoopSlice::TakeLocked(const PatternChoice& choice, bool mute, int velocity, int key) {
  // A pad plays its own pattern, also where the slice plays another of the same name (one played
  // in place on another pad).
  if (choice.pattern && choice.pattern != pattern_ && choice.list && !name_.empty() && name_ == choice.name &&
      set_ == choice.set) {
    // ApplyLocked would call this unchanged because set and name match, so the pattern is swapped
    // here directly.
    pattern_ = choice.pattern;
    patterns_ = choice.list;
    countEdit();
    if (view_) view_->Repaint();
  } else {
    ApplyLocked(choice);
  }
  // Judged before the clamping, so the result can tell the caller that an offset had to be
  // altered.
  const bool inRange = velocity == std::clamp(velocity, -127, 127) && key == std::clamp(key, -127, 127);
  velocity = std::clamp(velocity, -127, 127);
  key = std::clamp(key, -127, 127);
  bool changed = false;
  if (mute_.load(std::memory_order_relaxed) != mute) {
    mute_.store(mute);
    changed = true;
  }
  if (velocityOffset_.load(std::memory_order_relaxed) != velocity) {
    velocityOffset_.store(velocity);
    changed = true;
  }
  if (keyOffset_.load(std::memory_order_relaxed) != key) {
    keyOffset_.store(key);
    changed = true;
  }
  if (changed) countEdit();
  UpdateView();
  // True only if the slice now holds exactly what was asked: the same pattern and list objects and
  // both offsets unaltered.
  return inRange && holdsApplied(choice);
}

bool LoopSlice::SelectPattern(const std::string& set, const std::optional<std::string>& name) {
  const PatternChoice choice = Prepare(set, name);
  if (!choice.problem.empty()) owner_.ReportUnreadable(choice.problem);
  return Apply(choice);
}

void LoopSlice::setPattern(const std::string& set, const std::optional<std::string>& name, bool restart) {
  if (SelectPattern(set, name) && restart) owner_.RestartHostPlayback();
}

void LoopSlice::OnPatternPicked(const std::string& set, const std::string& name) {
  if (SelectPattern(set, name)) owner_.RestartHostPlayback();
}

void LoopSlice::Next() {
  // The next name is picked under the lock, but the lock is released before setPattern, which
  // reads the file and may restart the host.
  std::string set, next;
  {
    Lock lock(owner_.mutex());
    const auto& list = *patterns_;
    if (list.empty()) return;
    auto it = std::find(list.begin(), list.end(), name_);
    // Wraps from the last name to the first. A current name that is not in the list also leads to
    // the first.
    next = (it == list.end() || it + 1 == list.end()) ? list.front() : *(it + 1);
    set = set_;
  }
  setPattern(set, next, true);
}

void LoopSlice::Prev() {
  std::string set, prev;
  {
    Lock lock(owner_.mutex());
    const auto& list = *patterns_;
    if (list.empty()) return;
    auto it = std::find(list.begin(), list.end(), name_);
    prev = (it == list.end() || it == list.begin()) ? list.back() : *(it - 1);
    set = set_;
  }
  setPattern(set, prev, true);
}

// The draw is a distance from the current pattern, not an index: with 4 patterns, current index 1
// and a distance of 3, the pick is (3 + 1) % 4 = 0. Locked or muted slices and lists of fewer than
// two names are left alone.
void LoopSlice::Random() {
  std::string set, pick;
  {
    Lock lock(owner_.mutex());
    const auto& list = *patterns_;
    const auto n = static_cast<std::int32_t>(list.size());
    if (IsLocked() || IsMuted() || n < 2) return;
    const auto c = static_cast<std::int32_t>(std::find(list.begin(), list.end(), name_) - list.begin());
    std::int32_t r = MulDiv(owner_.DrawRandom(), n, CRand::kRandMax);
    // A distance of 0 or n lands on the current pattern and is drawn once more; the second draw is
    // taken as it comes. When the current name is not in the list, c equals n and no second draw
    // is made.
    if ((r + c) % n == c % n && c < n) r = MulDiv(owner_.DrawRandom(), n, CRand::kRandMax);
    pick = list[static_cast<std::size_t>((r + c) % n)];
    set = set_;
  }
  setPattern(set, pick, false);
}

// ---- flags

void LoopSlice::setMute(bool value, bool solo) {
  if (solo) {
    // The owner works by index, so the slice looks up its own place before handing over the solo
    // request.
    for (int i = 0; i < kSliceCount; ++i)
      if (owner_.GetSlice(i) == this) owner_.wantPlaySolo(i);
    return;
  }
  if (ApplyMute(value)) owner_.RestartHostPlayback();
}

void LoopSlice::setLock(bool value, bool solo) {
  if (solo) {
    for (int i = 0; i < kSliceCount; ++i)
      if (owner_.GetSlice(i) == this) owner_.wantLockSolo(i);
    return;
  }
  ApplyLock(value);
}

bool LoopSlice::ApplyMute(bool value) {
  if (mute_.load() == value) return false;  // a pad switch sets every flag again: skip the barrier
  Lock lock(owner_.mutex());
  // Tested again under the lock, since another thread may have set the flag after the first look.
  if (mute_.exchange(value) == value) return false;
  countEdit();
  UpdateView();
  return true;
}

// Unlike mute, a lock change is not counted as an edit.
bool LoopSlice::ApplyLock(bool value) {
  Lock lock(owner_.mutex());
  if (lock_.exchange(value) == value) return false;
  UpdateView();
  return true;
}

// A store only when the value changes: a pad switch sets every offset again.
void LoopSlice::storeChanged(std::atomic<int>& to, int value) {
  if (to.load(std::memory_order_relaxed) == value) return;
  Lock lock(owner_.mutex());
  to.store(value);
  countEdit();
}

void LoopSlice::SetVelocityOffset(int value) { storeChanged(velocityOffset_, std::clamp(value, -127, 127)); }
void LoopSlice::SetKeyOffset(int value) { storeChanged(keyOffset_, std::clamp(value, -127, 127)); }

// Bit 0 is mute, bits 16 to 23 the key offset, bits 24 to 31 the velocity offset, both signed.
// 0xF40C0001 means muted, key +12, velocity -12. A byte of 0x80 would be -128 and is raised to
// -127.
void LoopSlice::SetState(std::uint32_t word) {
  Lock lock(owner_.mutex());
  mute_.store((word & 1u) != 0);
  // Signed bytes, held to -127..127 as the setters hold them.
  keyOffset_.store(std::max<int>(-127, static_cast<std::int8_t>((word >> 16) & 0xFF)));
  velocityOffset_.store(std::max<int>(-127, static_cast<std::int8_t>((word >> 24) & 0xFF)));
  countEdit();
  UpdateView();
}

std::uint32_t LoopSlice::State() const {
  // Each offset goes through an 8-bit type first; otherwise the sign bits of a negative key offset
  // would spill into the velocity byte.
  return (IsMuted() ? 1u : 0u) | (std::uint32_t(std::uint8_t(KeyOffset())) << 16) |
         (std::uint32_t(std::uint8_t(VelocityOffset())) << 24);
}

// ---- loop positions

std::int32_t LoopSlice::hostSpan(ProcessContext& context) const {
  const CMidiTrack* pattern = pattern_.get();
  // Without a pattern the span is 0, and 240 merely keeps the divisor from being zero.
  return context.ToHostTicks(pattern ? std::max(pattern->length, 0) : 0, pattern ? pattern->ppq : 240);
}

std::int32_t LoopSlice::NextLoopStart(std::int32_t start, ProcessContext& context) const {
  return nextLoopStart(start, hostSpan(context), context);
}

// Rounds the pattern's end up to the next measure line. With 480 ticks per beat in 4/4, start 0
// and span 2000 end at 2:1:80; the tick pushes the beat to 2, the beat pushes the measure to 3,
// and the result is 3840. A span of 1920 ends exactly on 2:1:0 and stays there.
std::int32_t LoopSlice::nextLoopStart(std::int32_t start, std::int32_t span, ProcessContext& context) const {
  const std::int32_t end = clamp32(std::int64_t(start) + span);
  std::int32_t measure = 1, beat = 1, tick = 0;
  context.TicksToMbt(end, &measure, &beat, &tick);
  if (tick > 0) {
    ++beat;
    tick = 0;
  }
  if (beat > 1) {
    ++measure;
    beat = 1;
  }
  std::int32_t next = context.MbtToTicks(measure, beat, tick);
  if (next <= start) {
    // A pattern that scales to nothing still moves on by a measure.
    std::int32_t m = 1, b = 1, t = 0;
    context.TicksToMbt(start, &m, &b, &t);
    next = context.MbtToTicks(m + 1, 1, 0);
    // Returning start itself tells callers that the time line does not advance; they must test for
    // it or loop forever.
    if (next <= start) return start;
  }
  return next;
}

// The repetitions depend on the pattern only through its length on the time line: a pattern of the
// same length (another pad's, say) goes on from the remembered repetition.
std::int32_t LoopSlice::LoopStartAt(std::int32_t time, ProcessContext& context) const {
  return repetitionAt(time, hostSpan(context), context);
}

std::int32_t LoopSlice::repetitionAt(std::int32_t time, std::int32_t span, ProcessContext& context) const {
  // The memory holds only for the same context and the same span, since either one moves the
  // measure lines reached.
  const bool known = cacheValid_ && cacheContext_ == &context && cacheSpan_ == span;
  if (known && cacheStart_ <= time && time < cacheNext_) return cacheStart_;
  std::int32_t s = 0;
  std::int32_t next = 0;
  bool stepped = false;
  // Time moving forward continues from the remembered repetition. Time moving back starts again
  // from 0, because measures may differ in length and the steps cannot be reversed.
  if (known && cacheStart_ <= time) {
    s = cacheStart_;
    if (cacheNext_ > s) {
      next = cacheNext_;
      stepped = true;
    }
  }
  for (;;) {
    if (!stepped) next = nextLoopStart(s, span, context);
    stepped = false;
    if (next <= s || next > time) break;
    s = next;
  }
  // Set only after a walk that began at 0. It stays false when not even the first step moved, and
  // Render then emits nothing.
  if (!known) cacheLine_ = s > 0 || next > 0;  // next is the step from 0 when s is 0
  cacheValid_ = true;
  cacheStart_ = s;
  cacheNext_ = next;
  cacheSpan_ = span;
  cacheContext_ = &context;
  return s;
}

std::int32_t LoopSlice::PictureLength() const {
  Lock lock(owner_.mutex());
  const auto pattern = pattern_;
  if (!pattern || pattern->length < 1) return 0;
  // Measures from 0 without touching the repetition memory, so asking for the picture does not
  // disturb playback. If the scaled result is not positive, the pattern's own length is used.
  const std::int32_t next = NextLoopStart(0, owner_);
  const std::int32_t ticks = next > 0 ? owner_.FromHostTicks(next, pattern->ppq) : 0;
  return ticks > 0 ? ticks : pattern->length;
}

// Emits the events with from <= time <= thru, both ends included. It takes no lock itself; the
// caller must hold the owner's, as the pattern pointer is raw and the repetition memory is
// updated.
void LoopSlice::Render(std::int32_t from, std::int32_t thru, ProcessContext& context) {
  if (IsMuted() && !PlayWhenMuted()) return;
  const CMidiTrack* pattern = pattern_.get();
  if (!pattern || pattern->length < 1 || pattern->events.empty()) return;
  const std::int32_t span = hostSpan(context);
  std::int32_t loopStart = repetitionAt(from, span, context);
  if (!cacheLine_) return;  // no time line to place it on
  const auto& events = pattern->events;
  const std::int32_t ppq = pattern->ppq;
  const int velOffset = VelocityOffset(), keyOffset = KeyOffset();
  // Computed in 64 bits, so a late repetition plus a large event tick cannot overflow before the
  // comparison with thru.
  const auto at = [&](std::size_t k) { return std::int64_t(context.ToHostTicks(events[k].tick, ppq)) + loopStart; };
  // The first event at or after from: where the last call stopped when that still holds, else
  // found by halving (the events are in time order).
  std::size_t i = resumeIndex_;
  // The old index is good only if its event is the first one at or after from, which its
  // predecessor proves by lying before from. A jump, a new repetition or another pattern fails
  // this test.
  if (!(i < events.size() && at(i) >= from && (i == 0 || at(i - 1) < from))) {
    std::size_t lo = 0, hi = events.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (at(mid) < from) lo = mid + 1;
      else hi = mid;
    }
    i = lo;
  }
  for (;;) {
    if (i == events.size()) {
      i = 0;
      // The remembered next start belongs to the remembered repetition only; after the first wrap
      // each further one is worked out.
      const std::int32_t next = loopStart == cacheStart_ ? cacheNext_ : nextLoopStart(loopStart, span, context);
      if (next <= loopStart) break;
      loopStart = next;
    }
    const std::int64_t t = at(i);
    // The index stays on this event, so a following call that starts at thru + 1 can resume right
    // here.
    if (t > thru) break;
    const mfx::MfxEvent& src = events[i].event;
    if (t >= from && passes(src)) {
      mfx::MfxEvent e = src;
      e.time = static_cast<std::int32_t>(t);
      if (e.kind == mfx::MfxNote) {
        e.duration = context.ToHostTicks(src.duration, ppq);
        // The floor is 1, not 0, because a note-on with velocity 0 means note-off in MIDI. With an
        // offset of -40, velocity 30 becomes 1.
        e.data2 = static_cast<std::uint8_t>(std::clamp(int(src.data2) + velOffset, 1, 127));
        e.data1 = static_cast<std::uint8_t>(std::clamp(int(src.data1) + keyOffset, 0, 127));
      }
      context.Emit(e);
    }
    ++i;
  }
  resumeIndex_ = i;
}

void LoopSlice::ShowPosition(std::int32_t position) {
  Lock lock(owner_.mutex());
  if (!view_ || (IsMuted() && !PlayWhenMuted())) return;
  const CMidiTrack* pattern = pattern_.get();
  if (!pattern || pattern->length < 1) return;
  const std::int32_t start = LoopStartAt(position, owner_);
  // Must follow LoopStartAt, which refreshes this value for the repetition just found.
  const std::int32_t next = cacheNext_;
  if (next <= start) return;
  view_->SetPlayCursor(position - start, next - start);
}

// ---- view and names

void LoopSlice::SetView(ILoopSliceView* view) {
  Lock lock(owner_.mutex());
  // Set under the lock, so a view being removed is not in use by a call that holds the lock, such
  // as ShowPosition.
  view_ = view;
}

// Takes no lock: the callers here already hold the owner's, which keeps view_ valid between the
// two calls.
void LoopSlice::UpdateView() {
  if (!view_) return;
  view_->ShowState(IsMuted(), IsLocked(), VelocityOffset(), KeyOffset());
  view_->Repaint();
}

std::string LoopSlice::PatternTitle() const {
  const std::string name = PatternName();
  // Cuts at the first dot, so "Rock.v2.mid" gives "Rock"; a subfolder prefix stays in the title.
  return name.substr(0, name.find('.'));
}

std::string LoopSlice::Set() const {
  Lock lock(owner_.mutex());
  return set_;
}

std::string LoopSlice::PatternName() const {
  Lock lock(owner_.mutex());
  return name_;
}

std::vector<std::string> LoopSlice::Patterns() const {
  Lock lock(owner_.mutex());
  return *patterns_;
}

void LoopSlice::SetPatternTrack(std::shared_ptr<const CMidiTrack> track) {
  Lock lock(owner_.mutex());
  pattern_ = std::move(track);
  countEdit();
  if (view_) view_->Repaint();
}

std::shared_ptr<const CMidiTrack> LoopSlice::Pattern() const {
  Lock lock(owner_.mutex());
  return pattern_;
}

}  // namespace zk::tabrix
