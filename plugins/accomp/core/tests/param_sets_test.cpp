/*
 * Exercises parameter sets, preset lists, snapshots and their files, mostly by writing to a byte
 * stream or file and reading the result into a fresh object. Streams are also decoded or built by
 * hand here, so the byte layout is checked apart from the code that writes it. The fixture gives
 * each test its own folder, settings and preset store. A set created with that store applies a
 * preset when one of its name parameters is set, and many tests rest on that link.
 */
#include "zk/accomp/core/param_sets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "test_util.h"
#include "zk/files.h"
#include "zk/reg/registry.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TempDir;

// Text parameters that hold a preset name, for the lists 'USER', 'MSTR', 'KBRD' and 'CHRT' in that
// order.
constexpr std::int32_t kUser = 9, kMaster = 10, kKeyboard = 62, kChart = 69;

class TestSet final : public CParamSet {
 public:
  explicit TestSet(CParamPresetStore* store = nullptr) : CParamSet(CParamRegistry::Instance(), store) {}
  // Ids in the order they were reported, repeats included, so a test can also see that an ignored
  // write reported nothing.
  std::vector<std::int32_t> changed;

 protected:
  void OnParamChanged(std::int32_t id) override { changed.push_back(id); }
};

// Settings over a registry file of the test's own.
class TestSettings final : public SettingsStore {
 public:
  explicit TestSettings(const std::filesystem::path& file)
      : registry_(file), profile_("Zentrik\\Accomp Test", "1", &registry_) {}
  void BroadcastToInstances(std::int32_t value) override { broadcasts.push_back(value); }
  std::int32_t GetProfileInt(std::string_view section, std::string_view key, std::int32_t def) override {
    return profile_.getInt(section, key, def);
  }
  void WriteProfileInt(std::string_view section, std::string_view key, std::int32_t value) override {
    profile_.writeInt(section, key, value);
  }
  std::filesystem::path GetModuleFolder() override { return "/nonexistent"; }
  std::vector<std::int32_t> broadcasts;

 private:
  // Must stay above profile_, which is constructed with its address.
  reg::Registry registry_;
  reg::Profile profile_;
};

// One decoded record. Kind 2 fills value.text, and other kinds fill value.number.
struct Entry {
  std::int32_t tag;
  int kind;
  ParamValue value;
};

// The entries of a parameter stream.
std::vector<Entry> entries(Bytes bytes) {
  // The layout is a version and a count, then per entry a 4-byte tag, a kind byte and a 4-byte
  // number. For kind 2 that number is a length, and that many text bytes follow.
  ByteArrayStream s(bytes);
  std::int32_t version = 0, n = 0;
  s >> version >> n;
  std::vector<Entry> out;
  for (std::int32_t i = 0; i < n; ++i) {
    Entry e;
    std::uint8_t kind = 0;
    s >> e.tag;
    s.Read(&kind, 1);
    e.kind = kind;
    std::int32_t v = 0;
    s >> v;
    if (kind == 2) {
      if (v > 0) {
        std::string t(static_cast<std::size_t>(v), '\0');
        s.Read(t.data(), v);
        e.value.text = t;
      } else {
        e.value.text = "";
      }
    } else {
      e.value.number = v;
    }
    out.push_back(e);
  }
  EXPECT_FALSE(s.failed());
  // Nothing may be left over, which proves that the stored count matches the entries written.
  EXPECT_EQ(s.remaining(), 0u);
  return out;
}

// The mask selects rows by their storage bits, so the same set gives different streams for
// different masks.
Bytes written(const CParamSet& set, std::int32_t mask) {
  Bytes b;
  ByteArrayStream s(b);
  set.Write(s, mask);
  return b;
}

