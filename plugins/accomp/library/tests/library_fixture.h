/*
 * Gives each test a throwaway library in its own temporary directory. Setup copies the two built
 * files there, opens the styles file with the user file attached, empties the factory tables and
 * inserts a few styles, patterns and labels with known ids. The connection is then handed to the
 * library through SetLibraryDatabases, which is what lets calls without a database argument reach
 * it; teardown takes it back before closing. The derived fixture wraps the same steps with a
 * recording message sink, so tests can queue answers and read what was shown.
 */
#pragma once
// Copies of both built library files, the factory rows removed, with a small library of our own.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/db/db.h"
#include "zk/ui/messages.h"

namespace zk::accomp::test {

inline void clearFactoryContent(db::Database& db) {
  // LastIDs is not cleared, so the id counters go on from the built file's values although the
  // rows are gone.
  for (const char* t : {"Patterns", "StyleKind", "StylePatch", "StyleLabel", "Styles", "Songs"})
    db.execute({std::string("DELETE FROM main.") + t});
}

// The note list of a small pattern written as a file.
inline db::Blob patternData(int strokes, int spacing, const Meter& meter = Meter(4, 4, 4)) {
  PatternNoteList l;
  l.SetMeter(meter);
  for (int i = 0; i < strokes; ++i) {
    NoteListEntry e;
    // With 6 strokes and a spacing of 240 the notes start at 0, 240 and so on up to 1200, each 120
    // long.
    e.tick = i * spacing;
    e.event.kind = mfx::MfxNote;
    e.event.data1 = static_cast<std::uint8_t>(i % 2 ? 18 : 17);
    e.event.data2 = 100;
    e.event.duration = spacing / 2;
    l.InsertEvent(e);
  }
  db::Blob b;
  // The stream writes into b, so the bytes of WriteSmf are what the function returns.
  ByteArrayStream s(b);
  l.WriteSmf(s);
  return b;
}

struct MessageRecorder : ui::MessageSink {
  // Answers Ok at once, so code that asks a question goes on without a user.
  ui::Answer show(const ui::Message& m) override {
    texts.push_back(m.text);
    return ui::Answer::Ok;
  }
  std::vector<std::string> texts;
};

class PatternLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test processes that run at the same time out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("zkpat_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    auto bin = std::filesystem::path(ZK_BINARY_DIR) / "bin";
    std::filesystem::copy_file(bin / "StylesLite.db", dir / "StylesLite.db");
    std::filesystem::copy_file(bin / "UserBanksTemplate.db", dir / "UserBanks.db");
    db.open(dir / "StylesLite.db", db::Database::Kind::Styles);
    db.attachUser(dir / "UserBanks.db");
    // Must come before the inserts below, which fill the same tables.
    clearFactoryContent(db);
    // Style 1: every attribute; style 2: none; style 3: no patterns.
    db.execute({"INSERT INTO Meters(MeterID, Meter) VALUES (901, '6/8')"});
    db.execute({"INSERT INTO Feels(FeelID, Feel) VALUES (901, 'Even 8ths')"});
    db.execute({"INSERT INTO Textures(TextureID, Texture) VALUES (901, 'strum')"});
    db.execute({"INSERT INTO Volumes(VolumeID, Volume) VALUES (901, 'Medium')"});
    db.execute(
        {"INSERT INTO Styles(StyleID, Name, MeterID, FeelID, TextureID, VolumeID, CollectionID, Tempo) VALUES "
         "(1, 'Folk Strum', 901, 901, 901, 901, 1, 100), (2, 'Plain', NULL, NULL, NULL, NULL, NULL, 90), "
         "(3, 'Empty', NULL, NULL, NULL, NULL, NULL, 90)"});
    db.execute({"INSERT INTO Patterns(PatternID, StyleID, PName, Data, Number) VALUES (?, 1, 'Basic', ?, 1)",
                {db::Value(std::int64_t{117}), db::Value(patternData(6, 240, Meter(6, 8, 8)))}});
    db.execute({"INSERT INTO Patterns(PatternID, StyleID, PName, Data, Number) VALUES (?, 1, 'Push', ?, 2)",
                {db::Value(std::int64_t{118}), db::Value(patternData(8, 240))}});
    db.execute({"INSERT INTO Patterns(PatternID, StyleID, PName, Data, Number) VALUES (120, 2, NULL, NULL, 1)"});
    db.execute(
        {"INSERT INTO Patterns(PatternID, StyleID, PName, Data, Number) VALUES (121, 2, 'Junk', X'00010203', 2)"});
    db.execute({"INSERT INTO user.Patterns(PatternID, PName, Data) VALUES (100005, 'Mine', ?)",
                {db::Value(patternData(3, 480))}});
    db.execute({"INSERT INTO Labels(LabelID, Label) VALUES (1, 'Gig'), (2, 'Home')"});
    db.execute({"INSERT INTO PatternLabel VALUES (118, 2), (118, 1), (117, 2)"});
    // One connection serves both libraries here, since the user file is attached to it as schema
    // user.
    SetLibraryDatabases(&db, nullptr);
  }
  void TearDown() override {
    // Withdrawn before the close, so the library is not left pointing at a closed database.
    SetLibraryDatabases(nullptr, nullptr);
    db.close();
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the teardown.
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
  db::Database db;
};

// The same library, with the messages shown while a test runs recorded in `sink`.
class PatternLibraryWithMessages : public PatternLibrary {
 protected:
  void SetUp() override {
    PatternLibrary::SetUp();
    previous = ui::setMessageSink(&sink);
  }
  void TearDown() override {
    // The old sink goes back first, because this one dies with the fixture.
    ui::setMessageSink(previous);
    PatternLibrary::TearDown();
  }
  // Column V of the first row of `sql`, or "<none>".
  std::string text(const std::string& sql) {
    db::Recordset rs(db, sql);
    rs.open();
    return rs.isEOF() ? "<none>" : rs.getText("V");
  }
  ui::RecordingMessageSink sink;
  ui::MessageSink* previous = nullptr;
};

}  // namespace zk::accomp::test
