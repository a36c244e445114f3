#pragma once
// The pattern recordset with its fourteen columns and the fillers that put its rows into the
// pattern list and the pattern combos, and the small recordsets the library uses for lookups.
#include <cstdint>
#include <string>
#include <vector>

#include "zk/accomp/library/style_query.h"
#include "zk/db/db.h"

namespace zk::accomp {

// Field exchange: a column of the current row into a member. A NULL or absent column reads 0,
// empty text or no bytes.
void BindLongField(const db::Recordset& rs, std::string_view column, std::int32_t& member);
void BindTextField(const db::Recordset& rs, std::string_view column, std::string& member);
void BindBinaryField(const db::Recordset& rs, std::string_view column, db::Blob& member);

// The pattern list as the fillers see it; the list control implements it.
class PatternRowList {
 public:
  virtual ~PatternRowList() = default;
  virtual void SetVisible(bool visible) = 0;
  virtual void DeleteAllItems() = 0;
  virtual void DeleteAllColumns() = 0;
  virtual int ClientWidth() const = 0;
  virtual int VerticalScrollBarWidth() const = 0;
  // Left-aligned.
  virtual void AddColumn(const std::string& title, int width) = 0;
  // The remembered widths ("PatListWidths").
  virtual void SaveColumnWidths() = 0;
  virtual void RestoreColumnWidths() = 0;
  // Appends an item; answers its index.
  virtual int AddItem(const std::string& text, std::int32_t data) = 0;
  virtual void SetItemText(int item, int column, const std::string& text) = 0;
};

// The multi-column combo as the fillers see it.
class MultiColumnCombo {
 public:
  virtual ~MultiColumnCombo() = default;
  virtual void ResetContent() = 0;  // rows and columns
  virtual void SetColumns(int count, int textColumn) = 0;
  virtual void SetColumnWidths(const std::vector<int>& widths) = 0;
  // 0 left, 2 right.
  virtual void SetColumnAlignments(const std::vector<int>& alignments) = 0;
  virtual int InsertRow(int index, const std::vector<std::string>& texts) = 0;
  virtual void SetCurSel(int index) = 0;
};

class CPatternsRecordSet {
 public:
  explicit CPatternsRecordSet(db::Database& db);
  virtual ~CPatternsRecordSet() = default;

  static std::string GetDefaultDBName() { return {}; }
  std::string GetDefaultSQL() const { return "SELECT " + selectList + " FROM " + fromText; }
  // A patterns query of a selection in place of the default SQL.
  void SetSql(db::Sql sql, AttributeBits bits);
  void SetFilter(std::string fragment, std::vector<db::Value> values = {});

  void Open();
  void Close() { rs_.close(); }
  bool IsOpen() const { return rs_.isOpen(); }
  bool IsEOF() const { return rs_.isEOF(); }
  void MoveFirst();
  void MoveNext();
  // The first row with this PatternID, as the current row; false leaves the row where it was.
  bool FindFirstPattern(std::int32_t id);
  db::Recordset& recordset() { return rs_; }

  void ResetListColumns(PatternRowList& list) const;
  // Up to n rows (all remaining for 0). Database errors are reported, end the filling and answer
  // false.
  bool FillListRows(PatternRowList& list, int n);
  bool StartComboFill(MultiColumnCombo& combo, bool fallback, std::int32_t& id, std::int32_t& count);
  int AddComboRow(MultiColumnCombo& combo, int index);
  int FillComboRows(MultiColumnCombo& combo, int n, std::int32_t selectedId, std::int32_t& count);
  std::string GetAttributeText(AttributeBits bits) const;

  AttributeBits selectionBits;
  std::int32_t patternId = 0;
  bool patternIdNull = true;
  std::int32_t styleId = 0;
  std::int32_t number = 0;
  std::int32_t volumeId = 0;
  std::string patternName;
  db::Blob data;
  std::string styleName;
  std::string meterText;
  std::string feelText;
  std::string textureText;
  std::int32_t tempo = 0;
  std::string volumeText;
  std::string collectionText;
  std::int32_t attribute = 0;
  std::string defaultSql;
  std::string selectList;
  std::string fromText;

 private:
  void fetch();
  int comboColumns() const { return selectionBits.Test(-2) ? 3 : 4; }

  db::Database& db_;
  db::Recordset rs_;
  bool customSql_ = false;
};

class LookupRecordset {
 public:
  LookupRecordset(std::string source, std::string keyColumn, std::string textColumn, db::Database& db);
  void SetFilter(std::string fragment, std::vector<db::Value> values = {}) {
    rs_.setFilter(std::move(fragment), std::move(values));
  }
  void SetSort(std::string sort) { rs_.setSort(std::move(sort)); }
  void Open();
  void Close() { rs_.close(); }
  bool IsEOF() const { return rs_.isEOF(); }
  void MoveNext();
  db::Recordset& recordset() { return rs_; }

  std::string keyColumn, textColumn, source;
  std::int32_t key = 0;
  std::string text;

 private:
  void fetch();
  db::Recordset rs_;
};

class SingleColumnRecordset {
 public:
  SingleColumnRecordset(std::string sql, std::string column, db::Database& db);
  void SetFilter(std::string fragment, std::vector<db::Value> values = {}) {
    rs_.setFilter(std::move(fragment), std::move(values));
  }
  void SetSort(std::string sort) { rs_.setSort(std::move(sort)); }
  void Open();
  void Close() { rs_.close(); }
  bool IsEOF() const { return rs_.isEOF(); }
  void MoveNext();
  db::Recordset& recordset() { return rs_; }

  std::string column, sql;
  std::string value;

 private:
  void fetch();
  db::Recordset rs_;
};

class PatternMemoRecordset {
 public:
  PatternMemoRecordset(std::string sql, std::string c1, std::string c2, std::string c3, std::string c4,
                       db::Database& db);
  void SetFilter(std::string fragment, std::vector<db::Value> values = {}) {
    rs_.setFilter(std::move(fragment), std::move(values));
  }
  void Open();
  void Close() { rs_.close(); }
  bool IsEOF() const { return rs_.isEOF(); }
  void MoveNext();
  bool FindFirst(std::string_view column, const db::Value& v);
  db::Recordset& recordset() { return rs_; }

  std::string c1, c2, c3, c4, sql;
  std::string text1;
  std::int32_t long2 = 0;
  std::string text3, text4;

 private:
  void fetch();
  db::Recordset rs_;
};

// The chooser's memo query.
inline constexpr const char* kPatternMemoSql =
    "SELECT Name, Comment, Songs.SongID, SongName, PatternID FROM (Patterns LEFT JOIN Styles ON "
    "Patterns.StyleID=Styles.StyleID) LEFT JOIN Songs ON Songs.SongID=Styles.SongID";

// The banks of a pattern joined by ", ", from an open label recordset (sorted by pattern id).
std::string GetPatternLabelsText(std::int32_t patternId, SingleColumnRecordset& labels);

}  // namespace zk::accomp
