/*
 * Reads styles and their related rows from the library database through three cursor classes with
 * one way of working: Open runs the query and loads the first row, MoveNext advances and loads the
 * next. A load copies the row's columns into plain members, so callers read those members rather
 * than the cursor. At the end of the rows the load returns early and the members keep the last
 * row's values, so test for the end before using them.
 */
#include "zk/accomp/library/library_recordsets.h"

namespace zk::accomp {

void ReportDaoException(const db::Error& e) { db::reportDbError(e); }

namespace {
// The result starts at 0, so whatever the bind leaves untouched comes back as 0.
std::int32_t longOf(const db::Recordset& rs, std::string_view c) {
  std::int32_t v = 0;
  BindLongField(rs, c, v);
  return v;
}
std::string textOf(const db::Recordset& rs, std::string_view c) {
  std::string v;
  BindTextField(rs, c, v);
  return v;
}
}  // namespace

// ---- CStylesRecordSet

void CStylesRecordSet::SetQuery(const StyleQuery* q) {
  // The pointer is kept and read again by later fetches, so the query must outlive its use here.
  // Null keeps the SQL already set, but the flags then fall back to 1.
  query = q;
  if (q) sql_ = q->BuildStylesSql();
}

int CStylesRecordSet::FieldCount() const {
  // fetch reads 17 columns whatever the flags are; each of the four optional joins adds an id and
  // a text column. Flags 1 + 2 + 16 = 19 give 17 + 4 = 21.
  int n = 17;
  std::int32_t f = query ? query->joinFlags : 1;
  for (int b : {2, 4, 8, 16})
    if (f & b) n += 2;
  return n;
}

void CStylesRecordSet::Open() {
  if (sql_.text.empty()) throw db::Error("The style recordset has no query.");
  rs_.setSource(sql_);
  rs_.open();
  fetch();
}

void CStylesRecordSet::MoveNext() {
  rs_.moveNext();
  fetch();
}

void CStylesRecordSet::fetch() {
  if (rs_.isEOF()) return;
  std::int32_t f = query ? query->joinFlags : 1;
  styleId = longOf(rs_, "StyleID");
  name = textOf(rs_, "Name");
  tempo1 = longOf(rs_, "Tempo1");
  tempo2 = longOf(rs_, "Tempo2");
  songId = longOf(rs_, "SongID");
  songName = textOf(rs_, "SongName");
  // Bit a is set when id column a is null or absent, which tells a missing value from a stored 0.
  // Slots whose join flag is off are not touched.
  nullMask = 0;
  auto pair = [&](int a, const char* id, const char* text) {
    ids[a] = longOf(rs_, id);
    names[a] = textOf(rs_, text);
    if (!rs_.hasColumn(id) || rs_.isNull(id)) nullMask |= 1u << a;
  };
  pair(2, "TextureID", "Texture");
  pair(0, "MeterID", "Meter");
  pair(1, "FeelID", "Feel");
  // Slot 8 has no text column, so its name is made from the number at the end.
  ids[8] = longOf(rs_, "Tempo");
  if (!rs_.hasColumn("Tempo") || rs_.isNull("Tempo")) nullMask |= 1u << 8;
  pair(4, "VolumeID", "Volume");
  pair(5, "CollectionID", "Collection");
  if (f & 2) pair(6, "KindID", "Kind");
  if (f & 4) pair(9, "PatchID", "Patch");
  if (f & 16) pair(3, "TempoGroupID", "TempoGroup");
  if (f & 8) pair(7, "LabelID", "Label");
  names[8] = std::to_string(ids[8]);
}

// ---- CSimpleStyleRS

CSimpleStyleRS::CSimpleStyleRS(db::Database& db) : rs_(db, kDefaultSql) { rs_.setEditTable("Styles"); }

void CSimpleStyleRS::Open() {
  rs_.open();
  fetch();
}

void CSimpleStyleRS::MoveNext() {
  rs_.moveNext();
  fetch();
}

void CSimpleStyleRS::fetch() {
  if (rs_.isEOF()) return;
  nullColumns.clear();
  // Nulls are noted by column name because the plain members below cannot show them.
  for (const char* c : {"VolumeID", "CollectionID", "TextureID", "MeterID", "FeelID", "Tempo1", "Tempo", "Tempo2",
                        "SongID", "Comment", "Name"})
    if (rs_.isNull(c)) nullColumns.emplace_back(c);
  styleId = longOf(rs_, "StyleID");
  name = textOf(rs_, "Name");
  songName = textOf(rs_, "SongName");
  volumeId = longOf(rs_, "VolumeID");
  collectionId = longOf(rs_, "CollectionID");
  textureId = longOf(rs_, "TextureID");
  meterId = longOf(rs_, "MeterID");
  feelId = longOf(rs_, "FeelID");
  tempo1 = longOf(rs_, "Tempo1");
  tempo = longOf(rs_, "Tempo");
  tempo2 = longOf(rs_, "Tempo2");
  songId = longOf(rs_, "SongID");
  comment = textOf(rs_, "Comment");
}

// ---- CStyleNKindsRecordSet

CStyleNKindsRecordSet::CStyleNKindsRecordSet(std::string queryName, std::string nameCol, std::string idCol,
                                             std::int32_t styleId, db::Database& db)
    : nameColumn(std::move(nameCol)), idColumn(std::move(idCol)), myStyleId(styleId), rs_(db, std::move(queryName)) {}

void CStyleNKindsRecordSet::Open() {
  // The parameter is set before the query opens, so the value is in place when it runs.
  rs_.setParameter("MyStyleID", db::Value(std::int64_t{myStyleId}));
  rs_.open();
  fetch();
}

void CStyleNKindsRecordSet::MoveNext() {
  rs_.moveNext();
  fetch();
}

void CStyleNKindsRecordSet::fetch() {
  if (rs_.isEOF()) return;
  // Both column names come from the constructor, which lets one class serve several id and name
  // lookups.
  id = longOf(rs_, idColumn);
  name = textOf(rs_, nameColumn);
}

}  // namespace zk::accomp
