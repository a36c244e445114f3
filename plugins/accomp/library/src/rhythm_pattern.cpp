/*
 * Keeps one rhythm pattern in memory, gives it an id, builds its display names, and reads or
 * writes it through a stream or loads it from a database. LoadById picks the styles library or the
 * user banks by the id, while LoadFromDb can also take a row from a recordset the caller has open.
 * When no row is found the pattern is emptied and named "Missed", and it can still be written as a
 * bare id. The database pointers and the counter for temporary ids are shared by all patterns, so
 * SetLibraryDatabases has to run before a load that opens its own recordset.
 */
#include "zk/accomp/library/rhythm_pattern.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <limits>

#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/db/db.h"

namespace zk::accomp {

namespace {

// These pointers are borrowed: nothing here deletes the databases, so they must outlive any load
// that uses them. The atomics cover only the pointer swap, not the use of the database behind it.
std::atomic<db::Database*> gStyles{nullptr};
std::atomic<db::Database*> gUser{nullptr};

// Patterns are made on the host thread (document loads) and on the window thread.
std::atomic<std::int32_t> gTemporaryId{-1};

// Gives the next lower id and keeps it negative. -1 gives -2, 6 gives -1 because 5 is not
// negative, and the lowest 32-bit value starts over at -1. The 64-bit parameter lets that last
// subtraction happen without overflow.
std::int32_t belowId(std::int64_t id) {
  const std::int64_t v = id - 1;
  return v >= 0 || v < std::numeric_limits<std::int32_t>::min() ? -1 : static_cast<std::int32_t>(v);
}

// Pads to at least two digits and cuts nothing: 7 gives "07" and 123 gives "123".
std::string format02(std::int32_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

}  // namespace

void SetLibraryDatabases(db::Database* styles, db::Database* user) {
  gStyles.store(styles);
  gUser.store(user);
}
db::Database* StylesDatabase() { return gStyles.load(); }
db::Database* UserBanksDatabase() { return gUser.load(); }

// ---- construction and ids

RhythmPattern::RhythmPattern() {
  // Take the counter's value and lower the counter past it: two steps, as one exchange.
  std::int32_t cur = gTemporaryId.load();
  std::int32_t next;
  // With the counter at -1 this pattern takes -1 and leaves -3, so the next one takes -3. If
  // another thread changed the counter meanwhile, the failed exchange reloads cur and next is
  // worked out again, so two threads cannot take the same value from one counter state.
  do { next = belowId(std::int64_t{belowId(cur)}); } while (!gTemporaryId.compare_exchange_weak(cur, next));
  query.patternId = cur;
}

// Goes through assignment, so the copy has the same id as its source and the temporary counter
// does not move.
RhythmPattern::RhythmPattern(const RhythmPattern& other) { *this = other; }

RhythmPattern& RhythmPattern::operator=(const RhythmPattern& other) {
  if (this == &other) return *this;
  notes = other.notes;
  velocityOffset = other.velocityOffset;
  length = other.length;
  query = other.query;
  styleName = other.styleName;
  meterText = other.meterText;
  feelText = other.feelText;
  textureText = other.textureText;
  volumeText = other.volumeText;
  patternName = other.patternName;
  number = other.number;
  missed = other.missed;
  // The rectangle and the strip bitmaps belong to one object's display, so a copy starts without
  // them. The self-assignment test above keeps a pattern from throwing away its own.
  rect = {};
  FreeBitmaps();
  return *this;
}

// Keeps the temporary counter below any negative id taken from outside, so a later new pattern
// does not get the same one. With the counter at -1, taking -10 moves it to -11; taking 500 leaves
// it alone because -1 is already lower. A failed exchange reloads cur and the test is made again.
void RhythmPattern::SetPatternId(std::int32_t id) {
  std::int32_t cur = gTemporaryId.load();
  while (cur >= id && !gTemporaryId.compare_exchange_weak(cur, belowId(id))) {}
  query.patternId = id;
}

std::int32_t RhythmPattern::PeekTemporaryCounter() { return gTemporaryId.load(); }
void RhythmPattern::ResetTemporaryCounterForTest() { gTemporaryId.store(-1); }

std::int32_t RhythmPattern::UpdateLength() {
  const std::int64_t l = notes.GetBarLength(240);
  // The bar length is 64-bit and length is 32-bit, so a larger value is capped instead of wrapping
  // round.
  length = static_cast<std::int32_t>(std::min<std::int64_t>(l, std::numeric_limits<std::int32_t>::max()));
  return length;
}

void RhythmPattern::FreeBitmaps() {
  for (auto& b : stripBitmaps) b.reset();
  stripRect = {};
}

// ---- names

std::string RhythmPattern::GetPatternName() const {
  // Notes without a name show as "NoName", but a pattern with neither name nor notes gives an
  // empty string.
  if (!notes.GetName().empty()) return notes.GetName();
  return notes.IsEmpty() ? std::string() : std::string("NoName");
}

std::string RhythmPattern::codeLetter() const {
  if (textureText.empty()) return {};
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast to unsigned char first.
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(textureText[0]))));
}

