#pragma once
// Small pieces the accompaniment core shares: the database error report, a one-number query and
// the warning box.
#include <cstdint>
#include <optional>
#include <string>

#include "zk/db/db.h"
#include "zk/shared/warning_dlg.h"

namespace zk::accomp {

class SettingsStore;

// Shows the error's text as a warning titled with the application's name; null does nothing.
void ReportDbError(const db::Error* e);

// A query answering one integer column: the value of its first row.
class LongColumnRecordset {
 public:
  LongColumnRecordset(db::Sql sql, std::string column, db::Database& database);
  const db::Sql& GetDefaultSQL() const { return sql_; }
  // Runs the query; false when it found no row. Throws db::Error.
  bool Open();
  bool IsEOF() const { return !found_; }
  std::int32_t Value() const { return value_; }

 private:
  db::Sql sql_;
  std::string column_;
  db::Database& database_;
  std::int32_t value_ = 0;
  bool found_ = false;
};

// The tempo group whose range holds the tempo, and the meter row "n/d"; nullopt when none.
// Database errors are reported and answer nullopt.
std::optional<std::int32_t> LookupTempoGroup(db::Database& styles, std::int32_t tempo);
std::optional<std::int32_t> LookupMeterId(db::Database& styles, std::int32_t numerator, std::int32_t denominator);

// The plug-in's warning box: the shared one, titled with the application's name, its choice kept
// in the settings store's profile.
class CWarningDlg {
 public:
  CWarningDlg(std::string text, std::string key, SettingsStore* store = nullptr);
  // The text of the plug-in's string table entry (texts.h).
  CWarningDlg(int stringId, std::string key, SettingsStore* store = nullptr);
  int DoModal();
  bool dontShow() const { return dlg_.dontShow(); }

 private:
  shared::CWarningDlg dlg_;
};

}  // namespace zk::accomp