TEST(ParamSet, MasksSelectRowsByStorage) {
  TestSet set;
  // 6 is 2 + 4, the rows of both those storage kinds.
  const auto globals = entries(written(set, 6));
  EXPECT_EQ(globals.size(), 20u);
  for (const auto& e : globals) EXPECT_NE(e.kind, 2);

  // 257 is 256 + 1. Bit 1 alone gives 80 rows, as checked below, so bit 256 adds the other 4.
  const auto knobs = entries(written(set, 257));
  EXPECT_EQ(knobs.size(), 84u);
  int texts = 0;
  for (const auto& e : knobs) texts += e.kind == 2;
  EXPECT_EQ(texts, 4);
  EXPECT_EQ(entries(written(set, 1)).size(), 80u);
  EXPECT_EQ(entries(written(set, 8)).size(), 742u);
}

TEST(ParamSet, SetValueClampsButKeepsTheDefault) {
  TestSet set;
  // Values are clamped to the row's range, here 40 to 16, unless they equal the row's default. The
  // song number shows the exception: its range starts at 0, yet its default of -1 is kept, while
  // -7 becomes 0.
  set.SetValue(kParamOutputChannel, 40, true);
  EXPECT_EQ(set.GetValue(kParamOutputChannel), 16);
  set.SetValue(kParamSongNumber, 5, true);
  EXPECT_EQ(set.GetValue(kParamSongNumber), 5);
  set.ResetAll();
  EXPECT_EQ(set.GetValue(kParamSongNumber), -1);  // "no song" survives
  EXPECT_EQ(set.GetValue(kParamOutputChannel), 0);
  set.SetValue(kParamSongNumber, -7, true);
  EXPECT_EQ(set.GetValue(kParamSongNumber), 0);  // another value out of range is clamped
  EXPECT_EQ(set.GetValue(kParamOutputPort), 0);  // the port's default below its range stands
}

TEST(ParamSet, ChangesAreCountedAndUnknownIdsIgnored) {
  TestSet set;
  set.SetValue(kParamNormalStrumSpeed, 30, false);
  set.SetValue(kParamNormalStrumSpeed, 30, false);  // no change
  EXPECT_EQ(set.GetChangeCount(), 1);
  // The strum speed is a storage 1 row and does not count as persistent. The two rows set next, of
  // storage 2 and 4, do.
  EXPECT_EQ(set.GetPersistentChangeCount(), 0);
  set.SetValue(kParamKeyboardLowest, 40, false);  // storage 2
  set.SetValue(kParamAuditionOnClick, 1, false);  // storage 4
  EXPECT_EQ(set.GetChangeCount(), 3);
  EXPECT_EQ(set.GetPersistentChangeCount(), 2);
  // A state change counts and is reported just like a value change, so the strum speed appears
  // twice in the list below.
  set.SetState(kParamNormalStrumSpeed, 1);
  EXPECT_EQ(set.GetState(kParamNormalStrumSpeed), 1);
  EXPECT_EQ(set.GetChangeCount(), 4);
  EXPECT_EQ(set.changed, (std::vector<std::int32_t>{kParamNormalStrumSpeed, kParamKeyboardLowest, kParamAuditionOnClick,
                                                    kParamNormalStrumSpeed}));

  // The registry has none of these ids. Writes to them are dropped without a report and reads give
  // 0, so the count stays at 4.
  for (std::int32_t id : {-1, 0, 8, 967, 100000}) {
    set.SetValue(id, 1, true);
    set.SetState(id, 1);
    EXPECT_EQ(set.GetValue(id), 0);
  }
  EXPECT_EQ(set.GetChangeCount(), 4);
}

TEST(ParamSet, EmptyAndMissingTextsBothWriteLengthZeroAndReadBackAsNone) {
  for (std::optional<std::string_view> text :
       {std::optional<std::string_view>(""), std::optional<std::string_view>()}) {
    TestSet set;
    set.SetText(kUser, text, false);
    const auto bytes = written(set, 257);
    const auto e = entries(bytes);
    // The user preset name is the first row written under this mask, which lets the test look at
    // front() alone.
    ASSERT_EQ(e.front().tag, MakeTag("USER"));
    EXPECT_EQ(e.front().value.text, "");  // length 0 in the stream

    TestSet back;
    // Starting from another text shows that reading a zero length clears the value and does not
    // merely skip it.
    back.SetText(kUser, "old", false);
    Bytes copy = bytes;
    ByteArrayStream s(copy);
    EXPECT_TRUE(back.Read(s, 257));
    EXPECT_EQ(back.GetText(kUser), std::nullopt);
  }
}

