/*
 * Manages label banks, which are named groups of rhythm patterns, along with the renaming of
 * patterns, the velocity field and the notices sent between bank views. Factory patterns come from
 * the styles database, while labels and user patterns sit in the user file, reached by its own
 * connection or as a schema of the styles connection. Database helpers throw, and the public
 * functions that query directly catch the error, report it and return a plain result. The
 * selection and parsing helpers work on values alone, and the listener list is guarded by a mutex.
 */
#include "zk/accomp/library/pattern_bank.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/db/db.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

db::Value num(std::int64_t v) { return db::Value(v); }

db::Database& stylesDb() {
  // Throwing instead of returning null lets callers use the reference at once and leave the
  // failure to their catch block.
  db::Database* s = StylesDatabase();
  if (!s || !s->isOpen()) throw db::Error("The styles library is not open.");
  return *s;
}

// The user file's connection and the schema prefix of its tables there.
std::pair<db::Database*, std::string> userConn() {
  // With its own open connection the user file's tables need no prefix. Otherwise they are
  // addressed as user.Patterns and so on through the styles connection, which throws if that is
  // closed too.
  if (db::Database* u = UserBanksDatabase(); u && u->isOpen()) return {u, ""};
  return {&stylesDb(), "user."};
}

// Leading blanks, an optional sign and digits, saturating in 64 bits; 0 without digits.
// consumed tells how many characters were read.
std::int64_t parseDecimal(std::string_view s, std::size_t* consumed = nullptr) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t digits = i;
  std::int64_t v = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    const int d = s[i] - '0';
    // The test is made before multiplying, so v * 10 + d cannot overflow. Once v is kMax it stays
    // there, however many digits follow.
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  // Blanks or a sign without digits count as nothing read: "  -" gives 0 consumed, while " -12"
  // gives 4.
  if (consumed) *consumed = i == digits ? 0 : i;
  return negative ? -v : v;
}

}  // namespace

// ---- label banks

std::vector<RhythmPattern> FillLabelBank(std::int32_t labelId) {
  // Factory patterns come first, built from the joined rows, then user patterns in id order. If
  // the database fails halfway, the patterns loaded so far are still returned.
  std::vector<RhythmPattern> out;
  try {
    CPatternsRecordSet rs(stylesDb());
    rs.SetSql(db::Sql("SELECT " + rs.selectList + ", PatternLabel.LabelID FROM (" + rs.fromText +
                      ") JOIN PatternLabel ON Patterns.PatternID=PatternLabel.PatternID"),
              AttributeBits{});
    rs.SetFilter("PatternLabel.LabelID=?", {num(labelId)});
    rs.Open();
    for (; !rs.IsEOF(); rs.MoveNext()) {
      RhythmPattern p;
      if (p.LoadFromDb(rs.patternId, &rs, false)) out.push_back(std::move(p));
    }
    rs.Close();

    auto [db, prefix] = userConn();
    db::Recordset users(*db, "SELECT P.PatternID AS PatternID FROM " + prefix + "Patterns AS P JOIN " + prefix +
                                 "PatternLabel AS L ON P.PatternID=L.PatternID");
    users.setFilter("L.LabelID=?", {num(labelId)});
    users.setSort("P.PatternID");
    users.open();
    // The ids are gathered and the cursor closed before loading, because each LoadById does its
    // own lookup.
    std::vector<std::int32_t> ids;
    for (; !users.isEOF(); users.moveNext()) ids.push_back(users.getLong("PatternID"));
    users.close();
    for (std::int32_t id : ids) {
      RhythmPattern p;
      if (p.LoadById(id)) out.push_back(std::move(p));
    }
  } catch (const db::Error& e) { db::reportDbError(e); }
  return out;
}

std::vector<std::pair<std::int32_t, std::string>> ListLabelBanks() {
  std::vector<std::pair<std::int32_t, std::string>> out;
  try {
    auto [db, prefix] = userConn();
    // LabelID settles the order of labels with equal text, so the list does not shuffle between
    // calls.
    db::Recordset rs(*db, "SELECT LabelID, Label FROM " + prefix + "Labels ORDER BY Label, LabelID");
    rs.open();
    for (; !rs.isEOF(); rs.moveNext()) out.emplace_back(rs.getLong("LabelID"), rs.getText("Label"));
  } catch (const db::Error& e) { db::reportDbError(e); }
  return out;
}

std::int32_t AddPatternToLabelBank(std::int32_t labelId, RhythmPattern& pattern, const NamePrompt& prompt) {
  std::int32_t id = pattern.GetPatternId();
  // A negative id marks a pattern that has to be saved to the user bank before a label can refer
  // to it. The id returned is then the saved one, and 0 means that nothing was added.
  if (id < 0) {
    id = SavePatternToUserBank(pattern, prompt);
    if (id == 0) return 0;
  }
  try {
    auto [db, prefix] = userConn();
    // A pair that would break a uniqueness rule is skipped without an error, so adding a pattern
    // again still returns its id.
    db->execute({"INSERT OR IGNORE INTO " + prefix + "PatternLabel(PatternID, LabelID) VALUES (?, ?)",
                 {num(id), num(labelId)}});
  } catch (const db::Error& e) {
    db::reportDbError(e);
    return 0;
  }
  return id;
}

