/*
 * Reads patterns, styles and labels from the database row by row and turns them into list rows,
 * combo rows and short attribute texts. Opening, moving or a successful search is followed by a
 * fetch that copies the current row into plain members, which the fill methods and
 * RhythmPattern::LoadFromDb then read. The fill methods advance the shared cursor, so a caller can
 * fill a view in batches and go on where the last batch stopped. The AttributeBits passed along
 * with the SQL decide which columns and attribute texts appear. The smaller recordsets follow the
 * same open, move and fetch scheme for one, two or four columns.
 */
#include "zk/accomp/library/pattern_recordsets.h"

#include "zk/accomp/library/rhythm_pattern.h"

namespace zk::accomp {

namespace {

std::int32_t longOf(const db::Recordset& rs, std::string_view column) {
  std::int32_t v = 0;
  BindLongField(rs, column, v);
  return v;
}
std::string textOf(const db::Recordset& rs, std::string_view column) {
  std::string v;
  BindTextField(rs, column, v);
  return v;
}

// Skips empty parts, so a missing attribute leaves no stray separator: "4/4", "" and "Loud" give
// "4/4, Loud".
void appendPart(std::string& s, const std::string& part) {
  if (part.empty()) return;
  if (!s.empty()) s += ", ";
  s += part;
}

constexpr const char* kLabelsSql =
    "SELECT PatternLabel.PatternID, Labels.LabelID, Labels.Label FROM PatternLabel LEFT JOIN Labels ON "
    "Labels.LabelID=PatternLabel.LabelID";

}  // namespace

// A custom query may select fewer columns, so an absent one gives 0 here and an empty value in the
// text and binary versions. Resetting the member also keeps a value from an earlier row from
// showing through.
void BindLongField(const db::Recordset& rs, std::string_view column, std::int32_t& member) {
  member = rs.hasColumn(column) ? rs.getLong(column) : 0;
}
void BindTextField(const db::Recordset& rs, std::string_view column, std::string& member) {
  if (rs.hasColumn(column)) member = rs.getText(column);
  else member.clear();
}
void BindBinaryField(const db::Recordset& rs, std::string_view column, db::Blob& member) {
  if (rs.hasColumn(column)) member = rs.getBinary(column);
  else member.clear();
}

// ---- CPatternsRecordSet

CPatternsRecordSet::CPatternsRecordSet(db::Database& db)
    : selectList(
          "Styles.*, Patterns.PName, Patterns.Number, Patterns.Data, Patterns.PatternID, Patterns.Attribute AS "
          "PAttrib, Textures.Texture, Meters.Meter, Feels.Feel, Volumes.Volume, Collections.Collection"),
      fromText(
          "(((((Styles LEFT JOIN Textures ON Styles.TextureID=Textures.TextureID) LEFT JOIN Meters ON "
          "Styles.MeterID=Meters.MeterID) LEFT JOIN Feels ON Styles.FeelID=Feels.FeelID) LEFT JOIN Volumes ON "
          "Styles.VolumeID=Volumes.VolumeID) LEFT JOIN Collections ON "
          "Styles.CollectionID=Collections.CollectionID) LEFT JOIN Patterns ON Patterns.StyleID=Styles.StyleID"),
      db_(db),
      rs_(db) {
  defaultSql = GetDefaultSQL();
  rs_.setSource(defaultSql);
}

// The new SELECT should keep the column names that fetch reads. A column it leaves out reads as 0
// or empty, and without PatternID each row counts as having no pattern.
void CPatternsRecordSet::SetSql(db::Sql sql, AttributeBits bits) {
  rs_.setSource(std::move(sql));
  selectionBits = bits;
  customSql_ = true;
}

void CPatternsRecordSet::SetFilter(std::string fragment, std::vector<db::Value> values) {
  rs_.setFilter(std::move(fragment), std::move(values));
}

void CPatternsRecordSet::Open() {
  rs_.open();
  fetch();
}

void CPatternsRecordSet::MoveFirst() {
  rs_.moveFirst();
  fetch();
}

void CPatternsRecordSet::MoveNext() {
  rs_.moveNext();
  fetch();
}

// On a miss the bound members keep their former values, because fetch runs only after a hit.
bool CPatternsRecordSet::FindFirstPattern(std::int32_t id) {
  if (!rs_.findFirst("PatternID", db::Value(std::int64_t{id}))) return false;
  fetch();
  return true;
}

void CPatternsRecordSet::fetch() {
  // Past either end only patternIdNull changes. The other members still hold the last row read, so
  // check IsEOF or patternIdNull before using them.
  if (rs_.isEOF() || rs_.isBOF()) {
    patternIdNull = true;
    return;
  }
  // The default query LEFT JOINs Patterns to Styles, so a style without patterns still yields a
  // row, with a null PatternID. BindLongField returns a plain number, so this flag is what marks
  // such a row.
  patternIdNull = !rs_.hasColumn("PatternID") || rs_.isNull("PatternID");
  BindLongField(rs_, "PatternID", patternId);
  BindLongField(rs_, "PAttrib", attribute);
  BindLongField(rs_, "StyleID", styleId);
  BindLongField(rs_, "Number", number);
  BindLongField(rs_, "VolumeID", volumeId);
  BindTextField(rs_, "PName", patternName);
  BindBinaryField(rs_, "Data", data);
  BindTextField(rs_, "Name", styleName);
  BindTextField(rs_, "Meter", meterText);
  BindTextField(rs_, "Feel", feelText);
  BindTextField(rs_, "Texture", textureText);
  BindLongField(rs_, "Tempo", tempo);
  BindTextField(rs_, "Volume", volumeText);
  BindTextField(rs_, "Collection", collectionText);
}

// A set bit hides its attribute: 0 meter, 1 feel, 2 texture, 4 volume. With meter "4/4", feel
// "Swing", the other texts empty and bit 1 set, the result is "[4/4]"; with nothing left it is an
// empty string without brackets.
std::string CPatternsRecordSet::GetAttributeText(AttributeBits bits) const {
  std::string s;
  if (!bits.Test(0)) appendPart(s, meterText);
  if (!bits.Test(1)) appendPart(s, feelText);
  if (!bits.Test(2)) appendPart(s, textureText);
  if (!bits.Test(4)) appendPart(s, volumeText);
  return s.empty() ? s : "[" + s + "]";
}

void CPatternsRecordSet::ResetListColumns(PatternRowList& list) const {
  list.SetVisible(false);
  list.DeleteAllItems();
  // Widths have to be saved while the old columns still exist; RestoreColumnWidths puts them back
  // once the new columns are in place. The list stays hidden on return, and FillListRows shows it
  // again.
  list.SaveColumnWidths();
  list.DeleteAllColumns();
  list.AddColumn("Name", list.ClientWidth() - list.VerticalScrollBarWidth() - 100);
  list.AddColumn("Length", 40);
  list.AddColumn("Label", 60);
  if (!selectionBits.Test(-2)) list.AddColumn("Style", 200);
  list.RestoreColumnWidths();
}

// Handles at most n records from the current position, or all the remaining ones when n is 0.
// Records without a pattern count towards n but add no row. A database error is reported and gives
// false, and the list is made visible in that case too.
bool CPatternsRecordSet::FillListRows(PatternRowList& list, int n) {
  list.SetVisible(false);
  bool ok = true;
  try {
    SingleColumnRecordset labels(kLabelsSql, "Label", db_);
    // GetPatternLabelsText reads a run of neighbouring rows with the same PatternID, so the sort
    // must start with that column.
    labels.SetSort("PatternLabel.PatternID, Labels.LabelID");
    labels.Open();
    RhythmPattern pattern;
    for (int done = 0; !rs_.isEOF() && (n == 0 || done < n); ++done) {
      if (!patternIdNull) {
        // The false tells LoadFromDb to use the row this recordset already stands on, which avoids
        // a search and leaves the cursor in place for MoveNext.
        pattern.LoadFromDb(patternId, this, false);
        const int item = list.AddItem(pattern.GetCodeAndPatternName(), patternId);
        list.SetItemText(item, 1, std::to_string(pattern.notes.GetBarCount()));
        list.SetItemText(item, 2, GetPatternLabelsText(patternId, labels));
        if (!selectionBits.Test(-2)) {
          std::string style = styleName;
          std::string attrs;
          if (!selectionBits.Test(0)) appendPart(attrs, meterText);
          if (!selectionBits.Test(1)) appendPart(attrs, feelText);
          if (!selectionBits.Test(2)) appendPart(attrs, textureText);
          if (!selectionBits.Test(4)) appendPart(attrs, volumeText);
          if (!selectionBits.Test(5)) appendPart(attrs, collectionText);
          // Bit -1 drops the style name and bit -2 the whole column. Style "Rock" with attributes
          // "4/4, Swing" reads "Rock [4/4, Swing]", or just "[4/4, Swing]" when bit -1 is set.
          std::string text = selectionBits.Test(-1) ? std::string() : style + " ";
          if (!attrs.empty()) text += "[" + attrs + "]";
          list.SetItemText(item, 3, text);
        }
      }
      MoveNext();
    }
    labels.Close();
  } catch (const db::Error& e) {
    db::reportDbError(e);
    ok = false;
  }
  list.SetVisible(true);
  return ok;
}

// Puts the chosen pattern in as the first, selected row before the rest are filled in. If id is
// not found, fallback takes the first record and writes its id back; without fallback id becomes
// -1 and the result is false. The column count set here must match the number of texts AddComboRow
// builds.
bool CPatternsRecordSet::StartComboFill(MultiColumnCombo& combo, bool fallback, std::int32_t& id, std::int32_t& count) {
  combo.ResetContent();
  if (selectionBits.Test(-2)) {
    combo.SetColumns(3, 1);
    combo.SetColumnWidths({0, 180, 20});
    combo.SetColumnAlignments({0, 0, 2});
  } else {
    combo.SetColumns(4, 1);
    combo.SetColumnWidths({0, 180, 160, 20});
    combo.SetColumnAlignments({0, 0, 0, 2});
  }
  count = 0;
  if (rs_.isEOF()) return false;
  if (!FindFirstPattern(id)) {
    if (!fallback) {
      id = -1;
      return false;
    }
    MoveFirst();
    id = patternId;
  }
  if (AddComboRow(combo, 0) >= 0) combo.SetCurSel(0);
  // The search moved the cursor, so it goes back to the start for FillComboRows to walk all
  // records.
  MoveFirst();
  return true;
}

// Returns -1 for a record without a pattern, so callers raise their count only when a row really
// went in.
int CPatternsRecordSet::AddComboRow(MultiColumnCombo& combo, int index) {
  if (patternIdNull) return -1;
  RhythmPattern pattern;
  pattern.LoadFromDb(patternId, this, false);
  std::vector<std::string> texts{std::to_string(patternId), pattern.GetFullName()};
  if (comboColumns() == 4) texts.push_back(GetAttributeText(selectionBits));
  texts.push_back(std::to_string(pattern.notes.GetBarCount()));
  return combo.InsertRow(index, texts);
}

// Expects the selected row to be in the combo already, put there by StartComboFill, and count to
// carry over between batches. With records 5, 7, 9 and 7 selected, the combo starts as [7]; 5 goes
// in at 0 and pushes 7 to index 1; on reaching 7 nothing is inserted but index 1 is selected; 9
// then goes in at 2. Returns the selected index, or -1 if this batch did not reach it.
int CPatternsRecordSet::FillComboRows(MultiColumnCombo& combo, int n, std::int32_t selectedId, std::int32_t& count) {
  int selected = -1;
  for (int done = 0; !rs_.isEOF() && (n == 0 || done < n); ++done) {
    if (!patternIdNull && patternId == selectedId) {
      combo.SetCurSel(count);
      selected = count;
      ++count;
    } else if (AddComboRow(combo, count) >= 0) {
      ++count;
    }
    MoveNext();
  }
  return selected;
}

// ---- small recordsets

LookupRecordset::LookupRecordset(std::string src, std::string key, std::string textCol, db::Database& db)
    : keyColumn(std::move(key)), textColumn(std::move(textCol)), source(std::move(src)), rs_(db, source) {}

void LookupRecordset::Open() {
  rs_.open();
  fetch();
}
void LookupRecordset::MoveNext() {
  rs_.moveNext();
  fetch();
}
void LookupRecordset::fetch() {
  // At the end key and text keep the last row's values, so loops must test for the end and not for
  // an empty text.
  if (rs_.isEOF()) return;
  key = longOf(rs_, keyColumn);
  text = textOf(rs_, textColumn);
}

// rs_ is built from the member sql, as the parameter has been moved from by then. Members are
// initialised in declaration order, so sql must be declared before rs_.
SingleColumnRecordset::SingleColumnRecordset(std::string s, std::string c, db::Database& db)
    : column(std::move(c)), sql(std::move(s)), rs_(db, sql) {}

void SingleColumnRecordset::Open() {
  rs_.open();
  fetch();
}
void SingleColumnRecordset::MoveNext() {
  rs_.moveNext();
  fetch();
}
void SingleColumnRecordset::fetch() {
  if (!rs_.isEOF()) value = textOf(rs_, column);
}

PatternMemoRecordset::PatternMemoRecordset(std::string s, std::string a, std::string b, std::string c, std::string d,
                                           db::Database& db)
    : c1(std::move(a)), c2(std::move(b)), c3(std::move(c)), c4(std::move(d)), sql(std::move(s)), rs_(db, sql) {}

void PatternMemoRecordset::Open() {
  rs_.open();
  fetch();
}
void PatternMemoRecordset::MoveNext() {
  rs_.moveNext();
  fetch();
}
// Searches any column, not just the four bound ones; a miss leaves the bound members unchanged.
bool PatternMemoRecordset::FindFirst(std::string_view column, const db::Value& v) {
  if (!rs_.findFirst(column, v)) return false;
  fetch();
  return true;
}
void PatternMemoRecordset::fetch() {
  if (rs_.isEOF()) return;
  text1 = textOf(rs_, c1);
  long2 = longOf(rs_, c2);
  text3 = textOf(rs_, c3);
  text4 = textOf(rs_, c4);
}

// Needs labels open and sorted by PatternID, as it stops at the first row with another id. Rows
// (3, "A"), (3, "B"), (4, "C") give "A, B" for pattern 3, and a pattern without labels gives an
// empty string. It moves the inner recordset directly, so labels.value is not refreshed.
std::string GetPatternLabelsText(std::int32_t patternId, SingleColumnRecordset& labels) {
  std::string s;
  auto& rs = labels.recordset();
  if (!rs.findFirst("PatternID", db::Value(std::int64_t{patternId}))) return s;
  for (; !rs.isEOF() && rs.getLong("PatternID") == patternId; rs.moveNext()) appendPart(s, rs.getText(labels.column));
  return s;
}

}  // namespace zk::accomp