class PresetTest : public ::testing::Test {
 protected:
  // The order matters: the settings file lies in this folder and the store uses the settings, so
  // each member needs the ones above it. Destruction runs the other way round.
  TempDir dir;
  TestSettings settings{dir.path() / "registry.reg"};
  AppPresetStore store{&settings};
};

TEST_F(PresetTest, StoreBuildsItsGroups) {
  ASSERT_EQ(store.Lists().size(), 4u);
  // The same counts as the rows written for masks 1 and 8.
  EXPECT_EQ(store.UserGroup().GetCount(), 80);
  EXPECT_EQ(store.MasterGroup().GetCount(), 742);
  // The full keyboard group has no preset list of its own; a snapshot uses it further down.
  EXPECT_EQ(store.FindList(MakeTag("FKBD")), nullptr);
  EXPECT_EQ(SettingsStore::Instance(), &settings);
}

TEST_F(PresetTest, SavingKeepsNamesSortedAndReplaces) {
  TestSet set(&store);
  auto& list = *store.FindList(MakeTag("KBRD"));
  set.SetValue(kParamKeyboardLowest, 30, false);
  list.SavePreset("C", set);
  list.SavePreset("A", set);
  set.SetValue(kParamKeyboardLowest, 40, false);
  list.SavePreset("B", set);
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"A", "B", "C"}));
  set.SetValue(kParamKeyboardLowest, 50, false);
  list.SavePreset("B", set);
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"A", "B", "C"}));
  // Position 0 of the keyboard group is the lowest key. The second save under "B" replaced 40 with
  // 50.
  EXPECT_EQ(list.FindPreset("B")->At(0).number, 50);
  // Replacing a preset counts like adding one: C, A, B and B again make 4, and each save
  // broadcasts the list's tag once.
  EXPECT_EQ(list.GetChangeCount(), 4);
  EXPECT_EQ(store.GetChangeCount(), 4);
  EXPECT_EQ(settings.broadcasts, std::vector<std::int32_t>(4, MakeTag("KBRD")));

  // 0 stands for a missing preset as well as for equal values, so it does not prove that the
  // preset exists. Otherwise the result is the set's value minus the stored one.
  EXPECT_EQ(list.DiffersFromPreset("nothing", set), 0);
  EXPECT_EQ(list.DiffersFromPreset("B", set), 0);
  EXPECT_EQ(list.DiffersFromPreset("A", set), 20);  // 50 against 30
  EXPECT_FALSE(list.DeletePreset("nothing"));
  EXPECT_TRUE(list.DeletePreset("A"));
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"B", "C"}));
}

TEST_F(PresetTest, ChoosingANameAppliesOrResetsTheGroup) {
  TestSet set(&store);
  auto& list = *store.FindList(MakeTag("KBRD"));
  set.SetValue(kParamKeyboardLowest, 21, false);
  set.SetValue(kParamKeyboardHighest, 108, false);
  list.SavePreset("88", set);
  // Back to the defaults, so that the values seen next can only come from the preset.
  set.ResetAll();
  EXPECT_EQ(set.GetValue(kParamKeyboardLowest), 36);

  set.SetText(kKeyboard, "88", true);
  EXPECT_EQ(set.GetValue(kParamKeyboardLowest), 21);
  EXPECT_EQ(set.GetValue(kParamKeyboardHighest), 108);
  // Having no name resets the group to its defaults, whereas the unknown name further down leaves
  // the values alone.
  set.SetText(kKeyboard, std::nullopt, true);
  EXPECT_EQ(set.GetValue(kParamKeyboardLowest), 36);
  set.SetText(kKeyboard, "unknown", true);  // no such preset: nothing applied
  EXPECT_EQ(set.GetValue(kParamKeyboardHighest), 96);
}