void RemovePatternsFromLabelBank(std::int32_t labelId, const std::vector<std::int32_t>& patternIds) {
  try {
    auto [db, prefix] = userConn();
    // Just the link between pattern and label goes; the pattern's own row is left alone.
    for (std::int32_t id : patternIds)
      db->execute({"DELETE FROM " + prefix + "PatternLabel WHERE PatternID=? AND LabelID=?", {num(id), num(labelId)}});
  } catch (const db::Error& e) { db::reportDbError(e); }
}

bool DeleteLabelBank(std::int32_t labelId) {
  try {
    auto [db, prefix] = userConn();
    db->execute({"DELETE FROM " + prefix + "Labels WHERE LabelID=?", {num(labelId)}});
    // True means that the statement ran, even if no label had this id.
    return true;
  } catch (const db::Error& e) {
    db::reportDbError(e);
    return false;
  }
}

int EntryAfterBankDelete(int index, int count) {
  // count is the number of banks before the delete. With 5 banks, index 4 becomes 3, the new last
  // one, and index 1 stays 1 and lands on the following bank. The early return also keeps clamp
  // from getting an upper bound below 0.
  if (count <= 1) return 0;
  return std::clamp(index, 0, count - 2);
}

std::vector<std::int32_t> PatternsToAdd(const std::vector<std::int32_t>& listed,
                                        const std::vector<std::int32_t>& pasted) {
  // Paste order is kept, and an id is dropped if it is already listed or came earlier in the
  // paste. Listed {3, 5} and pasted {5, 7, 7, 2} give {7, 2}.
  std::vector<std::int32_t> out;
  for (std::int32_t id : pasted)
    if (std::find(listed.begin(), listed.end(), id) == listed.end() &&
        std::find(out.begin(), out.end(), id) == out.end())
      out.push_back(id);
  return out;
}

int StepSelection(int count, int selection, bool forward) {
  if (count <= 0) return -1;
  const int last = count - 1;
  // Without a valid selection, a forward step starts at the first entry and a backward step at the
  // last. Otherwise the ends wrap: with 4 entries, 3 goes forward to 0. An empty list gives -1.
  if (selection < 0 || selection > last) return forward ? 0 : last;
  if (forward) return selection == last ? 0 : selection + 1;
  return selection == 0 ? last : selection - 1;
}

std::vector<RhythmPattern> CollectBankPatterns(const std::vector<std::int32_t>& ids, std::int32_t bankId,
                                               const SongPatternLookup& songPatterns) {
  std::vector<RhythmPattern> out;
  for (std::int32_t id : ids) {
    // Positive ids are loaded from the database. Negative ones are resolved by the callback, and
    // only when no bank is given; inside a bank, an id of 0 or below brings up the error box and
    // is skipped.
    if (id > 0) {
      RhythmPattern p;
      if (p.LoadById(id)) out.push_back(std::move(p));
    } else if (bankId > 0) {
      ui::show(ui::MessageKind::Error, "Error", "Error!\nm_BankID>0 && PatID<0", ui::Buttons::Ok);
    } else if (id < 0 && songPatterns) {
      if (auto p = songPatterns(id)) out.push_back(std::move(*p));
    }
  }
  return out;
}

// ---- typed labels

std::optional<PatternLabelEdit> ParsePatternLabel(std::string_view t) {
  // Splits a typed label into an optional number and an optional name. "B12 (Soft)" loses its
  // first letter, gives number 12, skips the digits, blank and bracket, and ends with the name
  // "Soft" once the closing bracket is removed.
  if (t.empty()) return std::nullopt;
  std::string_view s = t;
  if (!std::isdigit(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);  // the texture letter
  PatternLabelEdit edit;
  std::size_t used = 0;
  const std::int64_t n = parseDecimal(s, &used);
  if (used && (n < 0 || n > kMaxPatternNumber)) return std::nullopt;
  // A missing number and a typed 0 both leave the number unset, so the stored one is kept.
  if (n != 0) edit.number = static_cast<std::int32_t>(n);
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c != ' ' && c != '_' && c != '(' && !std::isdigit(static_cast<unsigned char>(c))) break;
    ++i;
    if (c == '(') break;
  }
  std::string rest(s.substr(i));
  if (!rest.empty() && rest.back() == ')') rest.pop_back();
  // Brackets show that a name was meant even if it is empty: "12 ()" sets an empty name, while
  // "12" leaves the name alone.
  if (!rest.empty() || t.find_first_of("()") != std::string_view::npos) edit.name = CutName(rest);
  return edit;
}

