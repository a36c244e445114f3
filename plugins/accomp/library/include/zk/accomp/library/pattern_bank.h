#pragma once
// The engine behind the pattern bank bar, the pattern property bar and the library browser's
// label edits: label bank contents, pattern names typed into lists, the velocity edit, and the
// announcements that keep the bank bars of all instances in step.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/rhythm_pattern.h"

namespace zk::accomp {

// Bank ids of the bank combo.
inline constexpr std::int32_t kSongWorkBank = -1;
inline constexpr std::int32_t kSongUsedBank = 0;
inline constexpr std::int32_t kCreateBankId = -2;
// Longest name a new or renamed label bank takes: what the bank box reads when typed.
inline constexpr int kMaxBankNameLength = 20;

// The patterns of a label bank: the styles file's patterns carrying the label (in the styles
// order), then the user file's ones (by id). Membership rows naming a missing pattern are
// skipped. Database errors are reported; the list then holds what was read before.
std::vector<RhythmPattern> FillLabelBank(std::int32_t labelId);

// The label banks for the bank combo, by label text: (LabelID, Label). Errors are reported and
// the list keeps what was read.
std::vector<std::pair<std::int32_t, std::string>> ListLabelBanks();

// Adds the pattern to the label bank: a song pattern (negative id) is saved into the user file
// first (prompt asks for a free name). The pattern's id, 0 when nothing was added (cancelled,
// or a database error, which is reported). A membership already there is kept once.
std::int32_t AddPatternToLabelBank(std::int32_t labelId, RhythmPattern& pattern, const NamePrompt& prompt = {});
// Removes the patterns' memberships of the bank; errors are reported.
void RemovePatternsFromLabelBank(std::int32_t labelId, const std::vector<std::int32_t>& patternIds);
// Deletes the bank's label; false on a database error (reported).
bool DeleteLabelBank(std::int32_t labelId);
// The combo entry to select after the entry at index was removed from a combo that now has
// count entries, the last being "Create Bank...": the same index, but never that last one.
int EntryAfterBankDelete(int index, int count);
// The entries of a pasted block that the bank list lacks (by pattern id, each once).
std::vector<std::int32_t> PatternsToAdd(const std::vector<std::int32_t>& listed,
                                        const std::vector<std::int32_t>& pasted);

// Stepping through a combo of count entries from selection (-1 none): forward from the last and
// back from the first wrap; without a selection forward gives 0 and back the last. -1 when empty.
int StepSelection(int count, int selection, bool forward);

// A song pattern (negative id) by id, from the song list or the chart; nullopt when absent.
using SongPatternLookup = std::function<std::optional<RhythmPattern>(std::int32_t patternId)>;

// The patterns of a bank's selected ids, in order, as pick, copy and drag need them: library
// ids (styles and user file) loaded by id, song patterns through songPatterns (never in a label
// bank: shown as an error and skipped). Ids that do not load are left out.
std::vector<RhythmPattern> CollectBankPatterns(const std::vector<std::int32_t>& ids, std::int32_t bankId,
                                               const SongPatternLookup& songPatterns);

// A pattern label typed into the browser's list ("S07_(Samba)"): the number when one was typed
// and is not 0, the name when the label carries one. nullopt refuses the edit: an empty label, or
// a number above 99999.
struct PatternLabelEdit {
  std::optional<std::int32_t> number;
  std::optional<std::string> name;
};
inline constexpr std::int32_t kMaxPatternNumber = 99999;
std::optional<PatternLabelEdit> ParsePatternLabel(std::string_view typed);

// Applies a typed label to the styles file's pattern row; the label to show
// (GetCodeAndPatternName), or nullopt when nothing was changed (refused label, no such row, a
// database error, which is reported).
std::optional<std::string> RenamePatternFromLabel(std::int32_t patternId, std::string_view typed);

// A rename typed into a bank's list.
enum class BankRename { Renamed, Empty, Clash, Unchanged };
struct BankRenameResult {
  BankRename outcome = BankRename::Unchanged;
  std::string name;  // the stored name (Renamed) or the clashing one (Clash)
};
// Renames the user file's pattern: blanks and '-' become '_'; an empty result or a name another
// user pattern has is refused with its message (the caller restores the old label). Database
// errors are reported (Unchanged).
BankRenameResult RenameBankPattern(std::int32_t patternId, std::string_view typed);

// The velocity edit: the typed decimal number plus the arrow step (10 and -10 count as 5 and
// -5), held to -50..50. rewrite when the edit must show the value.
inline constexpr std::int32_t kMinVelocityOffset = -50;
inline constexpr std::int32_t kMaxVelocityOffset = 50;
struct VelocityEdit {
  std::int32_t value = 0;
  bool rewrite = false;
};
VelocityEdit ApplyVelocityEdit(std::string_view text, std::int32_t step);

// What a bank bar hears of other instances: 0 banks added or renamed, 1 bank deleted,
// 2 a pattern of the bank renamed, 3 patterns of the bank added or removed.
class BankListener {
 public:
  virtual void OnBroadcast(int kind, std::int32_t bankId) = 0;

 protected:
  ~BankListener() = default;
};

// The bank bars of all instances. A broadcast collects the other listeners under the lock and
// calls them after releasing it, so a listener may add, remove or broadcast in turn.
class BankListeners {
 public:
  void Add(BankListener* listener);
  void Remove(BankListener* listener);
  void BroadcastToOthers(const BankListener* sender, int kind, std::int32_t bankId) const;
  static BankListeners& Instance();

 private:
  mutable std::mutex mutex_;
  std::vector<BankListener*> listeners_;
};

}  // namespace zk::accomp
