#pragma once
// The library's recordsets over the styles and user-banks files: one typed template whose
// columns are bound by name in order, its named forms, and the style recordsets.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/accomp/library/style_query.h"
#include "zk/db/db.h"

namespace zk::accomp {

// Shows a database error as a warning; the action that caught it ends there.
void ReportDaoException(const db::Error& e);

namespace detail {
inline void bindField(const db::Recordset& rs, std::string_view c, std::int32_t& m) { BindLongField(rs, c, m); }
inline void bindField(const db::Recordset& rs, std::string_view c, std::string& m) { BindTextField(rs, c, m); }
inline void bindField(const db::Recordset& rs, std::string_view c, db::Blob& m) { BindBinaryField(rs, c, m); }
inline db::Value fieldValue(std::int32_t v) { return db::Value(std::int64_t{v}); }
inline db::Value fieldValue(const std::string& v) { return db::Value(v); }
inline db::Value fieldValue(const db::Blob& v) { return db::Value(v); }
}  // namespace detail

// A recordset binding the named columns, in order, to members of the given types (std::int32_t,
// std::string or db::Blob). The source is a SELECT or a bracketed table name.
template <class... T>
class ColumnRecordset {
 public:
  static constexpr std::size_t kColumns = sizeof...(T);

  ColumnRecordset(std::string sql, std::array<std::string, kColumns> columnNames, db::Database& db)
      : columns(std::move(columnNames)), sql_(std::move(sql)), rs_(db, sql_) {}
  ColumnRecordset(db::Sql sql, std::array<std::string, kColumns> columnNames, db::Database& db)
      : columns(std::move(columnNames)), sql_(sql.text), rs_(db) {
    rs_.setSource(std::move(sql));
  }

  const std::string& GetDefaultSQL() const { return sql_; }
  void SetFilter(std::string fragment, std::vector<db::Value> values = {}) {
    rs_.setFilter(std::move(fragment), std::move(values));
  }
  void SetSort(std::string sort) { rs_.setSort(std::move(sort)); }

  void Open() {
    rs_.open();
    fetch();
  }
  void Requery() { Open(); }
  void Close() { rs_.close(); }
  bool IsOpen() const { return rs_.isOpen(); }
  bool IsEOF() const { return rs_.isEOF(); }
  long RecordCount() const { return rs_.recordCount(); }
  void MoveFirst() {
    rs_.moveFirst();
    fetch();
  }
  void MoveNext() {
    rs_.moveNext();
    fetch();
  }
  // The first (next) row whose column holds the value; false keeps the current row.
  bool FindFirst(std::string_view column, const db::Value& v) { return found(rs_.findFirst(column, v)); }
  bool FindNext(std::string_view column, const db::Value& v) { return found(rs_.findNext(column, v)); }

  // Changes write every bound member to its column.
  void AddNew() { rs_.addNew(); }
  void Edit() { rs_.edit(); }
  void Update() {
    std::apply(
        [&](auto&... m) {
          std::size_t i = 0;
          ((rs_.setValue(columns[i], isNull[i] ? db::Value() : detail::fieldValue(m)), ++i), ...);
        },
        values);
    rs_.update();
  }
  void Delete() { rs_.remove(); }

  template <std::size_t I>
  auto& Field() {
    return std::get<I>(values);
  }
  template <std::size_t I>
  const auto& Field() const {
    return std::get<I>(values);
  }

  db::Recordset& recordset() { return rs_; }

  std::array<std::string, kColumns> columns;
  std::tuple<T...> values{};
  std::array<bool, kColumns> isNull{};  // of the current row; set to write NULL

 private:
  bool found(bool f) {
    if (f) fetch();
    return f;
  }
  void fetch() {
    if (rs_.isEOF()) return;
    std::apply(
        [&](auto&... m) {
          std::size_t i = 0;
          ((isNull[i] = !rs_.hasColumn(columns[i]) || rs_.isNull(columns[i]), detail::bindField(rs_, columns[i], m),
            ++i),
           ...);
        },
        values);
  }

