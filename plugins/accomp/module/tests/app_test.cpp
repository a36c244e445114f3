// The application object: folders, database paths and the template copy, help, the databases
// (good and bad files), presets, the live cores, the page provider and unloading.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "small_disk.h"
#include "test_util.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/module/app_help.h"
#include "zk/accomp/module/filter_base.h"
#include "zk/accomp/module/page_factory.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/db/db.h"
#include "zk/files.h"
#include "zk/frame/server.h"
#include "zk/ui/help.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::accomp;
namespace fs = std::filesystem;

namespace {

// The data folder of the build tree. Tests compare their results with it byte for byte, so they
// may spoil only their own copies.
const fs::path kShipped = fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite";

// Gives each test a temporary folder with its own copy of the library, its own registry file and a
// recorder for message boxes. Member order matters: the scoped sink goes before the recorder it
// points to, and the folder goes last, after the registry that keeps its file there.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    ASSERT_TRUE(fs::is_regular_file(kShipped / "StylesLite.db")) << "the data folder is built with the tests";
    lib = tmp.path() / "lib";
    fs::create_directories(lib);
    fs::copy(kShipped, lib / "SvlCWLite", fs::copy_options::recursive);
    registry = std::make_unique<reg::Registry>(tmp.path() / "registry.reg");
  }
  // Every call names the same folders and registry, so a second PluginApp in a test meets what the
  // first one left on disk.
  AppPaths paths() const {
    AppPaths p;
    p.libraryDir = lib;
    p.dataHome = tmp.path() / "data";
    p.registry = registry.get();
    return p;
  }
  fs::path userFolder() const { return tmp.path() / "data" / "zentrik" / "SvlCWLite"; }
  std::vector<std::string> texts() const { return messages.texts(); }

  test::TempDir tmp;
  fs::path lib;
  std::unique_ptr<reg::Registry> registry;
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

Bytes bytesOf(const fs::path& p) { return readFile(p); }

// Overwrites bytes in place. Opening for both reading and writing keeps the rest of the file,
// which plain output mode would truncate. With offset 4096 and length 4096, bytes 4096 to 8191
// change while the SQLite header in the first 100 bytes stays, so the file still looks like a
// database and the damage lies deeper.
void corrupt(const fs::path& p, std::size_t offset, std::size_t length) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  std::string junk(length, '\xA5');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// Works on a connection of its own and closes it before the application opens the file. The
// assertions need a void function and leave only this helper, not the calling test.
void dropTable(const fs::path& p, const char* table) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(p.c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(h, (std::string("DROP TABLE ") + table).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
}

}  // namespace

TEST_F(AppTest, FirstStartMakesTheFoldersAndCopiesTheTemplateOnce) {
  {
    // The inner scope ends this application before the second start, which also lets the test see
    // Current() go back to null.
    PluginApp app(paths());
    EXPECT_EQ(app.GetModuleFolder(), lib / "SvlCWLite");
    EXPECT_EQ(app.StylesDbPath(), lib / "SvlCWLite" / "StylesLite.db");
    EXPECT_EQ(app.UserDataFolder(), userFolder());
    EXPECT_EQ(app.UserBanksDbPath(), userFolder() / "UserBanks.db");
    // The user's banks begin as an exact copy of the template under another name.
    EXPECT_EQ(bytesOf(app.UserBanksDbPath()), bytesOf(lib / "SvlCWLite" / "UserBanksTemplate.db"));
    EXPECT_TRUE(fs::is_directory(app.ChordBanksFolder()));
    EXPECT_EQ(app.GetProfileKeyPath(), "Software\\Zentrik\\Strumvale Lite CW\\2");
    EXPECT_EQ(app.TempFolder(), privateTempDir() / "SvlCWLite");
    // Each drag or export has a file of its own.
    const fs::path one = PluginApp::MakeTempMidiFile(), two = PluginApp::MakeTempMidiFile();
    EXPECT_NE(one, two);
    EXPECT_EQ(one.parent_path(), privateTempDir());
    EXPECT_EQ(one.extension(), ".mid");
    // These files lie in the private temporary folder, outside the fixture's own, so the fixture
    // would not clear them away.
    fs::remove(one);
    fs::remove(two);
    EXPECT_EQ(app.GetHostProjectExtension(), "mfxp");
    EXPECT_EQ(PluginApp::Current(), &app);
    EXPECT_EQ(SettingsStore::Instance(), &app);
  }
  EXPECT_EQ(PluginApp::Current(), nullptr);
  // The user's banks are theirs: a second start keeps them.
  writeFileAtomic(userFolder() / "UserBanks.db", std::string_view("mine"));
  // Starting only settles paths and copies what is missing. The text "mine" is no SQLite database,
  // yet it raises no message here because nothing opens the file.
  PluginApp again(paths());
  EXPECT_EQ(readTextFile(userFolder() / "UserBanks.db"), "mine");
  EXPECT_TRUE(texts().empty());
}