// Texture "Brush", number 7 and style "Rock" give "B07_Rock". Without a texture the letter is left
// out, giving "07_Rock".
std::string RhythmPattern::GetCodeName() const { return codeLetter() + format02(number) + "_" + styleName; }

std::string RhythmPattern::GetCodeAndPatternName() const {
  return codeLetter() + format02(number) + "_(" + patternName + ")";
}

std::string RhythmPattern::GetFullName() const {
  return codeLetter() + format02(number) + "_" + styleName + "_(" + patternName + ")";
}

std::string RhythmPattern::GetDescription(int kind) const {
  const std::string name = GetPatternName();
  // Patterns from elsewhere get the bare name whatever the kind, since loadUserPattern clears the
  // style, the attributes and the number.
  if (!IsStylesDbPatternId(query.patternId)) return name;
  auto joined = [](std::initializer_list<const std::string*> parts) {
    std::string s;
    for (const auto* p : parts) {
      if (p->empty()) continue;
      if (!s.empty()) s += ", ";
      s += *p;
    }
    return s;
  };
  std::string attrs = joined({&meterText, &feelText, &textureText, &volumeText});
  if (!attrs.empty()) attrs = " [" + attrs + "]";
  switch (kind) {
    case 0: return name + attrs;
    case 1: return name;
    case 2: return (styleName.empty() ? std::string() : styleName + "_") + codeLetter() + format02(number) + attrs;
    // Splits the attributes around the name: texture "Brush", feel "Swing", meter "4/4" and no
    // volume give "[Brush, Swing] name [4/4]". An empty group loses its brackets and its space.
    case 3: {
      std::string head = joined({&textureText, &feelText});
      std::string tail = joined({&meterText, &volumeText});
      return (head.empty() ? std::string() : "[" + head + "] ") + name +
             (tail.empty() ? std::string() : " [" + tail + "]");
    }
    case 4: return name + (patternName.empty() ? std::string() : " (" + patternName + ")") + attrs;
    default: return name;
  }
}

// ---- the record

bool RhythmPattern::Write(CUniStream& s) const {
  s << std::int32_t{kRecordVersion} << velocityOffset << length;
  bool ok = query.Write(s);
  // A missed pattern has no notes to carry: its id goes, whatever library it names.
  const bool inlineData = !missed && (IsUserPattern() || notes.IsEmpty());
  // Flag 1 means the notes follow in the stream; flag 0 means only the id was stored and Read must
  // look the pattern up. Read takes the fields in this same order, so a change here needs the same
  // change there.
  s << std::int32_t{inlineData ? 1 : 0};
  if (inlineData) notes.WriteSmf(s);
  return ok;
}

bool RhythmPattern::Read(CUniStream& s, CPatternsRecordSet* rs, const char* name, const Meter* meter, bool resolve) {
  // The header goes into locals first and is copied to the members only once the flag has been
  // read, so a stream that fails before then leaves the pattern as it was.
  std::int32_t version = 0, storedLength = 0, flag = 0;
  std::int16_t offset = 0;
  s >> version >> offset >> storedLength;
  StyleQuery q;
  if (StreamFailed(s) || !q.Read(s)) {
    MarkStreamFailed(s);
    return false;
  }
  s >> flag;
  if (StreamFailed(s)) return false;
  velocityOffset = offset;
  length = storedLength;
  query = q;
  if (flag == 0) {
    // Without resolve no database is touched: the pattern keeps its id and stored length, is
    // marked missed, and the result is false.
    if (!resolve) {
      setMissed();
      UpdateLength();
      length = storedLength;
      return false;
    }
    const bool found = LoadFromDb(query.patternId, rs, true);
    // LoadFromDb recomputes the length from the notes, so the stored one is put back whether or
    // not the pattern was found.
    length = storedLength;
    return found;
  }
  missed = false;
  notes.LoadSmf(s, name, meter);
  // A stored length of -1 stands for not known, so it is worked out from the notes just loaded.
  if (length == -1) UpdateLength();
  return true;
}

// ---- loading

