// The chart stream (chart part and pattern part), chords from a Standard MIDI File, and the
// export of a chord list as one.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>

#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/app/core_utils.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/accomp/core/smf.h"
#include "zk/accomp/core/texts.h"
#include "zk/db/db.h"

namespace zk::accomp {

const char* const kMissingPatternsText = kMissingPatternsString;

namespace {

// This pointer is never null, since SetMissingPatternsNotice replaces null by the dialog.
// LoadPatterns relies on that and calls it without a test.
std::atomic<MissingPatternsNotice> g_missingNotice{&ShowMissingPatternsWarning};

bool rd32(CUniStream& s, std::int32_t& v) { return shared::readInt32(s, v); }
bool rd16(CUniStream& s, std::int16_t& v) { return shared::readInt16(s, v); }

// A count of records of at least minBytes each that the stream can still hold.
bool countFits(const CUniStream& s, std::int32_t count, std::int64_t minBytes) {
  // The product is formed in 64 bits, so a huge count cannot wrap and pass. A count of 100 at 56
  // bytes needs 5600 bytes left. A negative remainder from StreamRemaining sets no bound.
  if (count < 0) return false;
  const std::int64_t left = StreamRemaining(s);
  return left < 0 || std::int64_t{count} * minBytes <= left;
}

// The text is stored as an int32 byte count followed by the bytes. On failure out keeps its old
// value, because it is assigned only after a full read.
bool readText(CUniStream& s, std::string& out) {
  std::int32_t n = 0;
  if (!rd32(s, n) || n < 0 || !countFits(s, n, 1)) return false;
  // This cap of 64 MiB also holds when countFits has no remainder to compare with, so the count
  // alone cannot cause a larger allocation.
  if (n > (64 << 20)) return false;
  std::string text(static_cast<std::size_t>(n), '\0');
  if (n > 0 && s.Read(text.data(), n) != n) return false;
  out = std::move(text);
  return true;
}

// The layout must match readText. An empty text is just a zero count, with no call to Write.
bool writeText(CUniStream& s, const std::string& text) {
  const auto n = static_cast<std::int32_t>(text.size());
  return shared::writeInt32(s, n) && (n == 0 || s.Write(text.data(), n) == n);
}

// One pattern record; refId is the library pattern to look up, -1 when the notes came inline.
bool readPatternRecord(CUniStream& s, RhythmPattern& p, std::int32_t& refId) {
  // The fields come in a fixed order: version, 16-bit offset, length, query, flag, and then the
  // notes if the flag is not zero. The version is read only to move past it.
  std::int32_t version = 0, length = 0, flag = 0;
  std::int16_t offset = 0;
  if (!rd32(s, version) || !rd16(s, offset) || !rd32(s, length)) return false;
  StyleQuery q;
  if (!q.Read(s) || StreamFailed(s)) return false;
  if (!rd32(s, flag)) return false;
  p.velocityOffset = offset;
  p.length = length;
  p.query = q;
  // With flag 0 the record holds no notes. The caller gets the id from the query and has to fetch
  // them through a resolver.
  if (flag == 0) {
    refId = q.patternId;
    return true;
  }
  refId = -1;
  if (p.notes.LoadSmf(s) != 0 || StreamFailed(s)) return false;
  // A stored length of -1 stands for a length not given, so it is worked out once the notes are
  // there.
  if (p.length == -1) p.UpdateLength();
  return true;
}

}  // namespace

void ShowMissingPatternsWarning() { CWarningDlg(kTextMissingPatterns, kMissingPatternsKey).DoModal(); }

void SetMissingPatternsNotice(MissingPatternsNotice notice) {
  g_missingNotice.store(notice ? notice : &ShowMissingPatternsWarning);
}

// ---- resolver over the styles library

struct StylesPatternResolver::Impl {
  // This exists only between Begin and End. Resolve answers false outside that span.
  std::unique_ptr<CPatternsRecordSet> rs;
};

StylesPatternResolver::StylesPatternResolver() : impl_(new Impl) {}
StylesPatternResolver::~StylesPatternResolver() { delete impl_; }

// With no library open this throws db::Error. LoadPatterns catches it and reads the records
// without look-ups.
void StylesPatternResolver::Begin() {
  db::Database* styles = StylesDatabase();
  if (!styles) throw db::Error("The styles library is not open.");
  impl_->rs = std::make_unique<CPatternsRecordSet>(*styles);
  impl_->rs->Open();
}

void StylesPatternResolver::End() {
  if (impl_->rs) impl_->rs->Close();
  impl_->rs.reset();
}

bool StylesPatternResolver::Resolve(std::int32_t id, RhythmPattern& pattern) {
  if (!impl_->rs || !impl_->rs->IsOpen()) return false;
  // A database error here reaches the chart, which reads the rest without look-ups.
  if (!impl_->rs->FindFirstPattern(id)) return false;
  // LoadFromDb may change the length of the pattern, which is why LoadPatterns saves the stored
  // length first and puts it back afterwards.
  return pattern.LoadFromDb(id, impl_->rs.get(), false);
}

// ---- chart part

struct CChordChart::Parsed {
  std::int32_t format = 0;
  ChordList chords;
  MeterList meters;
  PartList parts;
  std::vector<ChartStaff> staffs;
  std::int16_t length = 0;
};

// The order of the blocks is what Load expects: chords, meters, part marks, staffs, length. The
// number written first is kFormat, whatever format the chart was loaded from. After the first
// failed write ok stays false and nothing more is written.
bool CChordChart::Save(CUniStream& s) {
  ChartReadLock r(lock_);
  bool ok = shared::writeInt32(s, kFormat) && shared::writeInt32(s, static_cast<std::int32_t>(chords_.size()));
  for (const auto& e : chords_)
    ok = ok && e.chord.Save(s) && shared::writeInt16(s, e.pos.measure) && shared::writeInt16(s, e.pos.slot);
  ok = ok && shared::writeInt32(s, static_cast<std::int32_t>(meters_.size()));
  for (const auto& c : meters_)
    ok = ok && shared::writeInt32(s, c.meter.GetBeats()) && shared::writeInt32(s, c.meter.GetBeatValue()) &&
         shared::writeInt32(s, c.measure) && shared::writeInt32(s, c.meter.GetDivision());
  ok = ok && shared::writeInt32(s, static_cast<std::int32_t>(parts_.size()));
  for (const auto& p : parts_) ok = ok && shared::writeInt32(s, p.first.style) && shared::writeInt32(s, p.second);
  ok = ok && shared::writeInt32(s, static_cast<std::int32_t>(staffs_.size()));
  for (const auto& st : staffs_)
    ok = ok && shared::writeInt32(s, st.measureCount) && shared::writeInt32(s, st.requestedCount);
  return ok && shared::writeInt16(s, songLength_);
}

bool CChordChart::Load(CUniStream& s) {
  loadRefusal_.clear();
  // Everything is read into this first and swapped into the chart only when the whole part was
  // good, so a stream that fails halfway leaves the chart's contents as they were.
  Parsed in;
  std::int32_t count = 0;
  // A format newer than kFormat is refused, since its records could not be read in step.
  if (!rd32(s, in.format) || in.format < 0 || in.format > kFormat) return false;

  // Chords: the smallest stored chord is 13 int32, then its position.
  if (!rd32(s, count) || !countFits(s, count, 56)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    ChordEvent e;
    if (!e.chord.Load(s, static_cast<std::int16_t>(in.format))) return false;
    if (!rd16(s, e.pos.measure) || !rd16(s, e.pos.slot)) return false;
    in.chords.push_back(std::move(e));
  }

  if (!rd32(s, count) || !countFits(s, count, 16)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t beats = 0, value = 0, measure = 0, divisions = 0;
    if (!rd32(s, beats) || !rd32(s, value) || !rd32(s, measure) || !rd32(s, divisions)) return false;
    // A meter that cannot be used is left out without failing the load. Its four values have been
    // read by now, so the stream stands at the next record.
    if (!IsValidStoredMeter(beats, value, divisions) || measure < 0 || measure > kMaxLength) continue;
    // The first of two neighbouring entries for one measure wins. normalizeLocked applies the same
    // rule to the whole list after sorting it.
    if (!in.meters.empty() && in.meters.back().measure == measure) continue;
    Meter m(4, 4, 4);
    m.Set(beats, value, divisions);
    in.meters.push_back(MeterChange{m, static_cast<std::int16_t>(measure)});
  }

  if (!rd32(s, count) || !countFits(s, count, 8)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t style = 0, measure = 0;
    if (!rd32(s, style) || !rd32(s, measure)) return false;
    if (measure < 0 || measure > kMaxLength) continue;
    if (!in.parts.empty() && in.parts.back().second == measure) continue;
    PartMark mark;
    mark.style = style;
    in.parts.emplace_back(mark, static_cast<std::int16_t>(measure));
  }

  // From format 13 on a staff record has a second int32, the requested count. Older records have
  // one value, which then serves as both counts.
  const bool withRequested = in.format >= 13;
  if (!rd32(s, count) || !countFits(s, count, withRequested ? 8 : 4)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t measures = 0, requested = 0;
    if (!rd32(s, measures)) return false;
    requested = measures;
    if (withRequested && !rd32(s, requested)) return false;
    // This check fails the load and leaves a reason in loadRefusal_. It comes before the clamp
    // below, which would otherwise hide the excess by cutting the count.
    if (std::max(measures, requested) > kMaxStaffMeasures) {
      loadRefusal_ = "a staff holds " + std::to_string(std::max(measures, requested)) + " measures, more than the " +
                     std::to_string(kMaxStaffMeasures) + " a staff can show";
      return false;
    }
    ChartStaff st;
    st.measureCount = static_cast<std::int16_t>(std::clamp<std::int32_t>(measures, 1, kMaxLength));
    st.requestedCount = static_cast<std::int16_t>(std::clamp<std::int32_t>(requested, 1, kMaxLength));
    in.staffs.push_back(st);
  }

  if (!rd16(s, in.length) || in.length < 1 || in.length > kMaxLength) return false;

  {
    ChartWriteLock w(lock_);
    if (!w) return false;
    format_ = in.format;
    chords_.swap(in.chords);
    meters_.swap(in.meters);
    parts_.swap(in.parts);
    staffs_.swap(in.staffs);
    songLength_ = in.length;
    // Patterns come from a separate part, through LoadPatterns, so the old ones must go here. The
    // measure index holds iterators into the lists just swapped out, which die with in, and
    // normalizeLocked builds it anew.
    patterns_.clear();
    selection_.clear();
    measures_.clear();
    normalizeLocked();
  }
  // The scope above has given up its write hold by now, so the cursor and the owner are updated
  // without it.
  afterNormalize();
  SetCursorTicks(owner_ ? owner_->RealTimeTick() : 0, false);
  if (owner_) {
    owner_->SetChart(this);
    owner_->LocateChartPos(cursor_);
  }
  return true;
}

// ---- pattern part

bool CChordChart::SavePatterns(CUniStream& s) {
  ChartReadLock r(lock_);
  bool ok = shared::writeInt32(s, static_cast<std::int32_t>(patterns_.size()));
  for (const auto& e : patterns_)
    ok = ok && e.pattern.Write(s) && shared::writeInt16(s, e.pos.measure) && shared::writeInt16(s, e.pos.slot);
  // The carried value and texts are written back as LoadPatterns took them in, after the records,
  // so that they survive a load and save.
  return ok && shared::writeInt32(s, carriedValue) && writeText(s, carriedText1) && writeText(s, carriedText2);
}

bool CChordChart::LoadPatterns(CUniStream& s, PatternResolver* resolver, bool notice) {
  // Charts before format 9 have no pattern part, so nothing is read and the call succeeds. format_
  // is set by Load, which therefore has to run first.
  if (format_ < 9) return true;
  std::int32_t count = 0;
  // A record holds at least its version, offset, length, flag and position.
  if (!rd32(s, count) || !countFits(s, count, 18)) return false;

  // This is cleared at the first database error. The remaining records are then still read, and
  // those stored by id are kept as missed.
  bool lookups = resolver != nullptr;
  if (resolver) {
    try {
      resolver->Begin();
    } catch (const db::Error& e) {
      db::reportDbError(e);
      lookups = false;
    }
  }
  // The destructor ends the look-ups on every way out, including the early returns. on is a copy
  // taken after Begin, so End still runs when a failing Resolve clears lookups later, and does not
  // run when Begin failed. Errors are caught because an exception leaving a destructor would end
  // the program.
  struct EndLookups {
    PatternResolver* r;
    bool on;
    ~EndLookups() {
      if (!r || !on) return;
      try {
        r->End();
      } catch (const db::Error& e) { db::reportDbError(e); }
    }
  } endLookups{resolver, lookups};

  PatternList list;
  bool missing = false;
  for (std::int32_t i = 0; i < count; ++i) {
    PatternEvent e;
    std::int32_t refId = -1;
    if (!readPatternRecord(s, e.pattern, refId)) return false;
    if (refId >= 0) {
      const std::int32_t stored = e.pattern.length;
      bool found = false;
      if (lookups) {
        try {
          found = resolver->Resolve(refId, e.pattern);
        } catch (const db::Error& err) {
          db::reportDbError(err);
          lookups = false;
        }
      }
      // The length in the chart wins over the library's, because it may have been cut to fit
      // before a following pattern.
      e.pattern.length = stored;
      if (!found) {
        // Kept by its id, so a later load asks the library again.
        e.pattern.notes.Clear();
        e.pattern.notes.SetName("Missed");
        e.pattern.missed = true;
        // A load without a resolver marks its patterns as missed too, but it asked nobody, so it
        // raises no notice.
        if (resolver) missing = true;
      }
    }
    // The position follows the pattern data. It must be read before an empty record is skipped, or
    // the next record would start at the wrong byte.
    if (!rd16(s, e.pos.measure) || !rd16(s, e.pos.slot)) return false;
    if (e.pattern.notes.IsEmpty() && e.pattern.GetPatternName().empty()) continue;
    list.push_back(std::move(e));
  }

  std::int32_t value = 0;
  std::string text1, text2;
  if (!rd32(s, value) || !readText(s, text1) || !readText(s, text2)) return false;

  {
    ChartWriteLock w(lock_);
    if (!w) return false;
    patterns_.swap(list);
    carriedValue = value;
    carriedText1 = std::move(text1);
    carriedText2 = std::move(text2);
    normalizeLocked();
  }
  afterNormalize();
  // The notice comes after the write hold is released. By default it is a modal dialog, and
  // readers on other threads would have to wait until it was closed.
  if (missing && notice) g_missingNotice.load()();
  return true;
}

// ---- chords from a Standard MIDI File

bool CChordChart::ImportUserChords(shared::File& file, TickChordList& out) const {
  SmfHeader h;
  CUniFile stream(&file);
  SmfStatus status = kSmfBadFile;
  try {
    status = SmfReadStream(h, stream);
  } catch (const std::exception&) { status = kSmfBadFile; }
  // A zero division would make the rescaling below divide by zero. A set high bit means SMPTE time
  // in a MIDI file, not ticks per quarter, and such files are refused.
  if (status != kSmfOk || h.division == 0 || (h.division & 0x8000) != 0) return false;
  const SmfTrack* track = SmfLastTrack(h);
  if (!track) return false;

  // New names count on from this number: if it is 6, the first chord read is "user7".
  int n = GetMaxUserChordNumber();
  std::int64_t tick = 0;
  // This counts the note-ons of the chord being gathered. The first note-off closes the chord and
  // sets it to 0, so the note-offs of its other notes are ignored.
  int held = 0;
  TickChord current;
  const auto data = track->bytes();
  std::uint32_t pos = 0;
  std::uint8_t running = 0;
  while (pos < data.size()) {
    tick += SmfReadVarLen(data, pos);
    MidiShortMsg m;
    // An event that cannot be parsed ends the walk, but the chords finished so far are kept and
    // the call still succeeds.
    if (!SmfParseEvent(data, pos, m, running)) break;
    const std::uint8_t type = m.status & 0xF0;
    // By the MIDI standard a note-on with velocity 0 is a note-off, so it has to close a chord as
    // well.
    const bool noteOn = type == 0x90 && m.data2 != 0;
    const bool noteOff = (type == 0x90 && m.data2 == 0) || type == 0x80;
    if (noteOn) {
      if (held == 0) {
        // Ticks are rescaled to 240 per quarter: tick 960 in a file with division 480 becomes 480.
        // The chord's time is that of its first note.
        const std::int64_t at = MulDiv64(tick, 240, h.division);
        if (at > INT32_MAX) break;
        current = TickChord{};
        current.tick = static_cast<std::int32_t>(at);
        current.chord.SetUserChord();
      }
      // Notes after the sixth are counted but not stored.
      if (held < 6) current.chord.notes.Add(static_cast<std::int16_t>(m.data1 & 0x7F));
      ++held;
    } else if (noteOff && held > 0) {
      ++n;
      current.chord.root.SetMidiNote(current.chord.notes.Lowest());
      current.chord.position.SetMidiNote(current.chord.notes.Highest());
      char name[24];
      std::snprintf(name, sizeof name, "user%d", n);
      current.chord.SetName(name);
      out.push_back(current);
      held = 0;
    }
  }
  return true;
}

// ---- a chord list as a Standard MIDI File

namespace {
// These bytes are a zero delta time and the end-of-track event FF 2F 00, which a MIDI track has to
// finish with.
bool putEnd(SmfTrack& t) {
  for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00})
    if (SmfPutByte(t, t.length, b) != kSmfOk) return false;
  return true;
}
std::string accidentalText(std::int32_t a) { return a == -1 ? "b " : (a == 1 ? "# " : ""); }
}  // namespace