TEST_F(AppTest, WithoutDataBesideTheLibraryTheUserFolderIsSeededAndUsed) {
  // Only the template goes; StylesLite.db still lies beside the library. One missing file is
  // enough to move the whole module folder, styles and help included, to the user folder.
  fs::remove(lib / "SvlCWLite" / "UserBanksTemplate.db");
  PluginApp app(paths());
  EXPECT_EQ(app.GetModuleFolder(), userFolder());
  EXPECT_TRUE(fs::is_regular_file(userFolder() / "StylesLite.db"));
  EXPECT_TRUE(fs::is_regular_file(userFolder() / "SVCWsl.html"));
  EXPECT_EQ(app.StylesDbPath(), userFolder() / "StylesLite.db");
}

// The user folder on a file system that fills up: the library is read from the installed folder
// with the reason told, nothing half-copied stays; once there is room, what an earlier copy left
// empty is copied again.
TEST_F(AppTest, AFullDiskLeavesNoHalfCopiedLibraryAndSaysWhy) {
  zk::testing::SmallDisk installed(4096), data(64);
  // Mounting may not be possible on the machine that runs the tests; that skips the test and does
  // not fail it.
  if (!installed.ok() || !data.ok()) GTEST_SKIP() << "cannot mount a small file system: " << installed.why();
  fs::copy(kShipped, installed.path() / "SvlCWLite", fs::copy_options::recursive);
  ASSERT_TRUE(installed.resize(4096, true));  // read-only: the user folder is seeded
  AppPaths p = paths();
  p.libraryDir = installed.path();
  p.dataHome = data.path();
  const fs::path user = data.path() / "zentrik" / "SvlCWLite";
  {
    // This application ends before the disk grows, so the second one below has to decide afresh
    // which folder to use.
    PluginApp app(p);
    EXPECT_EQ(app.GetModuleFolder(), installed.path() / "SvlCWLite");
    EXPECT_EQ(app.StylesDbPath(), installed.path() / "SvlCWLite" / "StylesLite.db");
    ASSERT_FALSE(texts().empty());
    EXPECT_NE(texts().front().find("No space left on device"), std::string::npos) << texts().front();
    // Whatever did fit must be whole: each file left is compared with its source, and UserBanks.db
    // with the template it was copied from. No files at all would pass too, but the folder itself
    // must exist, since the iterator throws on a missing one.
    for (const auto& e : fs::recursive_directory_iterator(user)) {
      if (!e.is_regular_file()) continue;
      const fs::path rel = fs::relative(e.path(), user);
      const fs::path source = rel == "UserBanks.db" ? fs::path("UserBanksTemplate.db") : rel;
      EXPECT_EQ(bytesOf(e.path()), bytesOf(kShipped / source)) << rel;
    }
  }
  // Room again, and files an earlier copy left empty.
  ASSERT_TRUE(data.resize(4096));
  fs::create_directories(user);
  // Zero-length files must count as missing on the next start. That differs from a short file with
  // content, such as the "mine" written in other tests, which is kept.
  for (const char* name : {"StylesLite.db", "UserBanks.db"}) {
    fs::remove(user / name);
    std::ofstream(user / name).close();
  }
  // Drops the disk-full message of the first start, so that the check at the end sees only what
  // the second start says.
  messages.clear();
  PluginApp app(p);
  EXPECT_EQ(app.GetModuleFolder(), user);
  EXPECT_EQ(bytesOf(user / "StylesLite.db"), bytesOf(kShipped / "StylesLite.db"));
  EXPECT_EQ(bytesOf(user / "UserBanks.db"), bytesOf(kShipped / "UserBanksTemplate.db"));
  EXPECT_TRUE(app.OpenDatabases({}));
  EXPECT_TRUE(texts().empty()) << texts().front();
}