TEST_F(PresetTest, KnobFileAppliesEachNamedPresetAsItsNameIsRead) {
  TestSet source(&store);
  // One preset per group whose values differ from the defaults.
  source.SetValue(kParamAuditionArpeggioTime, 250, false);  // CHRT
  source.SetValue(kParamKeyboardLowest, 28, false);         // KBRD
  source.SetValue(kParamNormalStrumSpeed, 99, false);       // USER
  source.SetValue(kParamSynthBank, 7, false);               // MSTR
  // Each list stores only its own group's members, so the four presets together carry the four
  // values above.
  for (const auto& l : store.Lists()) l->SavePreset("Mine", source);
  TestSet plain(&store);
  for (std::int32_t id : {kUser, kMaster, kKeyboard, kChart}) source.SetText(id, "Mine", false);
  source.SetValue(kParamNormalStrumSpeed, 42, false);  // the stream's own value follows the 'USER' name

  // This mask leaves out rows of storage 2 and 8, so their values are absent from the stream; only
  // the preset names are in it.
  Bytes bytes = written(source, 257);
  TestSet back(&store);
  ByteArrayStream s(bytes);
  ASSERT_TRUE(back.Read(s, 257));
  EXPECT_EQ(back.GetValue(kParamAuditionArpeggioTime), 250);  // storage 2 and 8: only the presets bring them
  EXPECT_EQ(back.GetValue(kParamKeyboardLowest), 28);
  EXPECT_EQ(back.GetValue(kParamSynthBank), 7);
  // The name entry came first and applied the preset's 99, then the parameter's own entry set 42.
  // With the entries the other way round, the preset would win.
  EXPECT_EQ(back.GetValue(kParamNormalStrumSpeed), 42);
  EXPECT_EQ(back.GetText(kChart), "Mine");
  EXPECT_EQ(back.GetChangeCount() >= 84, true);
}

TEST_F(PresetTest, ShippedPresetsLoad) {
  ASSERT_TRUE(store.Load(std::filesystem::path(ZK_SOURCE_DIR) / "data/accomp/Presets.vqp"));
  EXPECT_EQ(store.FindList(MakeTag("KBRD"))->Names(),
            (std::vector<std::string>{"49 keys", "61 keys", "76 keys", "88 keys", "Default"}));
  for (const auto& l : store.Lists()) EXPECT_TRUE(l->FindPreset("Default")) << l->Group().GetTag();
  TestSet set(&store);
  // Applies 28 to 103 over the default range of 36 to 96.
  set.SetText(kKeyboard, "76 keys", true);
  EXPECT_EQ(set.GetValue(kParamKeyboardLowest), 28);
  EXPECT_EQ(set.GetValue(kParamKeyboardHighest), 103);
  // Still equal although the keyboard range has just changed, because the master group does not
  // contain those rows.
  EXPECT_EQ(store.FindList(MakeTag("MSTR"))->DiffersFromPreset("Default", set), 0);
}