void RhythmPattern::setMissed() {
  // Clears notes, names and attributes but not the id in query, which lets Write store a missed
  // pattern as a reference.
  notes.Clear();
  notes.SetName("Missed");
  missed = true;
  patternName.clear();
  volumeText.clear();
  textureText.clear();
  feelText.clear();
  meterText.clear();
  styleName.clear();
  number = 0;
}

// Finds the row in one of three ways: searching rs when find is set, taking the row rs already
// stands on when it is not, or opening its own recordset filtered by id when rs is null. In the
// second case id must be the id of that row, as it is not compared. A database error is reported
// and returns false without updating the length.
bool RhythmPattern::LoadFromDb(std::int32_t id, CPatternsRecordSet* rs, bool find) {
  std::unique_ptr<CPatternsRecordSet> own;
  bool found = false;
  try {
    if (rs && find) {
      found = rs->FindFirstPattern(id);
    } else if (rs) {
      found = !rs->IsEOF();
    } else {
      db::Database* styles = StylesDatabase();
      if (!styles) throw db::Error("The styles library is not open.");
      own = std::make_unique<CPatternsRecordSet>(*styles);
      own->SetFilter("PatternID=?", {db::Value(std::int64_t{id})});
      own->Open();
      found = !own->IsEOF();
      rs = own.get();
    }
    if (found && rs->patternIdNull) found = false;
    if (found) {
      SetPatternId(id);
      styleName = rs->styleName;
      meterText = rs->meterText;
      feelText = rs->feelText;
      textureText = rs->textureText;
      volumeText = rs->volumeText;
      number = rs->number;
      patternName = rs->patternName;
      std::optional<Meter> m;
      if (!meterText.empty()) m = Meter::FromText(meterText);
      // GetCodeName reads the texture, number and style, so those members have to be set from the
      // row before this.
      const std::string code = GetCodeName();
      notes.Clear();
      notes.SetName(code);
      db::Blob data = rs->data;
      ByteArrayStream stream(data);
      notes.LoadSmf(stream, code.c_str(), m ? &*m : nullptr);
      notes.SetIdText(std::to_string(rs->patternId));
      missed = false;
    } else {
      // If the pattern's id is 12, failing to load 12 leaves missed true, while failing to load 40
      // leaves it false and the id still 12.
      setMissed();
      // Only the pattern's own id stays a reference; another id asked for was never taken.
      missed = query.patternId == id;
    }
  } catch (const db::Error& e) {
    db::reportDbError(e);
    return false;
  }
  UpdateLength();
  return found;
}

bool RhythmPattern::loadUserPattern(std::int32_t id) {
  bool found = false;
  try {
    db::Database* user = UserBanksDatabase();
    db::Database* styles = StylesDatabase();
    if (!user && !styles) throw db::Error("The user banks are not open.");
    // Without a separate user database the same table is read through the styles connection under
    // the schema name user, which must be available there.
    db::Recordset rs(user ? *user : *styles, user ? "SELECT PatternID, PName, Data FROM Patterns"
                                                  : "SELECT PatternID, PName, Data FROM user.Patterns");
    rs.setFilter("PatternID=?", {db::Value(std::int64_t{id})});
    rs.open();
    found = !rs.isEOF();
    if (found) {
      SetPatternId(id);
      styleName.clear();
      meterText.clear();
      feelText.clear();
      textureText.clear();
      volumeText.clear();
      number = 0;
      patternName = rs.getText("PName");
      notes.Clear();
      notes.SetName(patternName);
      db::Blob data = rs.getBinary("Data");
      ByteArrayStream stream(data);
      notes.LoadSmf(stream, patternName.empty() ? nullptr : patternName.c_str());
      notes.SetIdText(std::to_string(id));
      missed = false;
    } else {
      setMissed();
      // Only the pattern's own id stays a reference; another id asked for was never taken.
      missed = query.patternId == id;
    }
  } catch (const db::Error& e) {
    db::reportDbError(e);
    return false;
  }
  UpdateLength();
  return found;
}

// An id that belongs to neither library returns false and leaves the pattern untouched.
bool RhythmPattern::LoadById(std::int32_t id) {
  if (IsStylesDbPatternId(id)) return LoadFromDb(id, nullptr, true);
  if (IsUserBanksPatternId(id)) return loadUserPattern(id);
  return false;
}

CUniStream& operator<<(CUniStream& s, const RhythmPattern& p) {
  p.Write(s);
  return s;
}

// The result of Read is dropped here, so a caller that needs to know whether the pattern was found
// should call Read itself or look at missed.
CUniStream& operator>>(CUniStream& s, RhythmPattern& p) {
  p.Read(s);
  return s;
}

}  // namespace zk::accomp
