/*
 * Answers small lookups from the styles database and dresses the shared message boxes for the
 * plug-in. Both lookups pass a parameterised query through one helper, where a missing row gives
 * nullopt silently and a database error gives it after a warning. The warning box takes its
 * profile from the given settings store, or else from the current one.
 */
#include "zk/accomp/app/core_utils.h"

#include "zk/accomp/app/app.h"
#include "zk/accomp/core/texts.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

void ReportDbError(const db::Error* e) {
  if (!e) return;
  ui::warning(kAppName, e->what());
}

LongColumnRecordset::LongColumnRecordset(db::Sql sql, std::string column, db::Database& database)
    : sql_(std::move(sql)), column_(std::move(column)), database_(database) {}

bool LongColumnRecordset::Open() {
  db::Recordset rs(database_);
  rs.setSource(sql_);
  rs.open();
  found_ = !rs.isEOF();
  value_ = found_ ? rs.getLong(column_) : 0;
  // Not tested on an empty result, which simply answers false.
  if (found_ && !rs.hasColumn(column_)) throw db::Error("The query has no column " + column_ + ".");
  return found_;
}

namespace {
std::optional<std::int32_t> lookup(db::Database& styles, db::Sql sql, const char* column) {
  try {
    LongColumnRecordset rs(std::move(sql), column, styles);
    if (rs.Open()) return rs.Value();
  } catch (const db::Error& e) { ReportDbError(&e); }
  return std::nullopt;
}
}  // namespace

// Both ends belong to the range: tempo 120 matches a row from 100 to 120.
std::optional<std::int32_t> LookupTempoGroup(db::Database& styles, std::int32_t tempo) {
  return lookup(styles,
                db::Sql("SELECT TempoGroupID FROM TempoGroups WHERE TempoFrom <= ? AND ? <= TempoTo",
                        {std::int64_t{tempo}, std::int64_t{tempo}}),
                "TempoGroupID");
}

// Compared as text and not reduced, so 6 and 8 look for "6/8", not "3/4".
std::optional<std::int32_t> LookupMeterId(db::Database& styles, std::int32_t numerator, std::int32_t denominator) {
  return lookup(styles,
                db::Sql("SELECT MeterID FROM Meters WHERE Meter = ?",
                        {std::to_string(numerator) + "/" + std::to_string(denominator)}),
                "MeterID");
}

namespace {
reg::Profile profileOf(SettingsStore* store) {
  if (!store) store = SettingsStore::Instance();
  // The cast also gives null for a null store, which leads to the default profile.
  if (auto* app = dynamic_cast<PluginApp*>(store)) return app->Profile();
  return reg::Profile(kProfileKey, kProfileName);
}
}  // namespace

CWarningDlg::CWarningDlg(std::string text, std::string key, SettingsStore* store)
    : dlg_(std::move(text), std::move(key), profileOf(store), kAppName) {}

CWarningDlg::CWarningDlg(int stringId, std::string key, SettingsStore* store)
    : dlg_(AccompTexts(), stringId, std::move(key), profileOf(store), kAppName) {}

int CWarningDlg::DoModal() { return dlg_.DoModal(); }

}  // namespace zk::accomp
