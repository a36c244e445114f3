/*
 * Checks the three stored forms of a Chord: the byte form (Write and Read), the int form (Save and
 * Load) and the MIDI file form (WriteSmf and ReadSmf). Small helpers turn a chord into a byte
 * vector and back, so a test can compare the output with a golden file, round-trip it, or patch a
 * few bytes and read the result. The byte form stores a table chord's row number, while the int
 * form finds the row again from its family, sub-group and number. The MIDI reader recovers only
 * sounding keys and derives root and position from them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zk/accomp/voicing/chord.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/core/streams.h"

namespace zk::accomp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, so a missing golden file shows up as a
// mismatch against the written bytes and not as an error of its own.
Bytes Golden(const char* name) {
  std::ifstream in(std::string(ZK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Takes the letter first, although NoteName stores the accidental first. Letters count from C = 0,
// and MidiNote() is 12 * octave plus the semitone, so N(2, 0, 4) is E at 48 + 4 = 52.
NoteName N(std::int32_t letter, std::int32_t accidental, std::int16_t octave) {
  return NoteName{accidental, letter, octave};
}

Bytes WriteBytes(const Chord& c) {
  Bytes out;
  ByteArrayStream s(out);
  EXPECT_TRUE(c.Write(s));
  return out;
}

Bytes SaveInts(const Chord& c) {
  Bytes out;
  ByteArrayStream s(out);
  EXPECT_TRUE(c.Save(s));
  return out;
}

Bytes WriteMidi(const Chord& c) {
  shared::MemoryFile f;
  EXPECT_TRUE(c.WriteSmf(f));
  return f.data();
}

// The vector is taken by value because the stream works on a modifiable one; the caller's bytes
// stay as they were and can be reused for the next case.
bool ReadBytes(Chord& c, Bytes b) {
  ByteArrayStream s(b);
  return c.Read(s);
}

bool LoadInts(Chord& c, Bytes b) {
  ByteArrayStream s(b);
  return c.Load(s, 7);
}

bool ReadMidi(Chord& c, Bytes b) {
  shared::MemoryFile f(std::move(b));
  return c.ReadSmf(f);
}

// Offsets such as 43 and 49 are odd, so the value goes in by memcpy and not through a cast
// pointer. It lands in the host's byte order, and the caller must keep the whole value inside the
// vector.
void Put16(Bytes& b, std::size_t at, std::int16_t v) { std::memcpy(&b[at], &v, 2); }
void Put32(Bytes& b, std::size_t at, std::int32_t v) { std::memcpy(&b[at], &v, 4); }

// Leaves bass and position as a new chord has them; tests that need those set them afterwards.
Chord UserChord(std::string name, std::initializer_list<std::int16_t> keys, NoteName root) {
  Chord c;
  c.SetUserChord();
  c.SetName(name);
  for (auto k : keys) c.notes.Add(k);
  c.root = root;
  return c;
}

// The state a refused read must leave: the same values a newly built chord has, with no trace of
// the chord that was there before.
void ExpectReset(const Chord& c) {
  EXPECT_TRUE(c.IsNoChord());
  EXPECT_FALSE(c.IsUserChord());
  EXPECT_EQ(c.type, 0);
  EXPECT_EQ(c.notes.count, 0);
  EXPECT_TRUE(c.name.empty());
  EXPECT_EQ(c.bass.letter, kNoLetter);
  EXPECT_EQ(c.position.letter, kNoLetter);
  EXPECT_EQ(c.position.octave, 5);
}

TEST(ChordByteForm, NoChordGolden) {
  const Bytes bytes = WriteBytes(Chord());
  EXPECT_EQ(bytes, Golden("no_chord.byteform"));
  ASSERT_EQ(bytes.size(), 38u);
  // The target starts as a user chord with a name and a key, so the read has to clear old content
  // and not merely fill in the record's fields.
  Chord back = UserChord("x", {1}, N(0, 0, 1));
  ASSERT_TRUE(ReadBytes(back, bytes));
  EXPECT_TRUE(back.IsNoChord());
  EXPECT_TRUE(back.IsEqual(Chord()));
}

TEST(ChordByteForm, UserChordGolden) {
  Chord c = UserChord("Blues7", {48, 52, 55}, N(0, 0, 4));
  c.position = N(4, 0, 4);
  c.SetType(36);
  const Bytes bytes = WriteBytes(c);
  EXPECT_EQ(bytes, Golden("user_chord.byteform"));
  ASSERT_EQ(bytes.size(), 56u);
  // The leading 16-bit kind is -1 for a user chord, where a table chord has its row number.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  // The type is the last 16-bit field, low byte first: 38 bytes of kind and notes, 2 + 6 for the
  // name, 2 for the key count and 6 for three keys put it at 54.
  EXPECT_EQ(bytes[54], 36);
  EXPECT_EQ(bytes[55], 0);

  Chord back;
  ASSERT_TRUE(ReadBytes(back, bytes));
  EXPECT_TRUE(back.IsUserChord());
  EXPECT_EQ(back.name, "Blues7");
  EXPECT_EQ(back.type, 36);
  // Compared on its own because IsEqual skips the position, name and type of user chords.
  EXPECT_TRUE(back.position.IsEqual(c.position));
  EXPECT_TRUE(back.IsEqual(c));
}

// The single-note row shares its family, sub-group and number with row 0, so only a stored row
// number can tell the two apart. This is the difference from the int form, which loses it.
TEST(ChordByteForm, TableChordKeepsItsRowIndex) {
  Chord c;
  c.SetFromMenuIds(56010, 21101);
  c.SetType(ChordTypeTable::kSingleNote);
  c.position = N(4, 0, 5);
  Chord back;
  ASSERT_TRUE(ReadBytes(back, WriteBytes(c)));
  EXPECT_EQ(back.type, ChordTypeTable::kSingleNote);
  EXPECT_TRUE(back.IsEqual(c));
}

TEST(ChordIntForm, RowIsFoundByItsTriple) {
  Chord c;
  c.SetFromMenuIds(56015, 21204);  // Bb ".7[b9]"
  // Menu id 21204 splits into family 1, sub-group 2, number 4, and that triple is row 14. The
  // offsets and golden file below depend on it, so the test stops here if the table changes.
  ASSERT_EQ(c.type, 14);
  c.root.octave = 4;
  c.position = N(3, 0, 5);
  Bytes bytes = SaveInts(c);
  EXPECT_EQ(bytes, Golden("seventh_flat_nine.intform"));
  ASSERT_EQ(bytes.size(), 52u);
  // Only the stored row number at offset 36 is altered, to wrong rows and to numbers outside the
  // table. The triple behind it is intact, so the loaded type must stay 14 each time.
  for (std::int32_t storedRow : {14, 3, 67, 1000, -7}) {
    Put32(bytes, 36, storedRow);
    Chord back;
    ASSERT_TRUE(LoadInts(back, bytes)) << storedRow;
    EXPECT_EQ(back.type, 14);
    EXPECT_TRUE(back.IsEqual(c));
  }
}

TEST(ChordIntForm, SingleNoteReadsBackAsMajor) {
  Chord c;
  c.SetFromMenuIds(56000, 21101);
  c.SetType(ChordTypeTable::kSingleNote);
  Chord back;
  ASSERT_TRUE(LoadInts(back, SaveInts(c)));
  // The lookup returns the first row with the triple 1, 1, 1, which is row 0 and not the
  // single-note row.
  EXPECT_EQ(back.type, 0);
}

TEST(ChordIntForm, UserChordRoundTrip) {
  Chord c = UserChord("abc", {40, 47, 52}, N(2, 0, 3));
  c.bass = N(6, -1, 2);
  c.position = N(2, 0, 4);
  c.SetType(41);
  Chord back;
  ASSERT_TRUE(LoadInts(back, SaveInts(c)));
  EXPECT_TRUE(back.IsEqual(c));
  EXPECT_EQ(back.name, "abc");
  EXPECT_EQ(back.type, 41);
  EXPECT_TRUE(back.position.IsEqual(c.position));
}

// Both readers refuse a name length of 16, so the writers must cut longer names to 15 characters;
// otherwise a chord could be saved and never loaded again.
TEST(ChordStoredForms, WritersKeepNamesReadable) {
  Chord c = UserChord("a name much longer than fifteen", {60}, N(0, 0, 5));
  Chord back;
  ASSERT_TRUE(ReadBytes(back, WriteBytes(c)));
  EXPECT_EQ(back.name, "a name much lon");
  ASSERT_TRUE(LoadInts(back, SaveInts(c)));
  EXPECT_EQ(back.name, "a name much lon");
}

// Builds a format 1 file with 96 ticks per quarter note around ready-made track bodies. Each body
// must bring its own delta times and end-of-track event. The track count goes into one byte, so
// pass fewer than 256 tracks.
Bytes Midi(std::vector<Bytes> tracks) {
  Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<std::uint8_t>(tracks.size()), 0, 96};
  for (const auto& t : tracks) {
    const auto n = static_cast<std::uint32_t>(t.size());
    // MIDI chunk lengths are big-endian whatever the host, hence the shifts here and not Put32.
    b.insert(b.end(),
             {'M', 'T', 'r', 'k', std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

// Every damaged record or file is refused with the chord left reset; a user chord's type outside
// the table reads as 0; a file's note-ons past the seventh are ignored.
TEST(ChordStoredForms, ReadersRefuseDamagedRecords) {
  enum Form { Byte, Int, Smf };
  Chord user = UserChord("abc", {1, 2}, N(0, 0, 0));
  // The kind takes 2 bytes; root, bass and position follow at 2, 14 and 26 with 12 bytes each,
  // accidental before letter. That makes 38, and then 2 for the length, 3 for "abc", 2 for the
  // count, 4 for two keys and 2 for the type give 51.
  const Bytes byteUser = WriteBytes(user);  // name length at 38, count at 43, keys at 45, type at 49
  // Here the notes come first, letter before accidental, so the root letter is at 0 and the bass
  // accidental at 16. Numbers take 4 bytes: the count sits at 40 + 4 + 3 = 47, the type at 47 + 4
  // + 8 = 59, and the record ends at 63.
  const Bytes intUser = SaveInts(user);     // kind at 36, name length at 40, count at 47, type at 59
  const Bytes byteTable = Golden("no_chord.byteform");
  // The patch offsets below hold only for these exact sizes. If a layout changes, stop here,
  // because later cases would damage the wrong field and still seem to test something.
  ASSERT_EQ(byteUser.size(), 51u);
  ASSERT_EQ(intUser.size(), 63u);

  struct Case {
    const char* what;
    Form form;
    Bytes bytes;
    bool ok;
  };
  std::vector<Case> cases;
  const auto with16 = [](Bytes b, std::size_t at, std::int16_t v) {
    Put16(b, at, v);
    return b;
  };
  const auto with32 = [](Bytes b, std::size_t at, std::int32_t v) {
    Put32(b, at, v);
    return b;
  };
  // The values sit just outside the accepted ranges: name length 0 to 15, key count 0 to 7,
  // accidental -1 to 1. Kind 67 is the last table row and is accepted, 68 is refused.
  cases.push_back({"byte: name length -1", Byte, with16(byteUser, 38, -1), false});
  cases.push_back({"byte: name length 16", Byte, with16(byteUser, 38, 16), false});
  cases.push_back({"byte: key count 8", Byte, with16(byteUser, 43, 8), false});
  cases.push_back({"byte: key count -1", Byte, with16(byteUser, 43, -1), false});
  cases.push_back({"byte: kind -2", Byte, with16(byteTable, 0, -2), false});
  cases.push_back({"byte: kind 68", Byte, with16(byteTable, 0, 68), false});
  cases.push_back({"byte: kind 67", Byte, with16(byteTable, 0, 67), true});
  cases.push_back({"byte: root letter 8", Byte, with32(byteTable, 6, 8), false});
  cases.push_back({"byte: bass letter -1", Byte, with32(byteTable, 18, -1), false});
  cases.push_back({"byte: position accidental 2", Byte, with32(byteTable, 26, 2), false});
  cases.push_back({"byte: root accidental -2", Byte, with32(byteTable, 2, -2), false});
  cases.push_back({"byte: user type 99", Byte, with16(byteUser, 49, 99), true});
  cases.push_back({"byte: user type -3", Byte, with16(byteUser, 49, -3), true});
  cases.push_back({"int: name length 16", Int, with32(intUser, 40, 16), false});
  cases.push_back({"int: name length -1", Int, with32(intUser, 40, -1), false});
  // A huge length must be refused by its range before it is used to size or read anything.
  cases.push_back({"int: name length huge", Int, with32(intUser, 40, 0x7FFFFFFF), false});
  cases.push_back({"int: key count 8", Int, with32(intUser, 47, 8), false});
  cases.push_back({"int: key count -1", Int, with32(intUser, 47, -1), false});
  cases.push_back({"int: root letter 8", Int, with32(intUser, 0, 8), false});
  cases.push_back({"int: bass accidental 2", Int, with32(intUser, 16, 2), false});
  cases.push_back({"int: user type 68", Int, with32(intUser, 59, 68), true});
  // Tries every proper prefix, the empty one included, so a record cut within or between any
  // fields is refused.
  for (std::size_t n = 0; n < byteUser.size(); ++n)
    cases.push_back({"byte: short", Byte, Bytes(byteUser.begin(), byteUser.begin() + static_cast<long>(n)), false});
  for (std::size_t n = 0; n < intUser.size(); ++n)
    cases.push_back({"int: short", Int, Bytes(intUser.begin(), intUser.begin() + static_cast<long>(n)), false});
  // Keys 50 to 59 as note-ons with no note-off between them, so only the limit of seven keys can
  // end the collecting.
  Bytes tenNotes;
  for (std::uint8_t k = 50; k < 60; ++k) tenNotes.insert(tenNotes.end(), {0, 0x90, k, 100});
  tenNotes.insert(tenNotes.end(), {0, 0xFF, 0x2F, 0});
  Bytes cutTrack = Midi({{0, 0x90, 60, 64, 0, 0xFF, 0x2F, 0}});
  // Drops the last three bytes but leaves the chunk length at 8. The note-on is still complete, so
  // the refusal must come from comparing the length with what is left.
  cutTrack.resize(cutTrack.size() - 3);
  cases.push_back({"smf: empty", Smf, {}, false});
  cases.push_back({"smf: header cut", Smf, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, false});
  cases.push_back({"smf: no track", Smf, Midi({}), false});
  cases.push_back({"smf: not a MIDI file", Smf, {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96}, false});
  cases.push_back({"smf: track shorter than its chunk", Smf, cutTrack, false});
  cases.push_back({"smf: ten note-ons", Smf, Midi({tenNotes}), true});
  const Bytes intTable = SaveInts(Chord());
  for (std::size_t n = 0; n < intTable.size(); ++n)
    cases.push_back({"int: short table", Int, Bytes(intTable.begin(), intTable.begin() + static_cast<long>(n)), false});

  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (" << c.bytes.size() << " bytes)");
    // Starts from a filled chord so that ExpectReset can tell a reset from a read that stopped
    // halfway.
    Chord chord = UserChord("stale", {9, 10, 11}, N(1, 0, 1));
    const bool ok = c.form == Byte  ? ReadBytes(chord, c.bytes)
                    : c.form == Int ? LoadInts(chord, c.bytes)
                                    : ReadMidi(chord, c.bytes);
    EXPECT_EQ(ok, c.ok);
    if (!ok) ExpectReset(chord);
    // Reached by the user types 99, -3 and 68, which are replaced by 0 while the rest of the
    // record is kept.
    if (ok && chord.IsUserChord() && c.form != Smf) { EXPECT_EQ(chord.type, 0); }
    if (ok && c.form == Smf) {
      EXPECT_EQ(chord.notes.count, 7);
      // The first seven of 50 to 59 are kept, so the last one is 50 + 6 = 56.
      EXPECT_EQ(chord.notes.keys[6], 56);
    }
  }
}

TEST(ChordSmf, UserChordGolden) {
  Chord c = UserChord("user3", {52, 56, 59}, N(2, 0, 4));
  EXPECT_EQ(c.LyricText(), "E user3 ");
  EXPECT_EQ(WriteMidi(c), Golden("user3.mid"));
}

// The expected texts leave out the dot and brackets of the table's suffix: ".7[b9]" becomes "7b9"
// and "m.7" becomes "m7". A plain major chord, whose suffix is a blank, is written as "ma". The
// trailing space belongs to the text.
TEST(ChordSmf, LyricTexts) {
  struct Case {
    std::int32_t rootId, typeId;
    const char* text;
  };
  const Case cases[] = {
      {56000, 21101, "C ma "},      {56008, 22104, "F# m7 "},      {56015, 21204, "Bb 7b9 "},
      {56000, 21405, "C 13susb9 "}, {56005, 22107, "Eb m(maj7) "},
  };
  for (const auto& c : cases) {
    Chord ch;
    ch.SetFromMenuIds(c.rootId, c.typeId);
    const std::string text = c.text;
    EXPECT_EQ(ch.LyricText(), text);
    const Bytes midi = WriteMidi(ch);
    // Track 2 starts after the 14-byte header, the 12-byte first track and its own 8-byte header.
    ASSERT_GT(midi.size(), 38u + text.size());
    // Delta time 0, then FF 05 for a lyric meta event and its length. One length byte is enough
    // because these texts are shorter than 128 characters.
    EXPECT_EQ(midi[34], 0x00);
    EXPECT_EQ(midi[35], 0xFF);
    EXPECT_EQ(midi[36], 0x05);
    EXPECT_EQ(midi[37], text.size());
    EXPECT_EQ(std::string(midi.begin() + 38, midi.begin() + 38 + static_cast<long>(text.size())), text);
  }
}

TEST(ChordSmf, EmptyVoicingWritesLyricAndEndOnly) {
  Chord c;
  c.SetFromMenuIds(56000, 21101);
  const Bytes midi = WriteMidi(c);
  // Track 2 begins at 14 + 12 = 26. Its length of 13 is made of 4 bytes before the text, 5 of text
  // and 4 for the end event.
  const Bytes track2(midi.begin() + 26, midi.end());
  const Bytes want = {'M', 'T', 'r', 'k', 0, 0, 0, 13, 0, 0xFF, 0x05, 5, 'C', ' ', 'm', 'a', ' ', 0, 0xFF, 0x2F, 0};
  EXPECT_EQ(track2, want);
}

TEST(ChordSmf, ReadTakesNoteOnsOfTheLastTrack) {
  Chord c;
  ASSERT_TRUE(ReadMidi(c, WriteMidi(UserChord("user3", {52, 56, 59}, N(2, 0, 4)))));
  EXPECT_TRUE(c.IsUserChord());
  // The reader sets a fixed name; the "user3" in the lyric is not read back.
  EXPECT_EQ(c.name, "user");
  ASSERT_EQ(c.notes.count, 3);
  EXPECT_EQ(c.notes.keys[2], 59);
  // Root and position are worked out from the keys: the lowest becomes the root and the highest
  // the position.
  EXPECT_EQ(c.root.MidiNote(), 52);
  EXPECT_EQ(c.position.MidiNote(), 59);
  EXPECT_EQ(c.position.accidental, 0);

  // Any channel counts; running status; the first note-off ends the walk.
  const Bytes mixed = Midi({{0, 0xFF, 0x2F, 0}, {0, 0x93, 66,   90, 0, 64, 80,   0,  0xB0, 7, 100,  0,    0x9F, 40,
                                                 1, 0,    0x80, 61, 0, 0,  0x90, 70, 100,  0, 0xFF, 0x2F, 0}});
  // The assignment clears the chord first and yields a reference to it, so one variable serves
  // several reads. The note-off for 61 ends the walk although 61 never sounded, so 70 is not
  // collected; keys stay in file order.
  ASSERT_TRUE(ReadMidi(c = Chord(), mixed));
  ASSERT_EQ(c.notes.count, 3);
  EXPECT_EQ(c.notes.keys[0], 66);
  EXPECT_EQ(c.notes.keys[1], 64);
  EXPECT_EQ(c.notes.keys[2], 40);
  EXPECT_EQ(c.root.letter, 2);  // E2, the lowest
  EXPECT_EQ(c.root.octave, 3);
  EXPECT_EQ(c.position.letter, 3);  // F#, the highest, by its sharp name
  EXPECT_EQ(c.position.accidental, 1);

  // A note-on with velocity 0 is a note-off.
  ASSERT_TRUE(ReadMidi(c = Chord(), Midi({{0, 0x90, 60, 64, 0, 60, 0, 0, 0x90, 67, 64, 0, 0xFF, 0x2F, 0}})));
  EXPECT_EQ(c.notes.count, 1);
}

// The read succeeds and still makes a user chord, with an empty key list. Key 60 in the first
// track must not be used as a fallback.
TEST(ChordSmf, ReadStartingWithNoteOffGivesNoKeys) {
  Chord c;
  ASSERT_TRUE(
      ReadMidi(c, Midi({{0, 0x90, 60, 64, 0, 0xFF, 0x2F, 0}, {0, 0x80, 60, 64, 0, 0x90, 62, 64, 0, 0xFF, 0x2F, 0}})));
  EXPECT_TRUE(c.IsUserChord());
  EXPECT_EQ(c.notes.count, 0);
}

}  // namespace
}  // namespace zk::accomp
