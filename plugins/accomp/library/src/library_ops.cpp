/*
 * Changes the styles library and the user banks: draws ids, saves patterns under free or
 * overwritten names, and labels, numbers, copies and moves them. The public operations catch
 * database errors, report them and answer 0, empty text or nothing, while IdAllocator and the
 * helpers throw to their caller. Writes that touch several rows share one transaction, committed
 * after the last of them. IdAllocator runs a transaction of its own, so ids are drawn before the
 * caller starts one.
 */
#include "zk/accomp/library/library_ops.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include "zk/accomp/library/library_recordsets.h"
#include "zk/accomp/core/streams.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

namespace {

// SQLite limits the bound values of a statement, so long selections are split. ToggleLabel binds
// one more value for the label.
constexpr std::size_t kChunk = 500;  // ids per bound OR-list
constexpr const char* kLabelJoinSql =
    "SELECT PatternLabel.PatternID, Labels.LabelID, Labels.Label FROM PatternLabel LEFT JOIN Labels ON "
    "Labels.LabelID=PatternLabel.LabelID";

std::mutex gPromptMutex;
NamePrompt gPrompt;

db::Value num(std::int64_t v) { return db::Value(v); }

// Throws instead of answering null, so a closed library reaches the user through the same catch
// blocks as a failed query.
db::Database& stylesDb() {
  db::Database* s = StylesDatabase();
  if (!s || !s->isOpen()) throw db::Error("The styles library is not open.");
  return *s;
}

// A connection and the schema prefix of the user file's tables on it.
struct Conn {
  // Held by reference: a Conn must not outlive the database it was made for.
  db::Database& db;
  std::string prefix;
  std::string t(std::string_view name) const { return prefix + std::string(name); }
};

// With the user file open on its own connection the tables need no prefix. Otherwise they are
// reached through the styles connection, where "LastIDs" becomes "user.LastIDs".
Conn userConn() {
  if (db::Database* u = UserBanksDatabase(); u && u->isOpen()) return {*u, ""};
  return {stylesDb(), "user."};
}

// tolower is undefined for negative values, hence the casts to unsigned char.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "[Meters]" -> "Meters"; anything else is refused.
std::string bareTable(const std::string& name) {
  if (name.size() < 3 || name.front() != '[' || name.back() != ']') throw db::Error("Not a table name: " + name);
  std::string t = name.substr(1, name.size() - 2);
  // A table name goes into the SQL text and cannot be bound, so it must start with a letter and
  // hold nothing but letters, digits and underscores.
  bool ok = std::isalpha(static_cast<unsigned char>(t[0])) && std::all_of(t.begin(), t.end(), [](char c) {
              return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            });
  if (!ok) throw db::Error("Not a table name: " + name);
  return t;
}

// "(PatternID=? OR PatternID=? ...)" for one chunk of ids.
db::Sql orList(const std::string& column, const std::vector<std::int32_t>& ids, std::size_t from) {
  // The caller keeps from below ids.size(); otherwise the result is "()", which is not valid SQL.
  db::Sql s("(");
  for (std::size_t i = from; i < ids.size() && i < from + kChunk; ++i) {
    s.text += (i == from ? "" : " OR ") + column + "=?";
    s.values.push_back(num(ids[i]));
  }
  s.text += ")";
  return s;
}

// Keeps the order of first appearance. ToggleLabel compares a row count with the size of this
// list, and a repeated id would make a fully labelled selection look partly labelled.
std::vector<std::int32_t> distinct(const std::vector<std::int32_t>& ids) {
  std::vector<std::int32_t> out;
  std::set<std::int32_t> seen;
  for (auto id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

}  // namespace

// ---- ids

std::int32_t IdAllocator(const std::string& tableName, bool userDb) {
  // The bracketed name is the key in LastIDs; the bare one goes into the SQL text.
  std::string table = bareTable(tableName);
  Conn c = userDb ? userConn() : Conn{stylesDb(), ""};
  bool factoryPatterns = !userDb && iequals(table, "Patterns");
  bool userPatterns = userDb && iequals(table, "Patterns");
  // Reading the next id and storing its successor belong to one transaction, so an id is not
  // handed out without being marked as used.
  Transaction tx(c.db);
  LastIdRecordset rs("SELECT TableName, LastID FROM " + c.t("LastIDs"), {"TableName", "LastID"}, c.db);
  rs.SetFilter("TableName=?", {db::Value(tableName)});
  rs.Open();
  if (rs.RecordCount() > 1) throw db::Error("The id list holds " + tableName + " more than once.");
  std::int64_t id = 0;
  bool hasRow = !rs.IsEOF();
  if (hasRow) {
    // LastID holds the next free id, whatever its name suggests: a stored 41 is handed out and 42
    // is written back.
    if (rs.isNull[1] || rs.Field<1>() < 1) throw db::Error("The next id of " + tableName + " is damaged.");
    id = rs.Field<1>();
  } else {
    ColumnRecordset<std::int32_t> top("SELECT Max(rowid) AS MaxID FROM " + c.t(table), {"MaxID"}, c.db);
    top.Open();
    // Without a row the count starts after the highest rowid: 57 gives 58, while -5 gives 1.
    id = std::max<std::int64_t>(1, std::int64_t{top.IsEOF() ? 0 : top.Field<0>()} + 1);  // ids below 1 do not count
  }
  // Pattern ids tell by their number alone whether a pattern belongs to the styles file or to a
  // user bank, so the two ranges must not meet. User ids are lifted to the start of their range,
  // even from a lower stored value, and factory ids stop at the end of theirs.
  if (userPatterns) id = std::max<std::int64_t>(id, kFirstUserPatternId);
  if (factoryPatterns && id > kLastFactoryPatternId)
    throw db::Error("The styles database has no free pattern ids left.");
  // The largest id handed out is INT32_MAX - 1, so the successor stored below still fits in 32
  // bits.
  if (id >= INT32_MAX) throw db::Error("The ids of " + tableName + " are used up.");
  if (hasRow)
    c.db.execute({"UPDATE " + c.t("LastIDs") + " SET LastID=? WHERE TableName=?", {num(id + 1), db::Value(tableName)}});
  else
    c.db.execute(
        {"INSERT INTO " + c.t("LastIDs") + "(TableName, LastID) VALUES (?, ?)", {db::Value(tableName), num(id + 1)}});
  tx.Commit();
  return static_cast<std::int32_t>(id);
}

std::vector<std::int32_t> PatternSelection::SelectedIds() const {
  std::vector<std::int32_t> ids;
  // Indexes outside the list are skipped. Repeated ids and the negative ids of unsaved patterns
  // pass through, so callers filter them where it matters.
  for (int i : selected)
    if (i >= 0 && static_cast<std::size_t>(i) < items.size()) ids.push_back(items[i].patternId);
  return ids;
}

// ---- names

void SetPatternNamePrompt(NamePrompt prompt) {
  std::lock_guard lock(gPromptMutex);
  gPrompt = std::move(prompt);
}

std::string CutName(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  // The name is longer than the limit here, so name[n] exists. When it is a continuation byte, a
  // character straddles the limit and is dropped whole.
  std::size_t n = kMaxNameBytes;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;  // name[n] starts the cut-off character
  name.resize(n);
  return name;
}

std::string CleanPatternName(std::string name) {
  // SavePatternToUserBank applies this to a name from the prompt, but only CutName to the
  // pattern's own name.
  std::replace(name.begin(), name.end(), ' ', '_');
  std::replace(name.begin(), name.end(), '-', '_');
  return CutName(std::move(name));
}

std::string ProposeFreeName(const std::string& name, const std::function<bool(const std::string&)>& taken) {
  constexpr std::int64_t kCap = 999999999999999999;  // saturation of the trailing number
  // At least one character stays in the base, even a digit: "123" splits into "1" and 23, and the
  // first proposal is "124".
  std::size_t start = name.size();
  while (start > 1 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  std::string base = name.substr(0, start);
  std::int64_t n = 0;
  for (std::size_t i = start; i < name.size(); ++i) {
    const int d = name[i] - '0';
    // The test comes before the multiplication, so a long run of digits stops at kCap instead of
    // overflowing.
    n = n > (kCap - d) / 10 ? kCap : n * 10 + d;
  }
  // "Groove" continues as "Groove1" and "Groove_9" as "Groove_10". Leading zeros are lost:
  // "Take07" gives "Take8".
  n = start < name.size() ? std::min(kCap, n) + 1 : 1;
  for (;; ++n) {
    std::string digits = std::to_string(n);
    // The number is kept whole; when both parts exceed the limit, the base gives up bytes.
    std::string b =
        base.size() + digits.size() > kMaxNameBytes ? CutName(base.substr(0, kMaxNameBytes - digits.size())) : base;
    std::string candidate = b + digits;
    if (!taken(candidate) || n == INT64_MAX) return candidate;
  }
}

// ---- patterns

std::int32_t NextPatternNumber(std::int32_t styleId) {
  try {
    ColumnRecordset<std::int32_t> rs(
        db::Sql("SELECT Max(Number) AS MaxNum FROM Patterns WHERE StyleID=?", {num(styleId)}), {"MaxNum"}, stylesDb());
    rs.Open();
    // Max over no rows still yields one row, holding NULL, so the null test is what gives a style
    // without patterns the number 1.
    if (rs.IsEOF() || rs.isNull[0]) return 1;
    return rs.Field<0>() + 1;
  } catch (const db::Error& e) {
    ReportDaoException(e);
    // 0 tells the caller that the query failed.
    return 0;
  }
}

// Answers the id the pattern was saved under, or 0 when the user cancelled or the database failed.
std::int32_t SavePatternToUserBank(RhythmPattern& pattern, const NamePrompt& promptIn) {
  NamePrompt prompt = promptIn;
  // The caller's prompt wins. The installed one is copied out, so the mutex is free again before a
  // dialog opens.
  if (!prompt) {
    std::lock_guard lock(gPromptMutex);
    prompt = gPrompt;
  }
  try {
    Conn u = userConn();
    // Queries afresh for each name, since both the loop below and ProposeFreeName ask about one
    // name after another.
    auto taken = [&](const std::string& n) {
      ColumnRecordset<std::string> names(
          db::Sql("SELECT PName FROM " + u.t("LabeledPatterns") + " WHERE PName = ?", {db::Value(n)}), {"PName"}, u.db);
      names.Open();
      return !names.IsEOF();
    };
    std::string name = CutName(pattern.GetPatternName());
    std::int32_t id = 0;
    bool overwrite = false;
    for (;;) {
      if (!taken(name)) break;
      auto answer = ui::show(ui::MessageKind::Warning, "Save Pattern",
                             "Pattern '" + name + "' already exists. Overwrite?", ui::Buttons::YesNo);
      if (answer == ui::Answer::Yes) {
        ColumnRecordset<std::int32_t> rs("SELECT PatternID FROM " + u.t("Patterns"), {"PatternID"}, u.db);
        rs.SetFilter("PName = ?", {db::Value(name)});
        // When several rows share the name, the one with the lowest id is overwritten.
        rs.SetSort("PatternID");
        rs.Open();
        if (rs.IsEOF()) break;  // no pattern row of that name to overwrite: saved as a new one
        id = rs.Field<0>();
        overwrite = true;
        break;
      }
      // Answering No leads to a new name, offered with a free number: "Groove" is proposed as
      // "Groove1" if nothing has that name.
      std::string entered = ProposeFreeName(name, taken);
      if (!prompt || !prompt("New Pattern Name", entered)) return 0;
      // The loop then tests the entered name again, as the user may have typed one that is taken.
      name = CleanPatternName(entered);
      pattern.SetName(name);
    }
    // Drawn after the dialogs, so a cancelled save uses up no id. If the insert below fails, the
    // id stays used.
    if (!overwrite) id = IdAllocator("[Patterns]", true);
    // Must precede WriteSmf: the name is kept in the notes object that is written out.
    pattern.SetName(name);
    db::Blob data;
    ByteArrayStream stream(data);
    pattern.notes.WriteSmf(stream);
    if (overwrite)
      u.db.execute({"UPDATE " + u.t("Patterns") + " SET PName=?, Data=? WHERE PatternID=?",
                    {db::Value(name), db::Value(data), num(id)}});
    else
      u.db.execute({"INSERT INTO " + u.t("Patterns") + "(PatternID, PName, Data) VALUES (?, ?, ?)",
                    {num(id), db::Value(name), db::Value(data)}});
    // The pattern takes its new id once the row is written, so a database error leaves it with the
    // old one.
    pattern.SetPatternId(id);
    return id;
  } catch (const db::Error& e) {
    ReportDaoException(e);
    return 0;
  }
}

// ---- labels

void FillLabelMenu(LabelMenuModel& menu, const PatternSelection& list) {
  try {
    db::Database& db = stylesDb();
    LookupRecordset labels("SELECT * FROM Labels ORDER BY LabelID", "LabelID", "Label", db);
    labels.Open();
    // Entries already in the menu keep their places and count towards the limit: with two present,
    // the first label gets kFirstLabelCommand + 2.
    for (int i = static_cast<int>(menu.size()); !labels.IsEOF() && i < kMaxLabelMenuItems; ++i, labels.MoveNext())
      menu.push_back({labels.key, labels.text, false, kFirstLabelCommand + i});
    std::vector<std::int32_t> ids = distinct(list.SelectedIds());
    for (std::size_t from = 0; from < ids.size(); from += kChunk) {
      db::Sql where = orList("PatternID", ids, from);
      // An item is checked as soon as one selected pattern has the label, not only when all do.
      // Chunks only ever set the mark, so a later chunk cannot clear what an earlier one found.
      TwoLongRecordset counts(db::Sql("SELECT LabelID, Count(PatternID) AS CPID FROM PatternLabel WHERE " + where.text +
                                          " GROUP BY LabelID ORDER BY LabelID",
                                      where.values),
                              {"LabelID", "CPID"}, db);
      for (counts.Open(); !counts.IsEOF(); counts.MoveNext()) {
        if (counts.isNull[0]) continue;
        for (auto& item : menu)
          if (item.labelId == counts.Field<0>() && counts.Field<1>() > 0) item.checked = true;
      }
    }
  } catch (const db::Error& e) { ReportDaoException(e); }
}

std::string GetPatternLabels(std::int32_t patternId) {
  try {
    SingleColumnRecordset rs(kLabelJoinSql, "Label", stylesDb());
    // GetPatternLabelsText needs the rows sorted by pattern id; the label id then settles the
    // order of the names.
    rs.SetSort("PatternLabel.PatternID, Labels.LabelID");
    rs.SetFilter("PatternLabel.PatternID=?", {num(patternId)});
    rs.Open();
    return GetPatternLabelsText(patternId, rs);
  } catch (const db::Error& e) {
    ReportDaoException(e);
    return {};
  }
}

void ToggleLabel(std::int32_t labelId, PatternSelection& list) {
  std::vector<std::int32_t> ids = distinct(list.SelectedIds());
  if (ids.empty() || labelId <= 0) return;
  try {
    db::Database& db = stylesDb();
    Transaction tx(db);
    std::size_t found = 0;
    for (std::size_t from = 0; from < ids.size(); from += kChunk) {
      db::Sql where = orList("PatternID", ids, from);
      where.values.insert(where.values.begin(), num(labelId));
      // The label's question mark stands before those of the id list, so its value was put at the
      // front.
      TwoLongRecordset rs(
          db::Sql("SELECT PatternID, LabelID FROM PatternLabel WHERE LabelID=? AND " + where.text, where.values),
          {"PatternID", "LabelID"}, db);
      rs.Open();
      found += static_cast<std::size_t>(rs.RecordCount());
    }
    // A mixed selection is completed first: with 2 of 5 patterns labelled, all 5 get the label;
    // with 5 of 5, all lose it.
    bool add = found == 0 || found < ids.size();
    for (auto id : ids) {
      // Deleting first serves both directions and leaves one row per pattern when the label is
      // then added.
      db.execute({"DELETE FROM PatternLabel WHERE LabelID=? AND PatternID=?", {num(labelId), num(id)}});
      if (add)
        db.execute({"INSERT OR IGNORE INTO PatternLabel(PatternID, LabelID) VALUES (?, ?)", {num(id), num(labelId)}});
    }
    tx.Commit();
  } catch (const db::Error& e) { ReportDaoException(e); }
  // Runs after a failed change too, so the list shows what the database holds rather than what was
  // asked for.
  for (int i : list.selected)
    if (i >= 0 && static_cast<std::size_t>(i) < list.items.size())
      list.items[i].labels = GetPatternLabels(list.items[i].patternId);
}

void AssignLabelToList(std::int32_t labelId, PatternSelection& list, int source, const PatternSource& patterns,
                       const NamePrompt& prompt) {
  if (labelId < 1) return;
  // Unsaved patterns are saved first, each on its own; a cancelled one gets no membership.
  std::vector<std::int32_t> ids;
  // Works on the whole list, whatever is selected.
  for (auto& item : list.items) {
    std::int32_t id = item.patternId;
    // A negative id marks an unsaved pattern. It is accepted only when source is not positive, and
    // the patterns callback must supply its contents.
    if (id < 0) {
      if (source > 0) {
        ui::show(ui::MessageKind::Error, "Error", "Error!\ninBankID>0 && PatID<0", ui::Buttons::Ok);
        continue;
      }
      std::optional<RhythmPattern> p = patterns ? patterns(id, source) : std::nullopt;
      if (!p) continue;
      id = SavePatternToUserBank(*p, prompt);
      if (id == 0) continue;
      // Stored in the list so that a later call finds the pattern saved and does not save it
      // again.
      item.patternId = id;
    }
    if (id > 0) ids.push_back(id);
  }
  // The saves above are not part of this transaction: if labelling fails, the new patterns remain
  // in the user bank without the label.
  try {
    db::Database& db = stylesDb();
    Transaction tx(db);
    for (auto id : ids)
      db.execute({"INSERT OR IGNORE INTO PatternLabel(PatternID, LabelID) VALUES (?, ?)", {num(id), num(labelId)}});
    tx.Commit();
  } catch (const db::Error& e) { ReportDaoException(e); }
}

void RenumberPatterns(std::int32_t first, const PatternSelection& list) {
  std::vector<std::int32_t> ids = list.SelectedIds();
  // Tests the selection itself, not the ids found: a selection of nothing but outdated indexes
  // renumbers nothing instead of the whole list.
  if (list.selected.empty())
    for (auto& item : list.items) ids.push_back(item.patternId);
  try {
    db::Database& db = stylesDb();
    Transaction tx(db);
    std::int64_t number = first;
    for (auto id : ids) {
      if (!IsStylesDbPatternId(id)) continue;
      // The number advances only when a row was changed, so skipped ids leave no gap. Starting at
      // 5, the ids 12, 100003 and 14 give 5 to pattern 12 and 6 to pattern 14. "main." names the
      // styles file's own table, as opposed to the one under "user.".
      if (db.execute({"UPDATE main.Patterns SET Number=? WHERE PatternID=?", {num(number), num(id)}}) > 0) ++number;
    }
    tx.Commit();
  } catch (const db::Error& e) { ReportDaoException(e); }
}

void CopyPatternsToStyle(std::int32_t styleId, const std::vector<std::int32_t>& patternIds) {
  try {
    db::Database& db = stylesDb();
    struct Row {
      std::string name;
      db::Blob data;
      std::int32_t number;
      // Remembered so that a NULL column is copied as NULL, not as empty text, no bytes or 0.
      bool nameNull, dataNull, numberNull;
    };
    // All sources are read before anything is written. Ids without a row are left out, so rows can
    // be shorter than patternIds.
    std::vector<Row> rows;
    for (auto id : patternIds) {
      if (!IsStylesDbPatternId(id)) continue;  // user patterns are not copied
      PatternCopyRecordset rs("SELECT PatternID, StyleID, PName, Data, Number FROM main.Patterns",
                              {"PatternID", "StyleID", "PName", "Data", "Number"}, db);
      rs.SetFilter("PatternID=?", {num(id)});
      rs.Open();
      if (rs.IsEOF()) continue;
      rows.push_back({rs.Field<2>(), rs.Field<3>(), rs.Field<4>(), rs.isNull[2], rs.isNull[3], rs.isNull[4]});
    }
    // Ids are drawn first, each in its own transaction; they stay used when the copy fails.
    std::vector<std::int32_t> newIds;
    for (std::size_t i = 0; i < rows.size(); ++i) newIds.push_back(IdAllocator("[Patterns]", false));
    Transaction tx(db);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      // Row i takes the i-th drawn id. The Number is copied unchanged, so it may repeat one
      // already used in the target style.
      db.execute({"INSERT INTO main.Patterns(PatternID, StyleID, PName, Data, Number) VALUES (?, ?, ?, ?, ?)",
                  {num(newIds[i]), num(styleId), r.nameNull ? db::Value() : db::Value(r.name),
                   r.dataNull ? db::Value() : db::Value(r.data), r.numberNull ? db::Value() : num(r.number)}});
    }
    tx.Commit();
  } catch (const db::Error& e) { ReportDaoException(e); }
}

// Changes only the StyleID; a moved pattern keeps its id and its Number. User patterns are passed
// over.
void MovePatternsToStyle(std::int32_t styleId, const std::vector<std::int32_t>& patternIds) {
  try {
    db::Database& db = stylesDb();
    Transaction tx(db);
    for (auto id : patternIds)
      if (IsStylesDbPatternId(id))
        db.execute({"UPDATE main.Patterns SET StyleID=? WHERE PatternID=?", {num(styleId), num(id)}});
    tx.Commit();
  } catch (const db::Error& e) { ReportDaoException(e); }
}

// Copies the style's row with its patch and kind links, but not its patterns. Answers the new id,
// or 0 when the style does not exist or the database fails.
std::int32_t DuplicateStyle(std::int32_t styleId) {
  try {
    db::Database& db = stylesDb();
    CSimpleStyleRS rs(db);
    rs.SetFilter("StyleID=?", {num(styleId)});
    rs.Open();
    // Tested before an id is drawn, so an unknown style uses up none.
    if (rs.IsEOF()) return 0;
    std::int32_t newId = IdAllocator("[Styles]", false);
    // The three inserts belong together: a partial copy would be a style lacking its patches or
    // kinds.
    Transaction tx(db);
    // The first question mark is a constant in the SELECT list, the new id; the second picks the
    // source row. Copying inside the database carries NULL columns over unchanged.
    db.execute(
        {"INSERT INTO Styles(StyleID, Name, VolumeID, CollectionID, TextureID, MeterID, FeelID, Tempo1, Tempo, "
         "Tempo2, SongID, Comment) SELECT ?, Name, VolumeID, CollectionID, TextureID, MeterID, FeelID, Tempo1, "
         "Tempo, Tempo2, SongID, Comment FROM Styles WHERE StyleID=?",
         {num(newId), num(styleId)}});
    db.execute({"INSERT INTO StylePatch(StyleID, PatchID) SELECT ?, PatchID FROM StylePatch WHERE StyleID=?",
                {num(newId), num(styleId)}});
    db.execute({"INSERT INTO StyleKind(StyleID, KindID) SELECT ?, KindID FROM StyleKind WHERE StyleID=?",
                {num(newId), num(styleId)}});
    tx.Commit();
    return newId;
  } catch (const db::Error& e) {
    ReportDaoException(e);
    return 0;
  }
}

}  // namespace zk::accomp
