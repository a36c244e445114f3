// The three stored forms of a chord. Readers check every length, count and value before using it
// and leave the chord reset when a record is short or out of range.
#include <algorithm>

#include "zk/accomp/voicing/chord.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/core/smf.h"

namespace zk::accomp {
namespace {

using shared::CUniStream;

// Stands in the kind slot of both stored forms for a user chord. Table chords store their row
// there, and rows start at 0, so the two can't collide.
constexpr std::int16_t kUserKind = -1;

// kNoLetter itself passes, so a note without a letter survives a round trip. An accidental is one
// step at most: -1, 0 or 1.
bool validNote(std::int32_t letter, std::int32_t accidental) {
  return letter >= 0 && letter <= kNoLetter && accidental >= -1 && accidental <= 1;
}

// Any type outside the table becomes row 0, which keeps the writers from indexing past the table
// or storing a kind that readByteForm would reject.
std::int16_t tableRow(std::int16_t type) {
  return (type >= 0 && type < ChordTypeTable::kCount) ? type : std::int16_t(0);
}

// Cuts the name to the longest length readName accepts. The result is a view into the string, so
// the chord must outlive it.
std::string_view storedName(const std::string& name) {
  return std::string_view(name).substr(0, static_cast<std::size_t>(Chord::kMaxStoredName));
}

int keyCount(const ChordNotes& notes) { return std::clamp<int>(notes.count, 0, ChordNotes::kMaxKeys); }

bool readName(CUniStream& s, std::int32_t length, std::string& name) {
  // This test must come before the read, because the buffer holds exactly kMaxStoredName
  // characters with no room for a terminator. A length of 0 skips the stream and gives an empty
  // name.
  if (length < 0 || length > Chord::kMaxStoredName) return false;
  char buffer[Chord::kMaxStoredName];
  if (length > 0 && s.Read(buffer, length) != length) return false;
  name.assign(buffer, static_cast<std::size_t>(length));
  return true;
}

// ---- byte form

bool writeNoteRecord(CUniStream& s, const NoteName& n) {
  // The accidental goes before the letter here, while saveNote writes the letter first, so the two
  // record layouts can't be swapped. The closing 16-bit zero fills the slot that readNoteRecord
  // reads and ignores.
  return shared::writeInt32(s, n.accidental) && shared::writeInt32(s, n.letter) && shared::writeInt16(s, n.octave) &&
         shared::writeInt16(s, 0);
}

bool readNoteRecord(CUniStream& s, NoteName& n) {
  std::int32_t accidental = 0;
  std::int32_t letter = 0;
  std::int16_t octave = 0;
  std::int16_t reserved = 0;
  if (!shared::readInt32(s, accidental) || !shared::readInt32(s, letter) || !shared::readInt16(s, octave) ||
      !shared::readInt16(s, reserved))
    return false;
  // Fields are gathered in locals and checked first, so the target note changes only when the
  // whole record is good.
  if (!validNote(letter, accidental)) return false;
  n = NoteName{accidental, letter, octave};
  return true;
}

// Fills the chord as it goes, so a failure midway leaves it half changed. Read covers that by
// resetting afterwards.
bool readByteForm(CUniStream& s, Chord& c) {
  std::int16_t kind = 0;
  if (!shared::readInt16(s, kind) || kind < kUserKind || kind >= ChordTypeTable::kCount) return false;
  c.userChord = kind == kUserKind;
  if (!c.userChord) c.type = kind;
  if (!readNoteRecord(s, c.root) || !readNoteRecord(s, c.bass) || !readNoteRecord(s, c.position)) return false;
  // A table chord ends after its three notes. Only a user chord carries the name, keys and type
  // that follow.
  if (!c.userChord) return true;
  std::int16_t length = 0;
  if (!shared::readInt16(s, length) || !readName(s, length, c.name)) return false;
  std::int16_t count = 0;
  // The count bounds the writes into the fixed key array below, so it has to be checked before the
  // loop.
  if (!shared::readInt16(s, count) || count < 0 || count > ChordNotes::kMaxKeys) return false;
  for (int i = 0; i < count; ++i)
    if (!shared::readInt16(s, c.notes.keys[i])) return false;
  c.notes.count = count;
  std::int16_t type = 0;
  if (!shared::readInt16(s, type)) return false;
  c.type = tableRow(type);
  return true;
}

// ---- int form

bool saveNote(CUniStream& s, const NoteName& n) {
  return shared::writeInt32(s, n.letter) && shared::writeInt32(s, n.accidental) && shared::writeInt32(s, n.octave);
}

bool loadNote(CUniStream& s, NoteName& n) {
  std::int32_t letter = 0;
  std::int32_t accidental = 0;
  std::int32_t octave = 0;
  if (!shared::readInt32(s, letter) || !shared::readInt32(s, accidental) || !shared::readInt32(s, octave)) return false;
  if (!validNote(letter, accidental)) return false;
  n = NoteName{accidental, letter, static_cast<std::int16_t>(octave)};
  return true;
}

// Unlike the byte form, the three notes come first and the kind after them.
bool loadIntForm(CUniStream& s, Chord& c) {
  if (!loadNote(s, c.root) || !loadNote(s, c.bass) || !loadNote(s, c.position)) return false;
  std::int32_t kind = 0;
  if (!shared::readInt32(s, kind)) return false;
  c.userChord = kind == kUserKind;
  if (!c.userChord) {
    std::int32_t family = 0;
    std::int32_t subGroup = 0;
    std::int32_t number = 0;
    if (!shared::readInt32(s, family) || !shared::readInt32(s, subGroup) || !shared::readInt32(s, number)) return false;
    // The row number stored as the kind was only compared with kUserKind. The type itself is set
    // from the three ids, not from that number.
    c.SetTypeByIds(family, subGroup, number);
    return true;
  }
  std::int32_t length = 0;
  if (!shared::readInt32(s, length) || !readName(s, length, c.name)) return false;
  std::int32_t count = 0;
  if (!shared::readInt32(s, count) || count < 0 || count > ChordNotes::kMaxKeys) return false;
  for (int i = 0; i < count; ++i) {
    std::int32_t key = 0;
    if (!shared::readInt32(s, key)) return false;
    c.notes.keys[i] = static_cast<std::int16_t>(key);
  }
  c.notes.count = static_cast<std::int16_t>(count);
  std::int32_t type = 0;
  if (!shared::readInt32(s, type)) return false;
  // The range test runs on the full 32-bit value. Passing it through tableRow would narrow it
  // first, and 65537 would then turn into row 1 instead of falling back to 0.
  c.type = (type >= 0 && type < ChordTypeTable::kCount) ? static_cast<std::int16_t>(type) : std::int16_t(0);
  return true;
}

// ---- Standard MIDI File

constexpr std::uint32_t kTrackBuffer = 20000;
// Ticks per quarter note, so the 4 * 96 = 384 ticks used in WriteSmf last four quarter notes.
constexpr std::uint16_t kDivision = 96;
constexpr std::uint8_t kVelocity = 0x64;

// A zero delta time followed by FF 2F 00, the end-of-track event that must close each track of a
// MIDI file.
bool putEndOfTrack(SmfTrack& t) {
  for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00})
    if (SmfPutByte(t, t.length, b) != kSmfOk) return false;
  return true;
}

}  // namespace

