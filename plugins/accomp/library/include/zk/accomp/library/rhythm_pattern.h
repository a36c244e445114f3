#pragma once
// One rhythm pattern as the song, the chart, the browsers, the banks and the clipboard hold it:
// a reference to a library pattern with its notes, display attributes, placement length and
// velocity offset, the query that found it, and a cache of strip images.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zk/accomp/library/pattern_note_list.h"
#include "zk/accomp/library/style_query.h"

namespace zk::db {
class Database;
}

namespace zk::accomp {

class CPatternsRecordSet;

// The open library files the patterns load from; the application sets them at start. The user
// file may be absent: its tables are then reached through the styles file's "user" schema.
void SetLibraryDatabases(db::Database* styles, db::Database* user);
db::Database* StylesDatabase();
db::Database* UserBanksDatabase();

inline bool IsUserBanksPatternId(std::int32_t id) { return id >= 100000; }

struct PatternRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const PatternRect&, const PatternRect&) = default;
};
struct PatternPoint {
  std::int32_t x = -1, y = -1;
  friend bool operator==(const PatternPoint&, const PatternPoint&) = default;
};

// A rendered strip; the window side derives its image type from it.
class StripImage {
 public:
  virtual ~StripImage() = default;
};

class RhythmPattern {
 public:
  static constexpr std::int32_t kRecordVersion = 2;
  static constexpr std::int32_t kStripWidth = 1024;

  RhythmPattern();  // takes the next temporary id
  RhythmPattern(const RhythmPattern& other);
  RhythmPattern& operator=(const RhythmPattern& other);
  virtual ~RhythmPattern() = default;

  // The temporary id counter: below every id given here.
  void SetPatternId(std::int32_t id);
  std::int32_t GetPatternId() const { return query.patternId; }
  bool IsUserPattern() const { return !IsStylesDbPatternId(query.patternId); }
  std::int32_t UpdateLength();
  void SetName(const std::string& text) { notes.SetName(text); }

  std::string GetPatternName() const;
  std::string GetCodeName() const;
  std::string GetCodeAndPatternName() const;
  std::string GetFullName() const;
  std::string GetDescription(int kind) const;

  // The pattern record. Write answers false when the stream refused bytes.
  bool Write(CUniStream& s) const;
  // False when a referenced library pattern was not found, and when the record itself is bad
  // (the stream then reports failure). Without resolve a reference is kept unresolved (missed)
  // and the library is not asked.
  bool Read(CUniStream& s, CPatternsRecordSet* rs = nullptr, const char* name = nullptr, const Meter* meter = nullptr,
            bool resolve = true);
  // Database errors are reported; the result is then false.
  bool LoadFromDb(std::int32_t id, CPatternsRecordSet* rs = nullptr, bool find = true);
  bool LoadById(std::int32_t id);

  void FreeBitmaps();

  // Test hooks for the process-wide counter.
  static std::int32_t PeekTemporaryCounter();
  static void ResetTemporaryCounterForTest();

  std::string styleName;
  std::string meterText;
  std::string feelText;
  std::string textureText;
  std::string volumeText;
  std::string patternName;
  std::int32_t number = 0;
  PatternNoteList notes;
  std::int16_t velocityOffset = 0;
  std::int32_t length = -1;
  StyleQuery query;
  PatternRect rect;
  PatternPoint startPoint;
  // index 2 * active + selected; rendered for stripRect's height.
  std::array<std::unique_ptr<StripImage>, 4> stripBitmaps;
  PatternRect stripRect;
  // A library pattern the library lacked when it was read: no notes, its id kept, written back
  // by reference.
  bool missed = false;
  void MarkMissed() { setMissed(); }

 private:
  void setMissed();
  bool loadUserPattern(std::int32_t id);
  std::string codeLetter() const;
};

CUniStream& operator<<(CUniStream& s, const RhythmPattern& p);
CUniStream& operator>>(CUniStream& s, RhythmPattern& p);

}  // namespace zk::accomp