TEST_F(PresetTest, UnknownListsAreSkippedWholeAndReadingAdds) {
  Bytes bytes;
  {
    ByteArrayStream s(bytes);
    // A list is its tag, a leading 1, the member count, a tag and kind byte per member, then the
    // preset count. Each preset has a name length, the name and one value per member. No total
    // size is stored, so even an unknown list must be parsed member by member to find where the
    // next one starts.
    s << std::int32_t{1} << MakeTag("ZZZZ");
    // A list of one integer member and one preset.
    s << std::int32_t{1} << std::int32_t{1} << MakeTag("KBDl");
    s.Write("\0", 1);
    s << std::int32_t{1} << std::int32_t{1};
    s.Write("x", 1);
    s << std::int32_t{5};
    // 'KBRD': a member unknown to the registry, one stored as text, and 'KBDr'.
    s << MakeTag("KBRD") << std::int32_t{1} << std::int32_t{3};
    // Values are matched to members by tag and not by position. The 9 stored for this unknown tag
    // has to be consumed and dropped, or the following values would shift.
    s << MakeTag("nope");
    s.Write("\0", 1);
    s << MakeTag("KBDl");
    s.Write("\2", 1);
    s << MakeTag("KBDr");
    s.Write("\0", 1);
    s << std::int32_t{2};
    // Given in reverse order, to show that reading sorts the names.
    for (const char* name : {"Z", "Y"}) {
      s << std::int32_t{1};
      s.Write(name, 1);
      s << std::int32_t{9} << std::int32_t{3};
      s.Write("abc", 3);
      s << std::int32_t{500};  // clamped to 127
    }
    // A zero in place of a tag ends the lists.
    s << std::int32_t{0};
  }
  ByteArrayStream in(bytes);
  ASSERT_TRUE(store.Read(in));
  auto& list = *store.FindList(MakeTag("KBRD"));
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"Y", "Z"}));
  const auto y = list.FindPreset("Y");
  // A member left without a usable stored value takes its default, 36 here.
  EXPECT_EQ(y->At(0).number, 36);  // the text stored for 'KBDl' was dropped
  EXPECT_EQ(y->At(1).number, 127);
  ByteArrayStream again(bytes);
  ASSERT_TRUE(store.Read(again));
  // Reading does not replace presets of the same name: two names read twice make four entries.
  EXPECT_EQ(list.Names().size(), 4u);
}

// Stored counts and lengths larger than the input end the read without allocating for them.
TEST_F(PresetTest, BrokenStreamsKeepWhatWasReadAndAllocateNothingMore) {
  TestSet set(&store);
  Bytes bytes;
  {
    ByteArrayStream s(bytes);
    // The count claims over two thousand million entries, but only two follow. Entries are applied
    // as they are read, so the first one takes effect before the failure.
    s << std::int32_t{1} << std::int32_t{0x7FFFFFFF};
    s << MakeTag("ARrt");
    s.Write("\0", 1);
    s << std::int32_t{77};
    s << MakeTag("USER");
    s.Write("\2", 1);
    s << std::int32_t{0x7FFFFFF0};  // a text far longer than the input
    s.Write("abc", 3);
  }
  ByteArrayStream s(bytes);
  EXPECT_FALSE(set.Read(s, 257));
  EXPECT_EQ(set.GetValue(kParamNormalStrumSpeed), 77);
  // The cut-off text is not stored, not even its three available bytes.
  EXPECT_EQ(set.GetText(kUser), std::nullopt);

  Bytes lists;
  {
    ByteArrayStream w(lists);
    // The stream ends right after the huge preset count, so no preset can be read and the list
    // stays empty.
    w << std::int32_t{1} << MakeTag("KBRD") << std::int32_t{1} << std::int32_t{0x7FFFFFFF};
  }
  ByteArrayStream r(lists);
  EXPECT_FALSE(store.Read(r));
  EXPECT_TRUE(store.FindList(MakeTag("KBRD"))->Names().empty());

  // Presets that store no member still take the whole group each: their count is bounded too.
  Bytes many;
  {
    ByteArrayStream w(many);
    w << std::int32_t{1} << MakeTag("MSTR") << std::int32_t{1} << std::int32_t{0} << std::int32_t{1000};
    // Each preset is only an empty name, 4 bytes long, but would expand to the group's 742 values:
    // 742,000 for the thousand.
    for (int i = 0; i < 1000; ++i) w << std::int32_t{0};
    w << std::int32_t{0};
  }
  ByteArrayStream mr(many);
  EXPECT_FALSE(store.Read(mr));
  EXPECT_TRUE(store.FindList(MakeTag("MSTR"))->Names().empty());

  // A kind that differs from the row's is read by the stored kind and dropped.
  Bytes mixed;
  {
    ByteArrayStream w(mixed);
    w << std::int32_t{1} << std::int32_t{2} << MakeTag("CWch");
    w.Write("\2", 1);
    w << std::int32_t{2};
    w.Write("hi", 2);
    w << MakeTag("CWpr");
    w.Write("\0", 1);
    w << std::int32_t{9};
  }
  ByteArrayStream m(mixed);
  // The first entry holds the text "hi" for a numeric row. Its kind byte says how much to consume,
  // so the second entry is still found at the right place and sets the port to 9.
  EXPECT_TRUE(set.Read(m, 1));
  EXPECT_EQ(set.GetValue(kParamOutputChannel), 0);
  EXPECT_EQ(set.GetValue(kParamOutputPort), 9);
}