bool Chord::Write(CUniStream& s) const {
  const std::int16_t kind = userChord ? kUserKind : tableRow(type);
  if (!shared::writeInt16(s, kind) || !writeNoteRecord(s, root) || !writeNoteRecord(s, bass) ||
      !writeNoteRecord(s, position))
    return false;
  if (!userChord) return true;
  const std::string_view text = storedName(name);
  const auto length = static_cast<std::int32_t>(text.size());
  if (!shared::writeInt16(s, static_cast<std::int16_t>(length))) return false;
  if (length > 0 && s.Write(text.data(), length) != length) return false;
  const int count = keyCount(notes);
  if (!shared::writeInt16(s, static_cast<std::int16_t>(count))) return false;
  for (int i = 0; i < count; ++i)
    if (!shared::writeInt16(s, notes.keys[i])) return false;
  return shared::writeInt16(s, tableRow(type));
}

bool Chord::Read(CUniStream& s) {
  // The reader sets only the fields its record holds, so old keys or an old name would otherwise
  // remain in a table chord.
  Reset();
  if (readByteForm(s, *this)) return true;
  Reset();
  return false;
}

bool Chord::Save(CUniStream& s) const {
  if (!saveNote(s, root) || !saveNote(s, bass) || !saveNote(s, position)) return false;
  if (!userChord) {
    // The stored row and the three ids come from the same clamped row, so they agree even when
    // type is out of range.
    const ChordType& row = ChordTypeTable::Row(tableRow(type));
    return shared::writeInt32(s, tableRow(type)) && shared::writeInt32(s, row.family) &&
           shared::writeInt32(s, row.subGroup) && shared::writeInt32(s, row.number);
  }
  const std::string_view text = storedName(name);
  const auto length = static_cast<std::int32_t>(text.size());
  if (!shared::writeInt32(s, kUserKind) || !shared::writeInt32(s, length)) return false;
  if (length > 0 && s.Write(text.data(), length) != length) return false;
  const int count = keyCount(notes);
  if (!shared::writeInt32(s, count)) return false;
  for (int i = 0; i < count; ++i)
    if (!shared::writeInt32(s, notes.keys[i])) return false;
  return shared::writeInt32(s, tableRow(type));
}