// A user folder that already holds the library stays in use when a missing file cannot be copied
// again (a full disk): the user's banks stay in view and the reason is told.
TEST_F(AppTest, AFileThatCannotBeCopiedAgainKeepsTheUsersFolder) {
  zk::testing::SmallDisk installed(4096), data(4096);
  if (!installed.ok() || !data.ok()) GTEST_SKIP() << "cannot mount a small file system: " << installed.why();
  fs::copy(kShipped, installed.path() / "SvlCWLite", fs::copy_options::recursive);
  ASSERT_TRUE(installed.resize(4096, true));
  AppPaths p = paths();
  p.libraryDir = installed.path();
  p.dataHome = data.path();
  const fs::path user = data.path() / "zentrik" / "SvlCWLite";
  { PluginApp first(p); }
  writeFileAtomic(user / "UserBanks.db", std::string_view("mine"));
  // The missing help page is what makes the next start copy something, and so run into the full
  // disk.
  fs::remove(user / "SVCWsl.html");
  {  // fill the disk
    std::ofstream filler(data.path() / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    // Writes blocks of 65,536 bytes until one fails. Without the flush, the stream could hold data
    // in its buffer and report the lack of room later than it arises.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
  }
  // Shows that the first start was silent, so the single message counted below belongs to the
  // second.
  ASSERT_TRUE(texts().empty()) << texts().front();
  PluginApp app(p);
  EXPECT_EQ(app.GetModuleFolder(), user);
  EXPECT_EQ(app.StylesDbPath(), user / "StylesLite.db");
  EXPECT_EQ(app.UserBanksDbPath(), user / "UserBanks.db");
  EXPECT_EQ(readTextFile(user / "UserBanks.db"), "mine");
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_NE(texts().front().find("No space left on device"), std::string::npos) << texts().front();
  // The message names the folder that could not be completed, not only the system's reason.
  EXPECT_NE(texts().front().find(user.string()), std::string::npos) << texts().front();
}

TEST_F(AppTest, SettingsNameTheDatabasesAndFoldersOrNothingAreRefused) {
  const fs::path other = tmp.path() / "other.db";
  // One copy of the styles library serves for both settings. That is enough here, because starting
  // checks what kind of path is named and not which tables the file holds.
  fs::copy_file(lib / "SvlCWLite" / "StylesLite.db", other);
  // An absent value is not written at all and gives the default path without a message. A value
  // that names a folder gives the same default but with one message. The last field counts the
  // refusals of both settings together.
  struct Case {
    std::optional<std::string> styles, user;
    fs::path wantStyles, wantUser;
    std::size_t messages;
  } cases[] = {
      {other.string(), other.string(), other, other, 0},
      {tmp.path().string(), std::nullopt, lib / "SvlCWLite" / "StylesLite.db", userFolder() / "UserBanks.db", 1},
      {std::string(), tmp.path().string(), lib / "SvlCWLite" / "StylesLite.db", userFolder() / "UserBanks.db", 2},
  };
  for (const Case& c : cases) {
    // The registry outlives each case, so both places are emptied first; otherwise a path from the
    // case before would still apply where this one sets none. The styles path is a machine
    // setting, the user's banks a setting of the user.
    registry->deleteTree(reg::Root::LocalMachine, kInstallKey);
    registry->deleteTree(reg::Root::CurrentUser, "Software\\Zentrik");
    if (c.styles) registry->setString(reg::Root::LocalMachine, kInstallKey, "StylesDB", *c.styles);
    if (c.user)
      registry->setString(reg::Root::CurrentUser, "Software\\Zentrik\\Strumvale Lite CW\\2\\General", "UserBanksDB",
                          *c.user);
    messages.clear();
    PluginApp app(paths());
    EXPECT_EQ(app.StylesDbPath(), c.wantStyles) << c.styles.value_or("(none)");
    EXPECT_EQ(app.UserBanksDbPath(), c.wantUser) << c.user.value_or("(none)");
    EXPECT_EQ(texts().size(), c.messages) << c.styles.value_or("(none)");
  }
}

TEST_F(AppTest, HelpOpensTheContentsOrAnAnchor) {
  PluginApp app(paths());
  ui::RecordingHelpSink help;
  ui::ScopedHelpSink scopedHelp(help);
  EXPECT_TRUE(fs::is_regular_file(app.HelpFilePath()));
  EXPECT_EQ(app.HelpFilePath(), lib / "SvlCWLite" / "SVCWsl.html");
  // An anchor is "ctx" and the data in hexadecimal. 0x10000 and 0x10013 get theirs, while 0x10014,
  // one further, and the small number 5 open the contents without an anchor. HELP_QUIT sends no
  // request at all.
  struct Case {
    std::uint32_t data, command;
    bool opened;
    std::string anchor;
  } cases[] = {{5, HELP_CONTEXT, true, ""},
               {0x10005, HELP_CONTEXT, true, "ctx10005"},
               {0x10000, HELP_CONTEXT, true, "ctx10000"},
               {0x10013, HELP_CONTEXT, true, "ctx10013"},
               {0x10014, HELP_CONTEXT, true, ""},
               {0, HELP_FINDER, true, ""},
               {0, HELP_QUIT, false, ""}};
  const std::string doc = readTextFile(app.HelpFilePath());
  for (const Case& c : cases) {
    help.clear();
    OpenAppHelp(app, c.data, c.command);
    auto r = help.requests();
    // An assertion that stops the test, because the lines below read the first request.
    ASSERT_EQ(r.size(), c.opened ? 1u : 0u) << std::hex << c.data;
    if (!c.opened) continue;
    EXPECT_EQ(r[0].file, app.HelpFilePath());
    EXPECT_EQ(r[0].anchor, c.anchor) << std::hex << c.data;
    // Looks the anchor up in the shipped page as well, so renaming an id there fails this test
    // even when the code is unchanged.
    if (!c.anchor.empty()) EXPECT_NE(doc.find("id=\"" + c.anchor + "\""), std::string::npos) << c.anchor;
  }
}

TEST_F(AppTest, DatabasesOpenWithTheUserLabelsAttachedAndCloseAgain) {
  PluginApp app(paths());
  EXPECT_FALSE(app.DatabasesOpen());
  ASSERT_TRUE(app.OpenDatabases()) << (texts().empty() ? "" : texts()[0]);
  // Opening again while open succeeds and is no error.
  EXPECT_TRUE(app.OpenDatabases());
  db::Database* styles = app.StylesDatabase();
  db::Database* user = app.UserBanksDatabase();
  ASSERT_TRUE(styles && user);
  // The label check below depends on this: with one shared connection it would prove nothing about
  // the user's file being attached to the styles connection.
  EXPECT_NE(styles, user);
  // A label written on the user connection is seen through the styles connection.
  user->execute(db::Sql("INSERT INTO Labels(LabelID, Label) VALUES (?, ?)", {std::int64_t{77}, std::string("Mine")}));
  db::Recordset rs(*styles, "SELECT Label FROM Labels WHERE LabelID = 77");
  rs.open();
  ASSERT_FALSE(rs.isEOF());
  EXPECT_EQ(rs.getText("Label"), "Mine");
  // The rhythm patterns load from the same connections.
  EXPECT_EQ(::zk::accomp::StylesDatabase(), styles);
  RhythmPattern folk;
  ASSERT_TRUE(folk.LoadById(1));
  EXPECT_EQ(folk.GetCodeName(), "S01_Folk Strum");
  app.CloseDatabases();
  EXPECT_FALSE(app.DatabasesOpen());
  EXPECT_EQ(app.StylesDatabase(), nullptr);
  EXPECT_EQ(::zk::accomp::StylesDatabase(), nullptr);
  EXPECT_FALSE(folk.LoadById(1));  // reported: no library open
  // The one message comes from the failed load after closing; opening, reading and closing were
  // silent.
  EXPECT_EQ(texts().size(), 1u);
}

TEST_F(AppTest, BadDatabaseFilesFailTheOpeningByNameAndStayUntouched) {
  // The flag picks which of the two files is spoiled, and the last field is a part of the warning
  // that only this kind of damage should give.
  struct Case {
    const char* name;
    bool styles;
    std::function<void(const fs::path&)> spoil;
    const char* says;
  } cases[] = {
      {"not SQLite", true,
       [](const fs::path& p) { writeFileAtomic(p, std::string_view("just some text, no database")); },
       "not a database"},
      {"damaged", true, [](const fs::path& p) { corrupt(p, 4096, 4096); }, "damaged"},
      {"no table", true, [](const fs::path& p) { dropTable(p, "Feels"); }, "lacks the table \"Feels\""},
      {"user no table", false, [](const fs::path& p) { dropTable(p, "PatternLabel"); },
       "lacks the table \"PatternLabel\""},
      {"user damaged", false, [](const fs::path& p) { corrupt(p, 4096, 4096); }, "damaged"},
      {"user missing", false, [](const fs::path& p) { fs::remove(p); }, "cannot be opened"},
  };
  for (const Case& c : cases) {
    PluginApp app(paths());
    const fs::path file = c.styles ? app.StylesDbPath() : app.UserBanksDbPath();
    // All cases share the fixture's folder, so the good bytes are kept and written back at the end
    // of each round.
    const Bytes good = bytesOf(file);
    // Spoiled only after the application has started. Done earlier, the removed user file would be
    // copied again from the template and the opening would succeed.
    c.spoil(file);
    const bool exists = fs::exists(file);
    const Bytes bad = exists ? bytesOf(file) : Bytes{};
    messages.clear();
    EXPECT_FALSE(app.OpenDatabases()) << c.name;
    EXPECT_FALSE(app.DatabasesOpen()) << c.name;
    // One bad file gives one warning, whichever of the two it is. The assertion also guards the
    // access to the first message.
    ASSERT_EQ(messages.messages().size(), 1u) << c.name;
    const ui::Message m = messages.messages()[0];
    EXPECT_EQ(m.kind, ui::MessageKind::Warning);
    EXPECT_EQ(m.title, "Strumvale 2 Lite");
    EXPECT_NE(m.text.find(file.string()), std::string::npos) << m.text;
    EXPECT_NE(m.text.find(c.says), std::string::npos) << m.text;
    // A failed opening must not repair, truncate or otherwise write the file; for the removed file
    // there is nothing to compare.
    if (exists) EXPECT_EQ(bytesOf(file), bad) << c.name;
    // Mended, the next call opens them.
    writeFileAtomic(file, good);
    EXPECT_TRUE(app.OpenDatabases()) << c.name;
  }
}

TEST_F(AppTest, PresetsAreRewrittenOnlyAfterAChange) {
  PluginApp app(paths());
  const fs::path file = app.GetModuleFolder() / "Presets.vqp";
  const fs::path backup = app.GetModuleFolder() / "Presets.bak";
  const Bytes shipped = bytesOf(file);
  ASSERT_FALSE(shipped.empty());
  EXPECT_TRUE(app.SavePresetsIfChanged());
  EXPECT_FALSE(fs::exists(backup));
  // Same bytes and same file: nothing was written.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_TRUE(app.SavePresetsIfChanged());
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // An atomic rewrite would put a new file with a new inode in place even if the bytes were equal,
  // so comparing content alone would miss it.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A parameter set that ignores change notices. The same values are saved under each name below,
  // so a new name alone must count as a change.
  class Values : public CParamSet {
   public:
    using CParamSet::CParamSet;
    void OnParamChanged(std::int32_t) override {}
  } set(CParamRegistry::Instance(), &app.Presets());
  CParamPresetList& list = *app.Presets().Lists().front();
  ASSERT_TRUE(list.SavePreset("Mine", set));
  EXPECT_TRUE(app.SavePresetsIfChanged());
  // The backup holds the file as it was before the rewrite, here the shipped one.
  EXPECT_EQ(bytesOf(backup), shipped);
  const Bytes withMine = bytesOf(file);
  EXPECT_NE(withMine, shipped);

  // A failed write is not remembered as done; the next call writes. An old backup stays.
  ASSERT_TRUE(list.SavePreset("Yours", set));
  fs::remove(file);
  // A folder in the file's place makes the write fail for every user, including one whom file
  // permissions would not stop.
  fs::create_directory(file);
  EXPECT_FALSE(app.SavePresetsIfChanged());
  fs::remove(file);
  // No preset changed since the failure, so this writes only because the earlier change is still
  // pending.
  EXPECT_TRUE(app.SavePresetsIfChanged());
  EXPECT_TRUE(fs::is_regular_file(file));
  // With the presets file gone there was nothing new to back up, and the shipped copy must survive
  // that.
  EXPECT_EQ(bytesOf(backup), shipped);
  // A second application reads the list back from disk, which shows that the names reached the
  // file and not only memory.
  PluginApp reread(paths());
  EXPECT_EQ(reread.Presets().Lists().front()->Names(), list.Names());

  // Each rewrite refreshes the backup with the file it replaces.
  const Bytes withYours = bytesOf(file);
  ASSERT_TRUE(list.SavePreset("Theirs", set));
  EXPECT_TRUE(app.SavePresetsIfChanged());
  // The backup trails the file by one rewrite: the file now includes "Theirs", the backup ends
  // with "Yours".
  EXPECT_EQ(bytesOf(backup), withYours);
}

TEST_F(AppTest, BroadcastReachesEveryLiveCoreInOrder) {
  PluginApp app(paths());
  struct Core : CoreInstance {
    std::vector<std::int32_t>* log;
    std::int32_t id;
    // Packs core and value into one number: value 7 at core 2 gives 2 * 1000 + 7 = 2007. The
    // shared log thus shows the order across cores too.
    void NotifyParamsChanged(std::int32_t v) override { log->push_back(id * 1000 + v); }
  };
  std::vector<std::int32_t> log;
  Core a, b;
  a.log = b.log = &log;
  a.id = 1;
  b.id = 2;
  app.Cores().Add(&a);
  app.Cores().Add(&b);
  app.BroadcastToInstances(7);
  app.Cores().Remove(&a);
  // Removing a core that is no longer listed changes nothing, and the other core keeps receiving.
  app.Cores().Remove(&a);
  app.BroadcastToInstances(8);
  // The list holds plain pointers to these locals, which are destroyed before the application, so
  // each core has to be taken out first.
  app.Cores().Remove(&b);
  EXPECT_EQ(log, (std::vector<std::int32_t>{1007, 2007, 2008}));
}

TEST_F(AppTest, PageProviderNamesTheFivePagesAndFactoriesComeLater) {
  ParameterPageProvider pages;
  ASSERT_EQ(pages.GetPageCount(), 5);
  const std::pair<std::string, std::int32_t> want[] = {
      {"Main", 171}, {"Rhythm Library", 407}, {"Arpeggiation/Voices", 179}, {"Velocity", 180}, {"Chart settings", 182}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pages.GetPageName(i), want[i].first);
    EXPECT_EQ(pages.GetPageDialogId(i), want[i].second);
  }
  // Names and dialog ids need no factory, but making a page does: without one the answer is null.
  EXPECT_EQ(CreateParameterPage(171, nullptr), nullptr);
}