// A list takes no new preset past 512 (replacing one still works); a file that holds more, from
// lists read together, is read and written back whole.
TEST_F(PresetTest, ListsStopAt512NewPresetsButReadMoreWhole) {
  TestSet set(&store);
  CParamPresetList& list = *store.FindList(MakeTag("CHRT"));
  auto name = [](const char* prefix, int i) {
    char b[16];
    // Zero padding makes the sorted order of the names match their numbers.
    std::snprintf(b, sizeof b, "%s%03d", prefix, i);
    return std::string(b);
  };
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(list.SavePreset(name("A", i), set)) << i;
  const std::int32_t changes = store.GetChangeCount();
  // The list is full with 512 names. The refused save returns false and leaves both the names and
  // the change count alone, whereas saving over "A007" succeeds because it adds no name.
  EXPECT_FALSE(list.SavePreset("B000", set));
  EXPECT_EQ(list.Names().size(), 512u);
  EXPECT_EQ(store.GetChangeCount(), changes);
  EXPECT_TRUE(list.SavePreset("A007", set));

  // Two files of 512 read into one store: 1024 kept, and written and read back the same.
  AppPresetStore other(&settings);
  CParamPresetList& second = *other.FindList(MakeTag("CHRT"));
  // Another prefix, so the two files share no name.
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(second.SavePreset(name("B", i), set));
  Bytes a, b;
  {
    ByteArrayStream w(a);
    store.Write(w);
  }
  {
    ByteArrayStream w(b);
    other.Write(w);
  }
  AppPresetStore both(&settings);
  ByteArrayStream ra(a), rb(b);
  ASSERT_TRUE(both.Read(ra));
  // The second read adds to the first. The limit of 512 applies to saving a new preset and not to
  // reading.
  ASSERT_TRUE(both.Read(rb));
  EXPECT_EQ(both.FindList(MakeTag("CHRT"))->Names().size(), 1024u);
  Bytes all;
  {
    ByteArrayStream w(all);
    both.Write(w);
  }
  AppPresetStore again(&settings);
  ByteArrayStream r(all);
  // Reads all 1024 from a single list, so the bound on stored counts must let through a large
  // count that the input really backs.
  ASSERT_TRUE(again.Read(r));
  EXPECT_EQ(again.FindList(MakeTag("CHRT"))->Names(), both.FindList(MakeTag("CHRT"))->Names());
}

TEST_F(PresetTest, SnapshotRefreshesOnlyOnRealChanges) {
  TestSet set(&store);
  CParamSnapshot snap(CParamGroup::FullKeyboard(), set);
  // The first refresh reports a change although nothing has been set since construction. Later
  // ones do so only after a member of the group changes.
  EXPECT_TRUE(snap.Refresh());
  EXPECT_FALSE(snap.Refresh());
  set.SetValue(kParamNormalStrumSpeed, 60, false);  // outside the group
  EXPECT_FALSE(snap.Refresh());
  set.SetValue(kParamSplitKey, -20, false);
  EXPECT_TRUE(snap.Refresh());
  // The split key is the eighth id of the full keyboard group, hence position 7.
  EXPECT_EQ(snap.Values().At(7).number, -20);
  set.SetValue(kParamSplitKey, -31, false);
  // Comparing does not take over the new value: the snapshot still holds -20, so the result is -31
  // - (-20) = -11.
  EXPECT_EQ(snap.Compare(), -31 + 20);
  // Writes the held values back into the set, undoing the change to -31.
  snap.Apply(set);
  EXPECT_EQ(set.GetValue(kParamSplitKey), -20);
}

// ---- files

std::filesystem::path golden(const char* name) { return std::filesystem::path(ZK_TEST_DATA_DIR) / name; }