bool CChordChart::ExportChordsAsMidi(CUniStream& s, const TickChordList& tickChords) const {
  SmfHeader h;
  SmfInitHeader(h);
  h.format = 1;
  h.division = 240;
  // The first track gets nothing but its end mark. Lyrics and notes all go to the second.
  SmfTrack* first = SmfAddTrack(h);
  SmfTrack* second = SmfAddTrack(h);
  if (!first || !second) return false;
  h.trackCount = 2;
  if (SmfAllocTrackData(*first, 64) != kSmfOk || SmfAllocTrackData(*second, 4096) != kSmfOk) return false;
  if (!putEnd(*first)) return false;

  const CParamSet* params = owner_ ? owner_->Params() : nullptr;
  // Without an owner or its parameters the export still works: full length, all voices, velocity
  // 100, not balanced.
  const std::int32_t duration = params ? params->GetValue(kParamChordNotesDuration) : 0;
  const std::int32_t maxVoices = params ? params->GetValue(kParamNormalStrumVoices) : ChordNotes::kMaxKeys;
  const std::int32_t velocity = params ? std::clamp(params->GetValue(kParamChordNotesVelocity), 1, 127) : 100;
  const bool balanced = params && params->GetValue(kParamChordNotesBalanced) != 0;

  SmfTrack& t = *second;
  bool ok = true;
  std::int64_t cursor = 0;  // tick of the last event written
  // The clamp keeps the delta in the range a MIDI variable-length number can hold, at most four
  // bytes of 7 bits. Once ok is false later calls write nothing.
  auto putDelta = [&](std::int64_t delta) {
    ok = ok && SmfPutVarLen(t, t.length, static_cast<std::uint32_t>(std::clamp<std::int64_t>(delta, 0, 0x0FFFFFFF))) ==
                   kSmfOk;
  };
  {
    // One hold spans the whole loop, so all chords are converted under the same meters. ticksToPos
    // and posToTicks take no lock themselves.
    ChartReadLock r(lock_);
    for (std::size_t i = 0; ok && i < tickChords.size(); ++i) {
      const TickChord& tc = tickChords[i];
      // Going from tick to position and back drops the remainder within the slot: in 4/4 with 4
      // divisions tick 250 becomes 240. The last chord lasts to the next bar line.
      const ChartPos p = ticksToPos(std::max(0, tc.tick), kTpq240, nullptr);
      const ChartPos end = i + 1 < tickChords.size() ? ticksToPos(std::max(0, tickChords[i + 1].tick), kTpq240, nullptr)
                                                     : ChartPos(std::min<int>(p.measure + 1, SHRT_MAX), 0);
      const std::int64_t st = posToTicks(p, kTpq240);
      std::int64_t et = posToTicks(end, kTpq240);
      static constexpr std::int64_t kLimits[] = {0, 960, 480, 240, 120, 60};
      // A setting from 1 to 5 caps the length, any other lets the chord last until the next one.
      // With setting 3 a chord at 0 followed by one at 960 ends at 240.
      if (duration >= 1 && duration <= 5) et = std::min(et, st + kLimits[duration]);
      if (et < st) et = st;

      const Chord& c = tc.chord;
      std::string lyric = c.GetRootText() + accidentalText(c.root.accidental);
      lyric += c.IsUserChord() ? c.name : PlainChordSuffix(ChordTypeTable::Row(c.type).Suffix());
      const std::string bass = c.BassSuffix();
      if (!bass.empty()) lyric += bass + accidentalText(c.bass.accidental);
      lyric += ' ';

      // In that example the cursor stands at 240 after the first chord, so the second gets a delta
      // of 720. A start behind the cursor gets 0, and the cursor never moves back.
      putDelta(i == 0 ? std::max<std::int64_t>(0, tc.tick) : st - cursor);
      cursor = i == 0 ? std::max<std::int64_t>(0, tc.tick) : std::max(cursor, st);
      // FF 05 is the MIDI lyric event. Its text length must be written before the characters.
      ok = ok && SmfPutByte(t, t.length, 0xFF) == kSmfOk && SmfPutByte(t, t.length, 0x05) == kSmfOk &&
           SmfPutVarLen(t, t.length, static_cast<std::uint32_t>(lyric.size())) == kSmfOk;
      for (char ch : lyric) ok = ok && SmfPutByte(t, t.length, static_cast<std::uint8_t>(ch)) == kSmfOk;

      const int count = std::clamp<int>(std::min<int>(c.notes.count, maxVoices), 0, ChordNotes::kMaxKeys);
      for (int k = 0; ok && k < count; ++k) {
        int v = velocity;
        if (balanced && owner_) v = std::clamp(owner_->VoiceVelocity(k, count, velocity), 1, 127);
        putDelta(0);
        const MidiShortMsg on{0x90, static_cast<std::uint8_t>(c.notes.keys[k] & 0x7F), static_cast<std::uint8_t>(v)};
        ok = ok && SmfPutMessage(t, t.length, on) == kSmfOk;
      }
      for (int k = 0; ok && k < count; ++k) {
        // The first note-off carries the whole length of the chord, and the others follow at the
        // same tick.
        putDelta(k == 0 ? et - st : 0);
        const MidiShortMsg off{0x80, static_cast<std::uint8_t>(c.notes.keys[k] & 0x7F), 0};
        ok = ok && SmfPutMessage(t, t.length, off) == kSmfOk;
      }
      // With no notes no time was written, so the cursor has to stay at the lyric.
      if (count > 0) cursor += et - st;
    }
  }
  if (!ok || !putEnd(t)) return false;
  try {
    return SmfWriteStream(h, s) == kSmfOk;
  } catch (const std::exception&) { return false; }
}

}  // namespace zk::accomp