std::optional<std::string> RenamePatternFromLabel(std::int32_t patternId, std::string_view typed) {
  const auto edit = ParsePatternLabel(typed);
  if (!edit) return std::nullopt;
  try {
    db::Database& db = stylesDb();
    db::Recordset rs(db, "SELECT PatternID FROM main.Patterns");
    rs.setFilter("PatternID=?", {num(patternId)});
    rs.open();
    // An UPDATE that matches no row raises no error, so the row is looked for first and its
    // absence returned as no result.
    if (rs.isEOF()) return std::nullopt;
    rs.close();
    // Number and name change together or not at all.
    Transaction tx(db);
    if (edit->number)
      db.execute({"UPDATE main.Patterns SET Number=? WHERE PatternID=?", {num(*edit->number), num(patternId)}});
    if (edit->name)
      db.execute({"UPDATE main.Patterns SET PName=? WHERE PatternID=?", {db::Value(*edit->name), num(patternId)}});
    tx.Commit();
  } catch (const db::Error& e) {
    db::reportDbError(e);
    return std::nullopt;
  }
  // The pattern is loaded again so that the label is built from the stored values, not from the
  // typed text.
  RhythmPattern p;
  p.LoadById(patternId);
  return p.GetCodeAndPatternName();
}

BankRenameResult RenameBankPattern(std::int32_t patternId, std::string_view typed) {
  BankRenameResult r;
  // The name is cleaned and cut before the tests below, since that can empty it or make it equal
  // to another name.
  const std::string name = CutName(CleanPatternName(std::string(typed)));
  if (name.empty()) {
    ui::show(ui::MessageKind::Warning, "Rename", "Please enter non-empty name for the pattern", ui::Buttons::Ok);
    r.outcome = BankRename::Empty;
    return r;
  }
  try {
    auto [db, prefix] = userConn();
    db::Recordset clash(*db, "SELECT PatternID FROM " + prefix + "LabeledPatterns");
    // The pattern itself is left out of the search, so entering its present name again is not a
    // clash.
    clash.setFilter("PatternID<>? AND PName=?", {num(patternId), db::Value(name)});
    clash.open();
    if (!clash.isEOF()) {
      ui::show(ui::MessageKind::Warning, "Rename", "Pattern '" + name + "' already exists.\nPlease choose another name",
               ui::Buttons::Ok);
      r.outcome = BankRename::Clash;
      r.name = name;
      return r;
    }
    clash.close();
    db::Recordset row(*db, "SELECT PatternID FROM " + prefix + "Patterns");
    row.setFilter("PatternID=?", {num(patternId)});
    row.open();
    // A pattern without a row in the user file returns the default result, with no message.
    if (row.isEOF()) return r;
    row.close();
    db->execute({"UPDATE " + prefix + "Patterns SET PName=? WHERE PatternID=?", {db::Value(name), num(patternId)}});
    r.outcome = BankRename::Renamed;
    r.name = name;
  } catch (const db::Error& e) {
    db::reportDbError(e);
    r.outcome = BankRename::Unchanged;
  }
  return r;
}

// ---- velocity edit

VelocityEdit ApplyVelocityEdit(std::string_view text, std::int32_t step) {
  // Steps of 10 are cut to 5 in both directions; other steps are used as given.
  if (step == 10) step = 5;
  if (step == -10) step = -5;
  const std::int64_t typed = parseDecimal(text);
  // held to 32 bits first, so adding the step cannot overflow
  const std::int64_t clampedTyped = std::clamp<std::int64_t>(typed, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max());
  const std::int64_t v = std::clamp<std::int64_t>(clampedTyped + step, kMinVelocityOffset, kMaxVelocityOffset);
  // The flag compares with the number as typed, so it is also true when the limits changed the
  // value and the step was 0.
  return {static_cast<std::int32_t>(v), v != typed};
}

// ---- broadcast

void BankListeners::Add(BankListener* listener) {
  std::lock_guard lock(mutex_);
  // A listener added twice is held once, so it gets one call and needs one Remove. The list does
  // not own its pointers: a listener must be removed before it is destroyed.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void BankListeners::Remove(BankListener* listener) {
  std::lock_guard lock(mutex_);
  std::erase(listeners_, listener);
}

void BankListeners::BroadcastToOthers(const BankListener* sender, int kind, std::int32_t bankId) const {
  // The list is copied under the lock and the calls are made outside it, so OnBroadcast may add or
  // remove listeners. One added during a broadcast is not in the copy and misses that call.
  std::vector<BankListener*> others;
  {
    std::lock_guard lock(mutex_);
    for (BankListener* l : listeners_)
      if (l != sender) others.push_back(l);
  }
  for (BankListener* l : others) {
    {
      // one that left while an earlier one was called is not called
      std::lock_guard lock(mutex_);
      if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
    }
    l->OnBroadcast(kind, bankId);
  }
}

BankListeners& BankListeners::Instance() {
  // Built on first use; the language makes this initialisation happen once even if several threads
  // arrive together.
  static BankListeners instance;
  return instance;
}

}  // namespace zk::accomp
