// The filter's state stream and loop files, and the quick pads that hold loop-form streams.
#include <algorithm>
#include <array>
#include <optional>

#include "zk/shared/registry_stream.h"
#include "zk/tabrix/ids.h"
#include "zk/tabrix/settings.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/tabrix.h"

namespace zk::tabrix {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Bounds of what one stream may claim; the bytes must be there as well (reads go in chunks).
constexpr std::uint32_t kMaxText = 1u << 16;
// 4 MiB for the bytes of one pad; the other 32-bit texts keep to kMaxText.
constexpr std::uint32_t kMaxPadBytes = 4u << 20;
constexpr std::uint32_t kChunk = 4096;
constexpr std::uint32_t kSliceRecordVersion = 1;
constexpr std::uint32_t kPadStoreVersion = 1;

// Failure sticks: after one short read or refused value, every later read fails without touching
// the stream. Callers can therefore chain reads with || and stop at the first false.
class Reader {
 public:
  explicit Reader(shared::CUniStream& s) : s_(s) {}
  bool ok() const { return ok_; }
  bool fail() { return ok_ = false; }

  bool u32(std::uint32_t& v) {
    std::uint8_t b[4];
    if (!ok_ || s_.Read(b, 4) != 4) return fail();
    // Low byte first whatever the machine: 01 02 00 00 reads as 513. v is left alone when the read
    // fails.
    v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    return true;
  }
  bool i32(std::int32_t& v) {
    std::uint32_t u = 0;
    if (!u32(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  bool u16(std::uint16_t& v) {
    std::uint8_t b[2];
    if (!ok_ || s_.Read(b, 2) != 2) return fail();
    v = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return true;
  }
  // n bytes, n at most max; memory grows only with what arrives.
  bool bytes(std::string& out, std::uint32_t n, std::uint32_t max) {
    out.clear();
    if (!ok_ || n > max) return fail();
    while (out.size() < n) {
      const std::size_t have = out.size();
      // A length of 10000 is read as 4096, 4096 and 1808 bytes. A false length costs at most one
      // chunk beyond what the stream really holds.
      const std::size_t step = std::min<std::size_t>(kChunk, n - have);
      out.resize(have + step);
      if (s_.Read(out.data() + have, static_cast<std::int32_t>(step)) != static_cast<std::int32_t>(step)) return fail();
    }
    return true;
  }
  bool text32(std::string& out, std::uint32_t max = kMaxText) {
    std::uint32_t n = 0;
    return u32(n) && bytes(out, n, max);
  }
  // The old slice records carry 16-bit lengths, so the limit passed here can't be exceeded.
  bool text16(std::string& out) {
    std::uint16_t n = 0;
    return u16(n) && bytes(out, n, 0xFFFF);
  }
  shared::CUniStream& stream() { return s_; }

 private:
  shared::CUniStream& s_;
  bool ok_ = true;
};

// Unlike Reader, it goes on writing after a failure and only remembers it, so callers write
// everything and ask ok() once at the end.
class Writer {
 public:
  explicit Writer(shared::CUniStream& s) : s_(s) {}
  bool ok() const { return ok_; }
  void u32(std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    raw(b, 4);
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  // The form text32 reads back: a 32-bit length, then the bytes. An empty text is just four zero
  // bytes, as raw skips a count of 0.
  void text(const std::string& t) {
    u32(static_cast<std::uint32_t>(t.size()));
    raw(t.data(), t.size());
  }
  void raw(const void* p, std::size_t n) {
    if (n == 0) return;
    if (s_.Write(p, static_cast<std::int32_t>(n)) != static_cast<std::int32_t>(n)) ok_ = false;
  }
  // Takes in the result of an object that wrote to the stream by itself, such as the drum map or
  // the pad store.
  void flag(bool ok) { ok_ = ok_ && ok; }

 private:
  shared::CUniStream& s_;
  bool ok_ = true;
};

// A stored set or pattern name stays below the patterns folder: no ".." part, not absolute.
bool staysInside(const std::string& name) {
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t start = 0;
  // Both separators split the name, and only a whole part counts: "a\..\b" is refused while "a..b"
  // passes. An empty name passes too.
  for (;;) {
    const std::size_t end = name.find_first_of("\\/", start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

struct SliceRecord {
  std::string set;
  std::string name;
  bool mute = false;
  std::int32_t velocityOffset = 0;
  std::int32_t keyOffset = 0;
};

// The order of fields must match readSliceRecord. The drag length follows the last record once,
// where parseState expects it.
void writeSlices(Writer& w, const std::vector<SliceRecord>& slices, std::int32_t dragLength) {
  w.u32(static_cast<std::uint32_t>(slices.size()));
  for (const SliceRecord& rec : slices) {
    w.u32(kSliceRecordVersion);
    w.text(rec.set);
    w.text(rec.name);
    w.u32(rec.mute ? 1 : 0);
    w.i32(rec.velocityOffset);
    w.i32(rec.keyOffset);
  }
  w.i32(dragLength);
}

bool readSliceRecord(Reader& r, SliceRecord& rec) {
  std::uint32_t version = 0, mute = 0;
  if (!r.u32(version) || !r.text32(rec.set) || !r.text32(rec.name) || !r.u32(mute) || !r.i32(rec.velocityOffset) ||
      !r.i32(rec.keyOffset))
    return false;
  rec.mute = mute != 0;
  // The reader is marked as failed here as well, so a name that leaves the folder ends the whole
  // parse just as a short read does.
  if (!staysInside(rec.set) || !staysInside(rec.name)) return r.fail();
  return true;
}

}  // namespace

// Everything one stream holds, gathered before any of it reaches the filter, so a stream that
// fails halfway changes nothing. Sections that an older version lacks keep the defaults given
// here.
struct Tabrix::ParsedState {
  std::uint32_t version = 0;
  std::vector<std::pair<std::string, std::string>> oldRecords;  // the first six
  std::vector<std::uint32_t> stateWords;                        // the first six
  // Empty when the stream has no map; applyState then keeps the map in use.
  std::optional<DrumMap> drumMap;
  std::vector<SliceRecord> slices;
  std::int32_t dragLength = 0;
  // False for the loop form; the pads and the values below them are then absent from the stream.
  bool settings = false;
  std::vector<LoopPadStore::Entry> pads;
  std::uint32_t currentPad = 0;
  std::int32_t remoteLow = 0;
  std::int32_t multiTrack = 0;
  // -1 lets each event keep its own channel, see Emit.
  std::int32_t channel = -1;
  std::int32_t port = 0;
};

// A parsed state with its patterns already chosen, so that applying it needs no parsing. It is
// shared as const between pads and held_, and both lists run parallel to the records in state.
struct PreparedLoop {
  Tabrix::ParsedState state;          // its pads hold their own prepared loops
  std::vector<PatternChoice> old;     // one per old slice record
  std::vector<PatternChoice> slices;  // one per slice record
  bool captured = false;              // taken from the playing slices, its pad's bytes written from it
};

namespace {

bool parseState(Reader& r, Tabrix::ParsedState& p);

// A pad's bytes as a loop; a pad inside a pad is dropped, its bytes not looked into.
std::optional<Tabrix::ParsedState> parsePad(const std::string& data) {
  std::string bytes = data;
  shared::CUniString s(bytes);
  Reader r(s);
  Tabrix::ParsedState p;
  if (!parseState(r, p)) return std::nullopt;
  // This also ends the recursion in Prepare after one level, since the loop of a pad has no pads
  // of its own.
  p.pads.clear();
  return p;
}

template <class Slices>
std::vector<SliceRecord> playingSlices(const Slices& slices) {
  std::vector<SliceRecord> v;
  for (const auto& slice : slices)
    v.push_back({slice->Set(), slice->PatternName(), slice->IsMuted(), slice->VelocityOffset(), slice->KeyOffset()});
  return v;
}

// Whether the loop form of these values reads back as a loop (what parseState refuses).
bool readsBack(const std::string& folder, const std::vector<SliceRecord>& slices) {
  // The folder is checked for length only, because parseState reads it and makes no further use of
  // it.
  if (folder.size() > kMaxText) return false;
  return std::all_of(slices.begin(), slices.end(), [](const SliceRecord& rec) {
    return rec.set.size() <= kMaxText && rec.name.size() <= kMaxText && staysInside(rec.set) && staysInside(rec.name);
  });
}

// A pad store record. A pad's bytes are looked into only when the state is prepared: an empty or
// damaged pad is kept and does nothing when selected.
bool readPads(Reader& r, std::vector<LoopPadStore::Entry>& pads) {
  std::uint32_t version = 0, count = 0;
  if (!r.u32(version) || !r.u32(count)) return false;
  pads.clear();
  // count has no upper bound of its own: a claim of a million pads with two present fails at the
  // third. The caller then drops what was gathered.
  for (std::uint32_t i = 0; i < count; ++i) {
    LoopPadStore::Entry e;
    if (!r.u32(e.pad) || !r.text32(e.data, kMaxPadBytes)) return false;
    pads.push_back(std::move(e));
  }
  return true;
}

// Each version adds a section after the earlier ones: 2 state words, 3 the drum map, 4 slice
// records and drag length, 5 the pads, 6 remote key and multi-track, 7 channel and port. A new
// field must go at the end behind a higher version, or older streams would be read out of step.
bool parseState(Reader& r, Tabrix::ParsedState& p) {
  if (!r.u32(p.version) || p.version < 1 || p.version > kStateVersion) return r.fail();
  std::string folder;
  std::uint32_t oldCount = 0;
  if (!r.text32(folder) || !r.u32(oldCount)) return false;
  // All records are read and checked, even those past kSliceCount, since the next section starts
  // only after the last one. Of eight records, the first six are kept.
  for (std::uint32_t i = 0; i < oldCount; ++i) {
    std::string set, name;
    if (!r.text16(set) || !r.text16(name)) return false;
    if (!staysInside(set) || !staysInside(name)) return r.fail();
    if (i < kSliceCount) p.oldRecords.emplace_back(std::move(set), std::move(name));
  }
  if (p.version >= 2)
    for (std::uint32_t i = 0; i < oldCount; ++i) {
      std::uint32_t w = 0;
      if (!r.u32(w)) return false;
      if (i < kSliceCount) p.stateWords.push_back(w);
    }
  if (p.version >= 3) {
    std::uint32_t present = 0;
    if (!r.u32(present)) return false;
    if (present) {
      DrumMap map;
      // The map reads from the stream directly, so its failure has to be passed on to the reader
      // by hand.
      if (!map.Read(r.stream())) return r.fail();
      p.drumMap = std::move(map);
    }
  }
  if (p.version >= 4) {
    std::uint32_t count = 0;
    if (!r.u32(count)) return false;
    // Too many records are refused here, not trimmed as the old ones are.
    if (count > kSliceCount) return r.fail();
    for (std::uint32_t i = 0; i < count; ++i) {
      SliceRecord rec;
      if (!readSliceRecord(r, rec)) return false;
      p.slices.push_back(std::move(rec));
    }
    if (!r.i32(p.dragLength)) return false;
  }
  if (p.version >= 5) {
    std::uint32_t settings = 0;
    if (!r.u32(settings)) return false;
    p.settings = settings != 0;
    if (p.settings) {
      if (!readPads(r, p.pads) || !r.u32(p.currentPad)) return false;
      // A version 5 stream stops before these values. applyState tests the version again, so the
      // defaults don't overwrite the filter's settings.
      if (p.version >= 6 && (!r.i32(p.remoteLow) || !r.i32(p.multiTrack))) return false;
      if (p.version >= 7 && (!r.i32(p.channel) || !r.i32(p.port))) return false;
    }
  }
  return r.ok();
}

}  // namespace

// ---- Tabrix

std::string Tabrix::PatternsFolderText() const {
  // Stored in the form with backslashes and one at the end: "data/Patterns" becomes
  // "data\Patterns\".
  std::string t = patternsFolder_.generic_string();
  std::replace(t.begin(), t.end(), '/', '\\');
  if (t.empty() || t.back() != '\\') t += '\\';
  return t;
}

// Writes the full state or, as the loop form, only the slices and drag length. Both have the same
// layout, with a zero word where the loop form leaves out a section, so parseState reads either.
// The lock is held throughout so that all values belong to one moment.
com::HRESULT Tabrix::saveTo(shared::CUniStream& stream, bool loopForm) {
  Lock lock(mutex_);
  if (!HasAllSlices()) return com::E_UNEXPECTED;
  // Selecting the pad that is already current puts the playing loop into it. This must come before
  // pads_.Write, or the stream would miss the latest changes to that pad. The mutex is recursive,
  // so SelectPad can lock it again.
  if (!loopForm) SelectPad(currentPad_.load(), false);
  Writer w(stream);
  w.u32(kStateVersion);
  w.text(PatternsFolderText());
  // A zero count also means that no state words follow, as parseState uses the same count for
  // both.
  w.u32(0);  // old slice records
  w.u32(loopForm ? 0 : 1);
  if (!loopForm) w.flag(drumMap_.Write(stream));
  writeSlices(w, playingSlices(slices_), dragLength_.load());
  w.u32(loopForm ? 0 : 1);
  if (!loopForm) {
    w.flag(pads_.Write(stream));
    w.u32(static_cast<std::uint32_t>(currentPad_.load()));
    std::int32_t channel = -1, port = 0;
    GetOutput(channel, port);
    w.i32(GetRemoteBase());
    w.i32(multiTrack_.load());
    w.i32(channel);
    w.i32(port);
  }
  return w.ok() ? com::S_OK : com::E_FAIL;
}

// Parsing and preparing are finished before applyState takes the lock, so files are not read under
// a lock taken here. A stream that can't be parsed leaves the filter as it was.
com::HRESULT Tabrix::loadFrom(shared::CUniStream& stream, bool loopForm, bool restart) {
  if (!HasAllSlices()) return com::E_UNEXPECTED;
  ParsedState p;
  Reader r(stream);
  if (!parseState(r, p)) return com::E_FAIL;
  // Done before Prepare, so no work goes into pads that a loop load would ignore.
  if (loopForm) p.pads.clear();
  const std::shared_ptr<const PreparedLoop> loop = Prepare(p);
  applyState(*loop, loopForm);
  if (restart) RestartHostPlayback();
  return com::S_OK;
}

std::shared_ptr<const PreparedLoop> Tabrix::Prepare(const ParsedState& p) {
  auto loop = std::make_shared<PreparedLoop>();
  loop->state = p;
  auto choose = [&](std::size_t slice, const std::string& set, const std::string& name) {
    PatternChoice c = slices_[slice]->Prepare(set, name);
    // A pattern with a problem is reported but its choice stays in the list, which keeps the
    // indexes in step with the records.
    if (!c.problem.empty()) ReportUnreadable(c.problem);
    return c;
  };
  // Old records run from the last slice down: record 0 belongs to slice 5 and record 5 to slice 0.
  // parseState keeps at most six, so 5 - i stays in range.
  for (std::size_t i = 0; i < p.oldRecords.size(); ++i)
    loop->old.push_back(choose(5 - i, p.oldRecords[i].first, p.oldRecords[i].second));
  for (std::size_t i = 0; i < p.slices.size(); ++i)
    loop->slices.push_back(choose(i, p.slices[i].set, p.slices[i].name));
  // A pad whose bytes don't parse keeps its bytes and gets no loop, so selecting it leaves the
  // playing slices alone.
  for (LoopPadStore::Entry& e : loop->state.pads)
    if (const std::optional<ParsedState> pad = parsePad(e.data)) e.loop = Prepare(*pad);
  return loop;
}

// Takes the playing slices as a ready loop and writes the same values to bytes. Null comes back
// when slices are missing, or when the bytes would not load again; in the second case bytes is
// filled all the same. SelectPad holds the lock around this call.
std::shared_ptr<const PreparedLoop> Tabrix::captureLoop(std::string& bytes) {
  if (!HasAllSlices()) return nullptr;
  auto loop = std::make_shared<PreparedLoop>();
  ParsedState& p = loop->state;
  p.version = kStateVersion;
  p.slices = playingSlices(slices_);
  p.dragLength = dragLength_.load();
  const std::string folder = PatternsFolderText();
  // The loop form of saveTo, from the values taken above.
  shared::CUniString s(bytes);
  Writer w(s);
  w.u32(kStateVersion);
  w.text(folder);
  // Three zero words stand for no old records, no drum map and no settings. They must stay in step
  // with the loop form in saveTo.
  w.u32(0);
  w.u32(0);
  writeSlices(w, p.slices, p.dragLength);
  w.u32(0);
  if (!readsBack(folder, p.slices)) return nullptr;
  for (const auto& slice : slices_) loop->slices.push_back(slice->Current());
  loop->captured = true;
  return loop;
}

// Tells SelectPad whether storing can be skipped. A loop that came from a stream is not marked
// captured, so it gives false and the playing slices are stored once in its place.
bool Tabrix::holdsPlaying(const LoopPadStore::Entry* e) const {
  if (!e || !e->loop || !e->loop->captured) return false;
  // Nothing changed since the slices were found to hold it.
  if (e->loop == held_ && sliceEdits() == heldEdits_ && e->loop->state.dragLength == dragLength_.load()) return true;
  return holdsLoop(*e->loop);
}

// The sizes are compared first because the loop below indexes both lists by slice number.
bool Tabrix::holdsLoop(const PreparedLoop& loop) const {
  if (loop.state.dragLength != dragLength_.load() || loop.slices.size() != slices_.size() ||
      loop.state.slices.size() < slices_.size())
    return false;
  for (std::size_t i = 0; i < slices_.size(); ++i) {
    const LoopSlice& slice = *slices_[i];
    const SliceRecord& rec = loop.state.slices[i];
    if (rec.mute != slice.IsMuted() || rec.velocityOffset != slice.VelocityOffset() ||
        rec.keyOffset != slice.KeyOffset() || !slice.Holds(loop.slices[i]))
      return false;
  }
  return true;
}

// The sum is only compared for equality with heldEdits_, to notice edits without looking at each
// slice.
std::uint64_t Tabrix::sliceEdits() const {
  std::uint64_t n = 0;
  for (const auto& s : slices_) n += s->Edits();
  return n;
}

// Returns whether the slices now hold exactly this loop. A false result does not undo anything:
// the parts that could be applied stay applied. SelectPad uses it to decide whether held_ may be
// set.
bool Tabrix::applyState(const PreparedLoop& loop, bool loopForm) {
  Lock lock(mutex_);
  const ParsedState& p = loop.state;
  for (std::size_t i = 0; i < loop.old.size(); ++i) slices_[5 - i]->Apply(loop.old[i]);
  for (std::size_t i = 0; i < p.stateWords.size(); ++i) slices_[5 - i]->SetState(p.stateWords[i]);
  if (!loopForm && p.drumMap) drumMap_.Assign(*p.drumMap);
  // A loop with fewer records than slices leaves some slices as they were, so it can't count as
  // held.
  bool holds = loop.slices.size() == slices_.size() && p.slices.size() >= slices_.size();
  for (std::size_t i = 0; i < p.slices.size() && i < loop.slices.size(); ++i) {
    const SliceRecord& rec = p.slices[i];
    // A slice that doesn't take its whole record clears the result, but the remaining slices still
    // get theirs.
    if (!slices_[i]->TakeLocked(loop.slices[i], rec.mute, rec.velocityOffset, rec.keyOffset)) holds = false;
  }
  // Streams before version 4 have no drag length, so the current one stays. An equal value is not
  // stored again.
  if (p.version >= 4 && dragLength_.load(std::memory_order_relaxed) != p.dragLength) dragLength_.store(p.dragLength);
  holds = holds && p.dragLength == dragLength_.load(std::memory_order_relaxed);
  // A loop ends here. Pads, current pad, remote keys and output change only with a full state.
  if (loopForm || !p.settings) return holds;
  pads_.assign(p.pads);
  const int pad = static_cast<int>(p.currentPad);
  postViews(pad, currentPad_.load());
  currentPad_.store(pad);
  if (p.version >= 6) {
    SetRemoteBase(p.remoteLow);
    multiTrack_.store(p.multiTrack);
  }
  if (p.version >= 7) SetOutput(p.channel, p.port);
  return holds;
}

com::HRESULT Tabrix::SaveLoop(shared::CUniStream& stream) { return saveTo(stream, true); }

com::HRESULT Tabrix::LoadLoop(shared::CUniStream& stream, bool restart) { return loadFrom(stream, true, restart); }

// Stores the playing loop in the old pad, then applies the new pad's loop if it has one. Going
// from pad 2 to an empty pad 5 stores into 2 and leaves the sound unchanged; the next selection
// then stores that sound into 5.
void Tabrix::SelectPad(int pad, bool restart) {
  bool loaded = false;
  {
    Lock lock(mutex_);
    const int old = currentPad_.load();
    // The playing loop into the pad it came from, unless that pad holds it already.
    if (!holdsPlaying(pads_.Find(static_cast<std::uint32_t>(old)))) {
      std::string data;
      std::shared_ptr<const PreparedLoop> playing = captureLoop(data);
      pads_.Store(static_cast<std::uint32_t>(old), std::move(data), std::move(playing));
    }
    postViews(pad, old);
    currentPad_.store(pad, std::memory_order_release);
    // Only a ready loop is swapped in: no file is read here (this may be the playback thread).
    // The entry stays as it is while its loop is applied.
    const LoopPadStore::Entry* e = pads_.Find(static_cast<std::uint32_t>(pad));
    // e was looked up after Store, which may append to the vector and so move its entries.
    if (e && e->loop) {
      // applyState stands on the left of && so that it runs for every loop, captured or not.
      const bool exact = applyState(*e->loop, true) && e->loop->captured;
      loaded = true;
      if (exact) {
        held_ = e->loop;
        // Read after applying, so edits counted on the way are included and the next holdsPlaying
        // can take its short path.
        heldEdits_ = sliceEdits();
      } else {
        held_.reset();
      }
    }
  }
  // Only a loop that was really applied restarts playback, and the lock taken above has been
  // released by then.
  if (loaded && restart) RestartHostPlayback();
}

// The list is copied under the lock, so the caller can walk it while pads change. The copies share
// the prepared loops.
std::vector<LoopPadStore::Entry> Tabrix::PadEntries() const {
  Lock lock(mutex_);
  return pads_.entries();
}

bool Tabrix::SaveLastState() {
  try {
    shared::CUniRegistry value = settings().value(kLastStateValue);
    if (!value.keyOpen()) return false;
    if (com::FAILED(saveTo(value, false))) return false;
    // Success is reported only if the flush succeeds too.
    return value.Flush();
  } catch (...) {
    return false;  // no registry for this user
  }
}

// ---- LoopPadStore

LoopPadStore::Entry* LoopPadStore::Find(std::uint32_t pad) {
  // Pad numbers are keys, not positions, and the first match wins if a stream held a number twice.
  // The pointer is good only until entries are added or replaced.
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.pad == pad; });
  return it == entries_.end() ? nullptr : &*it;
}

const LoopPadStore::Entry* LoopPadStore::Find(std::uint32_t pad) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.pad == pad; });
  return it == entries_.end() ? nullptr : &*it;
}

// Doesn't look for an existing entry; Store calls Find first to keep one entry per pad.
LoopPadStore::Entry& LoopPadStore::Append(std::uint32_t pad) {
  entries_.push_back(Entry{pad, {}, nullptr});
  return entries_.back();
}

// Bytes and loop are replaced together so that they describe the same sound. A null loop is
// allowed: the bytes are still saved, but the pad applies nothing when selected.
void LoopPadStore::Store(std::uint32_t pad, std::string data, std::shared_ptr<const PreparedLoop> loop) {
  Entry* e = Find(pad);
  if (!e) e = &Append(pad);
  e->data = std::move(data);
  e->loop = std::move(loop);
}

// Mirrors readPads. Only the bytes go out; Prepare builds the loops again from them after loading.
bool LoopPadStore::Write(shared::CUniStream& s) const {
  Writer w(s);
  w.u32(kPadStoreVersion);
  w.u32(static_cast<std::uint32_t>(entries_.size()));
  for (const Entry& e : entries_) {
    w.u32(e.pad);
    w.text(e.data);
  }
  return w.ok();
}

}  // namespace zk::tabrix