namespace {
// The least a filter can be. Only its existence and its reference count matter here; it is never
// connected and has no core.
class IdleFilter final : public CMfxFilterBase {
 public:
  IdleFilter() : CMfxFilterBase(com::CLSID{}, com::CLSID{}, nullptr) {}
  com::HRESULT ProcessEvents(std::int32_t, std::int32_t, mfx::IHostEventQueue*, mfx::IHostEventQueue*) override {
    return com::S_OK;
  }
  com::HRESULT Load(com::IStream*) override { return com::S_OK; }
  com::HRESULT Save(com::IStream*, com::BOOL) override { return com::S_OK; }
  com::HRESULT GetSizeMax(std::uint64_t*) override { return com::E_NOTIMPL; }
  void SyncTrackParams() override {}
};
}  // namespace

TEST_F(AppTest, UnloadingWaitsForLiveFiltersAndThenClosesTheDatabases) {
  PluginApp app(paths());
  ASSERT_TRUE(app.OpenDatabases());
  frame::PluginDescriptor d{};
  d.mayUnload = &PluginApp::MayUnloadModule;
  // The filter begins with one reference, which the Release below gives back; it is not deleted
  // directly.
  auto* filter = new IdleFilter;
  // A filter that merely exists, without a connection, already keeps the module loaded, and a
  // refused request leaves the databases open.
  EXPECT_EQ(frame::canUnloadNow(d), com::S_FALSE);
  EXPECT_TRUE(app.DatabasesOpen());
  filter->Release();
  // The question has an effect: when the answer is yes, the databases are closed as part of it.
  EXPECT_EQ(frame::canUnloadNow(d), com::S_OK);
  EXPECT_FALSE(app.DatabasesOpen());
}