void expectGolden(const std::filesystem::path& made, const char* name) {
  // With this variable set, the golden file is overwritten before the comparison, which then
  // compares the file with its own copy. Such a run updates the data and checks nothing.
  if (std::getenv("ZK_UPDATE_GOLDEN"))
    std::filesystem::copy_file(made, golden(name), std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(readFile(made), readFile(golden(name))) << name;
}

TEST_F(PresetTest, ParameterFileMatchesItsGoldenAndReadsBack) {
  TestSet set(&store);
  set.SetValue(kParamOutputChannel, 3, false);
  set.SetValue(kParamNormalStrumSpeed, 45, false);
  set.SetValue(16, -500, false);
  set.SetText(kUser, "My knobs", false);
  // An empty text is written as length 0 and comes back as no text. The object changes, but the
  // bytes written from it do not, which is why the streams can still be compared below.
  set.SetText(kChart, "", false);
  const auto path = dir.path() / "LastKnobs.vqk";
  ASSERT_TRUE(set.SaveParamFile(path, 257));
  expectGolden(path, "last_knobs.vqk");

  TestSet back(&store);
  ASSERT_TRUE(back.LoadParamFile(path, 257));
  EXPECT_EQ(back.GetValue(kParamOutputChannel), 3);
  EXPECT_EQ(back.GetValue(16), -500);
  EXPECT_EQ(back.GetText(kUser), "My knobs");
  EXPECT_EQ(back.GetText(kChart), std::nullopt);
  EXPECT_EQ(written(back, 257), written(set, 257));

  // A missing file or folder is reported by the return value, not by an exception.
  EXPECT_FALSE(back.LoadParamFile(dir.path() / "missing.vqk", 257));
  EXPECT_FALSE(set.SaveParamFile(dir.path() / "no" / "such" / "folder.vqk", 257));
}

// Saving a parameter or presets file shows the wait cursor while it writes, and always takes it
// away again; a file that cannot be created shows none.
TEST_F(PresetTest, SavingShowsTheWaitCursorWhileItWrites) {
  ui::RecordingMessageSink sink;
  // The sink must be in place before the first save, or that save's wait cursor would go
  // uncounted.
  ui::ScopedMessageSink scoped(sink);
  TestSet set(&store);
  ASSERT_TRUE(set.SaveParamFile(dir.path() / "Globals.vqk", 6));
  EXPECT_EQ(sink.busyCount(), 1);
  // The count is how often the cursor was shown in total; the depth is how many are still showing.
  // 0 means the save took its own away again.
  EXPECT_EQ(sink.busyDepth(), 0);
  ASSERT_TRUE(store.Save(dir.path() / "Presets.vqp"));
  EXPECT_EQ(sink.busyCount(), 2);
  EXPECT_EQ(sink.busyDepth(), 0);
  EXPECT_FALSE(set.SaveParamFile(dir.path() / "no" / "such" / "folder.vqk", 6));
  EXPECT_FALSE(store.Save(dir.path() / "no" / "such" / "Presets.vqp"));
  EXPECT_EQ(sink.busyCount(), 2);
  EXPECT_EQ(sink.busyDepth(), 0);
  ASSERT_TRUE(set.LoadParamFile(dir.path() / "Globals.vqk", 6));
  EXPECT_EQ(sink.busyCount(), 2);  // reading shows none
  // The failed saves showed no message either; their return value is the only sign.
  EXPECT_TRUE(sink.messages().empty());
}

TEST_F(PresetTest, PresetsFileMatchesItsGoldenAndReadsBack) {
  // This store begins without lists and gets just these two, in the order in which the golden file
  // holds them.
  CParamPresetStore two;
  two.AddList(CParamGroup::Chart());
  two.AddList(CParamGroup::Keyboard());
  TestSet set(&two);
  two.FindList(MakeTag("CHRT"))->SavePreset("Slow", set);
  set.SetValue(kParamKeyboardLowest, 21, false);
  set.SetValue(kParamKeyboardHighest, 108, false);
  two.FindList(MakeTag("KBRD"))->SavePreset("88 keys", set);
  // Set after "88 keys" was saved, so only "Right" carries the 2. Both presets share the range 21
  // to 108.
  set.SetValue(kParamUpStrumPosition, 2, false);
  two.FindList(MakeTag("KBRD"))->SavePreset("Right", set);
  const auto path = dir.path() / "Presets.vqp";
  ASSERT_TRUE(two.Save(path));
  expectGolden(path, "two_lists.vqp");

  // A file with two lists loads into a store that has four.
  ASSERT_TRUE(store.Load(path));
  EXPECT_EQ(store.FindList(MakeTag("KBRD"))->Names(), (std::vector<std::string>{"88 keys", "Right"}));
  // The strum position is the fourth id of the keyboard group, hence position 3.
  EXPECT_EQ(store.FindList(MakeTag("KBRD"))->FindPreset("Right")->At(3).number, 2);
}

TEST_F(PresetTest, FailedSaveKeepsTheOldFile) {
  const auto path = dir.path() / "Presets.vqp";
  { std::ofstream(path) << "old"; }
  // A target that is a folder cannot be replaced: the save fails and says so.
  std::filesystem::create_directory(dir.path() / "taken");
  EXPECT_FALSE(store.Save(dir.path() / "taken"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken"));
  EXPECT_EQ(store.Save(dir.path() / "missing" / "Presets.vqp"), false);
  EXPECT_EQ(readFile(path), (Bytes{'o', 'l', 'd'}));
  EXPECT_TRUE(store.Save(path));
  // More than the three bytes of "old", so the successful save did replace the content.
  EXPECT_GT(std::filesystem::file_size(path), 3u);
}

// Two threads read values and texts while this one sets values and saves presets that apply
// through the text parameters.
TEST_F(PresetTest, ReadersRaceWithWritesCleanly) {
  TestSet set(&store);
  auto& keyboard = *store.FindList(MakeTag("KBRD"));
  // These values must be in place before the readers start: each one lies inside the bounds they
  // check, and a missing preset name would be counted as wrong.
  set.SetValue(kParamKeyboardLowest, 20, false);
  set.SetValue(kParamNormalStrumSpeed, 0, false);
  set.SetText(kKeyboard, "A", false);
  keyboard.SavePreset("A", set);
  // Counted with "A" already saved. The loop adds only "B", so a reader may see this number or one
  // more.
  const std::size_t names = keyboard.Names().size();
  std::atomic<bool> stop{false};
  // Without the sanitizer too: every read sees one of the values written, never a torn one.
  std::atomic<int> wrong{0};
  auto reader = [&] {
    while (!stop.load()) {
      const std::int32_t lowest = set.GetValue(kParamKeyboardLowest), speed = set.GetValue(kParamNormalStrumSpeed);
      // The bounds follow from the writer's loop: 20 + i % 50 stays within 20 to 69, and i % 150
      // within 0 to 149.
      if (lowest < 20 || lowest > 69 || speed < 0 || speed > 149) ++wrong;
      const auto text = set.GetText(kKeyboard);
      if (!text || (*text != "A" && *text != "B")) ++wrong;
      (void)keyboard.DiffersFromPreset("A", set);
      const std::size_t n = keyboard.Names().size();
      if (n < names || n > names + 1) ++wrong;
    }
  };
  std::thread r1(reader), r2(reader);
  for (int i = 0; i < 300; ++i) {
    set.SetValue(kParamKeyboardLowest, 20 + i % 50, false);
    set.SetValue(kParamNormalStrumSpeed, i % 150, true);
    // Saved before the name is set, so the preset applied next holds the values just written.
    // Applying an older preset is also harmless to the check, since its values lie within the same
    // bounds.
    keyboard.SavePreset(i % 2 ? "A" : "B", set);
    set.SetText(kKeyboard, i % 2 ? "A" : "B", true);
  }
  stop = true;
  // Both readers must end before the final checks, since they use the set, the list and the
  // counters by reference.
  r1.join();
  r2.join();
  EXPECT_GT(set.GetChangeCount(), 300);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zk::accomp