bool Chord::Load(CUniStream& s, std::int16_t /*format*/) {
  Reset();
  if (loadIntForm(s, *this)) return true;
  Reset();
  return false;
}

std::string Chord::LyricText() const {
  std::string text = GetRootText();
  // The separating space is part of each branch: a flat root adds "b ", a sharp one "# " and a
  // natural one only " ".
  text += root.accidental < 0 ? "b " : (root.accidental > 0 ? "# " : " ");
  text += userChord ? name : PlainChordSuffix(ChordTypeTable::Row(type).Suffix());
  text += ' ';
  return text;
}

// Builds a format 1 file with two tracks. The first holds nothing but its end marker; the second
// carries the lyric and the keys, which is why ReadSmf looks at the last track.
bool Chord::WriteSmf(shared::File& file) const {
  SmfHeader h;
  SmfInitHeader(h);
  h.format = 1;
  h.division = kDivision;
  SmfTrack* first = SmfAddTrack(h);
  SmfTrack* second = SmfAddTrack(h);
  if (!first || !second) return false;
  h.trackCount = 2;
  if (SmfAllocTrackData(*first, kTrackBuffer) != kSmfOk || SmfAllocTrackData(*second, kTrackBuffer) != kSmfOk)
    return false;
  if (!putEndOfTrack(*first)) return false;

  SmfTrack& t = *second;
  const std::string lyric = LyricText();
  // Zero delta time, then FF 05, the lyric meta event, whose text length is written as a
  // variable-length number.
  bool ok = SmfPutByte(t, t.length, 0) == kSmfOk && SmfPutByte(t, t.length, 0xFF) == kSmfOk &&
            SmfPutByte(t, t.length, 0x05) == kSmfOk &&
            SmfPutVarLen(t, t.length, static_cast<std::uint32_t>(lyric.size())) == kSmfOk;
  for (std::size_t i = 0; ok && i < lyric.size(); ++i)
    ok = SmfPutByte(t, t.length, static_cast<std::uint8_t>(lyric[i])) == kSmfOk;
  const int count = keyCount(notes);
  for (int i = 0; ok && i < count; ++i) {
    // The mask keeps the key within seven bits, since a set top bit would make the data byte look
    // like a status byte.
    const MidiShortMsg on{0x90, static_cast<std::uint8_t>(notes.keys[i] & 0x7F), kVelocity};
    ok = SmfPutVarLen(t, t.length, 0) == kSmfOk && SmfPutMessage(t, t.length, on) == kSmfOk;
  }
  for (int i = 0; ok && i < count; ++i) {
    const MidiShortMsg off{0x80, static_cast<std::uint8_t>(notes.keys[i] & 0x7F), kVelocity};
    // Only the first release carries the 384-tick wait. The others follow at delta 0, so all keys
    // end together.
    ok = SmfPutVarLen(t, t.length, i == 0 ? 4u * kDivision : 0u) == kSmfOk && SmfPutMessage(t, t.length, off) == kSmfOk;
  }
  if (!ok || !putEndOfTrack(t)) return false;
  shared::CUniFile stream(&file);
  try {
    return SmfWriteStream(h, stream) == kSmfOk;
  } catch (const std::exception&) { return false; }
}

bool Chord::ReadSmf(shared::File& file) {
  SmfHeader h;
  shared::CUniFile stream(&file);
  SmfStatus status = kSmfBadFile;
  try {
    status = SmfReadStream(h, stream);
  } catch (const std::exception&) { status = kSmfBadFile; }
  const SmfTrack* track = status == kSmfOk ? SmfLastTrack(h) : nullptr;
  if (!track) {
    Reset();
    return false;
  }
  userChord = true;
  notes.count = 0;
  const auto data = track->bytes();
  std::uint32_t pos = 0;
  // Running status has to live outside the loop, because an event may leave out its status byte
  // and reuse the one before it.
  std::uint8_t running = 0;
  while (pos < data.size()) {
    SmfReadVarLen(data, pos);
    MidiShortMsg m;
    if (!SmfParseEvent(data, pos, m, running)) break;
    // Drops the channel bits, so notes count on whichever channel they were recorded.
    const std::uint8_t kind = m.status & 0xF0;
    // A note-on with velocity 0 means a release in MIDI, so it falls to the next branch. The first
    // release ends the scan, and only keys struck before it form the chord.
    if (kind == 0x90 && m.data2 > 0) {
      notes.Add(m.data1);
    } else if (kind == 0x80 || kind == 0x90) {
      break;
    }
  }
  root.SetMidiNote(notes.Lowest());
  position.SetMidiNote(notes.Highest());
  name = "user";
  return true;
}

}  // namespace zk::accomp