  std::string sql_;
  db::Recordset rs_;
};

using TwoLongRecordset = ColumnRecordset<std::int32_t, std::int32_t>;
using PatternDataRecordset = ColumnRecordset<std::int32_t, std::string, db::Blob>;
using PatternCopyRecordset = ColumnRecordset<std::int32_t, std::int32_t, std::string, db::Blob, std::int32_t>;
using LastIdRecordset = ColumnRecordset<std::string, std::int32_t>;
using SongOpenRecordset = ColumnRecordset<std::int32_t, db::Blob, std::string, std::string, db::Blob>;
using SongStoreRecordset = ColumnRecordset<std::int32_t, db::Blob, std::string, std::string>;
using SongListRecordset = ColumnRecordset<std::int32_t, std::string, std::string>;

// The style rows of the style tree, shaped by a style query.
class CStylesRecordSet {
 public:
  explicit CStylesRecordSet(db::Database& db) : rs_(db) {}

  // The query gives the SQL and the joins; it must outlive the recordset's use.
  void SetQuery(const StyleQuery* q);
  void SetSql(db::Sql sql) { sql_ = std::move(sql); }
  const db::Sql& GetSql() const { return sql_; }
  void SetFilter(std::string fragment, std::vector<db::Value> values = {}) {
    rs_.setFilter(std::move(fragment), std::move(values));
  }
  void SetSort(std::string sort) { rs_.setSort(std::move(sort)); }

  void Open();
  void Close() { rs_.close(); }
  bool IsEOF() const { return rs_.isEOF(); }
  void MoveNext();
  // The number of bound columns: 17 and two per joined pair.
  int FieldCount() const;

  const StyleQuery* query = nullptr;
  std::int32_t styleId = 0;
  std::string name;
  std::int32_t tempo1 = 0, tempo2 = 0;
  std::int32_t songId = 0;
  std::string songName;
  // By attribute index: 0 meter, 1 feel, 2 texture, 3 tempo group, 4 volume, 5 collection,
  // 6 kind, 7 bank, 8 tempo, 9 patch.
  std::array<std::int32_t, kAttributeCount> ids{};
  std::array<std::string, kAttributeCount> names;
  std::uint32_t nullMask = 0;  // bit i: attribute i is NULL (or not joined) in this row

 private:
  void fetch();
  db::Sql sql_;
  db::Recordset rs_;
};

// One style row with its song's name.
class CSimpleStyleRS {
 public:
  static constexpr const char* kDefaultSql =
      "SELECT Styles.*, Songs.SongName FROM Styles LEFT JOIN Songs ON Styles.SongID=Songs.SongID";
  explicit CSimpleStyleRS(db::Database& db);
  void SetFilter(std::string fragment, std::vector<db::Value> values = {}) {
    rs_.setFilter(std::move(fragment), std::move(values));
  }
  void Open();
  void Close() { rs_.close(); }
  bool IsEOF() const { return rs_.isEOF(); }
  void MoveNext();
  void Delete() { rs_.remove(); }

  std::int32_t styleId = 0;
  std::string name, songName;
  std::int32_t volumeId = 0, collectionId = 0, textureId = 0, meterId = 0, feelId = 0;
  std::int32_t tempo1 = 0, tempo = 0, tempo2 = 0, songId = 0;
  std::string comment;
  // NULL columns of the current row, by name ("VolumeID" ...).
  std::vector<std::string> nullColumns;

 private:
  void fetch();
  db::Recordset rs_;
};

// The kinds or patches a style does not have yet: "[StyleNotMyKinds]" or "[StyleNotMyPatches]"
// with the style id bound to MyStyleID.
class CStyleNKindsRecordSet {
 public:
  CStyleNKindsRecordSet(std::string queryName, std::string nameColumn, std::string idColumn, std::int32_t styleId,
                        db::Database& db);
  void Open();
  void Close() { rs_.close(); }
  bool IsEOF() const { return rs_.isEOF(); }
  void MoveNext();

  std::string nameColumn, idColumn;
  std::int32_t myStyleId;
  std::int32_t id = 0;
  std::string name;

 private:
  void fetch();
  db::Recordset rs_;
};

}  // namespace zk::accomp
