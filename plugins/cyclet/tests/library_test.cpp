// The pattern library on the page, offscreen, over a temporary library: the style tree, the
// pattern list and the event view, with a fake host provider.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <chrono>
#include <iterator>
#include <fstream>
#include <set>
#include <tuple>

#include "cyclet_fixture.h"
#include "fake_host_provider.h"
#include "zk/cyclet/app.h"
#include "zk/cyclet/library.h"
#include "zk/cyclet/page_view.h"
#include "zk/shared/midi_track.h"
#include "zk/ui/messages.h"
#include "zk/mfxhost/smf.h"
#include "render_support.h"

using namespace zk;
using namespace zk::cyclet;
using namespace zk::cyclet::test;
namespace fs = std::filesystem;
using shared::fakehost::g_fakeProvider;

namespace {

// Gives each test a small library on disk, a filter with that library as its root and a page over
// the filter. Messages go to a sink that records them and gives queued answers. The sink is
// declared before the object that installs it, so it is destroyed after it.
class LibraryTest : public CycletTest {
 protected:
  void SetUp() override {
    CycletTest::SetUp();
    root_ = dir_ / "lib" / "Loops";
    // Rock/Fast and RockFast differ only by the separator, so code that compares paths without
    // regard to it picks the wrong one.
    for (const char* d : {"Rock/Basic", "Rock/Fast", "RockFast", "Funk"}) fs::create_directories(root_ / d);
  }
  void TearDown() override {
    // The page's source holds a plain pointer to the filter, so the page has to go first.
    view_.reset();
    filter_.reset();
    g_fakeProvider = nullptr;
    CycletTest::TearDown();
  }
  // A filter with the library as its root and a page over it.
  CycletPageView& page(const std::string& style = "") {
    filter_ = connected(maps(480));
    filter_->setRootFolder(root_.string());
    filter_->setStyleFolder(style);
    view_ = std::make_unique<CycletPageView>();
    // The page gets a new counted reference on each request and holds none in between, so it does
    // not keep the filter alive.
    view_->bindSource([f = filter_.get()] { return counted(f); });
    filter_->pageLink()->view = view_.get();
    view_->refreshFromFilter();
    view_->show();
    return *view_;
  }
  // Saves the pattern in memory first and then writes the file in one go. At 240 per quarter the
  // default of 960 ticks is one 4/4 bar. A failed save ends only this helper, and the calling test
  // goes on.
  void writePattern(const fs::path& path, std::initializer_list<shared::TrackEvent> events, int length = 960) {
    PatternPtr p = makePattern(length, events);
    shared::MemoryFile file;
    shared::CUniFile stream(&file);
    ASSERT_EQ(p->SaveToStreamDefaults(stream), shared::kSmfOk);
    writeFileAtomic(path, file.take());
  }
  // Looks for an exact match in the name column, where names stand without ".mid", and returns
  // null when there is none. Looked up items should not be kept, because the list may be filled
  // again.
  QTreeWidgetItem* listItem(const QString& text) {
    for (int i = 0; i < view_->list()->topLevelItemCount(); ++i)
      if (view_->list()->topLevelItem(i)->text(0) == text) return view_->list()->topLevelItem(i);
    return nullptr;
  }
  QStringList listTexts() {
    QStringList t;
    for (int i = 0; i < view_->list()->topLevelItemCount(); ++i) t << view_->list()->topLevelItem(i)->text(0);
    return t;
  }
  // Takes the stored form with backslashes, beginning with the top item's name, as in Loops\Rock.
  // Making the item current runs the same code as a click.
  void selectStyle(const std::string& stored) {
    QTreeWidgetItem* item = view_->tree()->FindStyleItem(view_->tree()->topItem(), stored);
    ASSERT_NE(item, nullptr) << stored;
    view_->tree()->setCurrentItem(item);
  }

  fs::path root_;
  com::ComPtr<CCyclet> filter_;
  std::unique_ptr<CycletPageView> view_;
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

// ---- style tree -------------------------------------------------------------------------------

TEST_F(LibraryTest, StoredStyleFoldersSelectTheirItemsIgnoringCase) {
  std::ofstream(root_ / "Own.mid") << "x";
  struct Case {
    std::string stored;
    QString selected;
    std::string after;
  } cases[] = {
      {"Loops\\Rock\\Fast", "Fast", "Loops\\Rock\\Fast"},
      {"loops\\ROCK\\fast", "Fast", "Loops\\Rock\\Fast"},
      {"Loops\\RockFast", "RockFast", "Loops\\RockFast"},
      {"Loops\\Rock\\Missing", "Loops", "Loops\\"},
      {"Loops\\", "Loops", "Loops\\"},
  };
  for (const Case& c : cases) {
    CycletPageView& v = page(c.stored);
    ASSERT_NE(v.tree()->currentItem(), nullptr) << c.stored;
    EXPECT_EQ(v.tree()->currentItem()->text(0), c.selected) << c.stored;
    EXPECT_EQ(filter_->styleFolder(), c.after) << c.stored;
    // The top item stands for the root folder itself, so it has to list the pattern files lying
    // directly in it.
    if (c.selected == "Loops") {
      EXPECT_TRUE(v.tree()->topItem()->isExpanded());
      EXPECT_EQ(listTexts(), QStringList{"Own"});  // the root's own files
      EXPECT_EQ(v.currentListFolder().toStdString(), root_.string());
    }
  }
}

// The name editor opens on an item with a proposed name. Escape only gives up typing a different
// one; the style is still created with the proposal.
TEST_F(LibraryTest, AddingAStyleAndLeavingWithEscapeStillCreatesIt) {
  CycletPageView& v = page("Loops\\Rock");
  v.tree()->setFocus();
  // The editor appears as a child of the tree, which is how it is found below after the event loop
  // has run.
  v.tree()->AddStyle();
  QApplication::processEvents();
  auto* editor = v.tree()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(fs::is_directory(root_ / "Rock" / "New Style"));
  EXPECT_EQ(v.tree()->currentItem()->text(0), "New Style");
  // The flag must be cleared on this way out too, or the page would still take itself to be in the
  // middle of adding.
  EXPECT_FALSE(v.adding);
}

TEST_F(LibraryTest, RenamesRefuseExistingFoldersAndBadNamesAndFollowTheFolder) {
  CycletPageView& v = page("Loops\\Rock\\Basic");
  QTreeWidgetItem* basic = v.tree()->currentItem();
  // Fast exists beside Basic, so the rename is refused and the item shows its old text again.
  EXPECT_FALSE(v.OnStyleLabelEdited(basic, "Fast", false));
  EXPECT_EQ(messages.texts().back(), "File exists");
  EXPECT_EQ(basic->text(0), "Basic");
  // An empty name, the dot names and names with either separator would mean another folder than a
  // direct child. The messages are cleared each time, so the count of one belongs to that name.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"}) {
    messages.clear();
    EXPECT_FALSE(v.OnStyleLabelEdited(basic, QString::fromLatin1(bad), false)) << bad;
    ASSERT_EQ(messages.texts().size(), 1u) << bad;
    EXPECT_EQ(messages.texts()[0], kBadNameText);
  }
  EXPECT_TRUE(fs::is_directory(root_ / "Rock" / "Basic"));
  // A good name moves the folder; the filter's style folder and the list go with it.
  EXPECT_TRUE(v.OnStyleLabelEdited(basic, "Straight", false));
  EXPECT_TRUE(fs::is_directory(root_ / "Rock" / "Straight"));
  EXPECT_EQ(filter_->styleFolder(), "Loops\\Rock\\Straight");
  EXPECT_EQ(v.currentListFolder().toStdString(), (root_ / "Rock" / "Straight").string());
  // The pattern's second name is the name of its style, so it has to follow the rename too.
  EXPECT_EQ(filter_->pattern()->secondName, "Straight");
}

// Both ways ask first, with different texts, and only Shift removes the folder for good. Each
// answer is queued before its key press because the question comes up inside it.
TEST_F(LibraryTest, DeleteTrashesAndShiftDeleteRemovesForGood) {
  CycletPageView& v = page("Loops\\Funk");
  messages.queueAnswer(ui::Answer::Yes);
  QTest::keyClick(v.tree(), Qt::Key_Delete);
  EXPECT_FALSE(fs::exists(root_ / "Funk"));
  // The trash lies below the data home, which the fixture points into the test's folder, so the
  // desktop's own trash is not touched.
  EXPECT_TRUE(fs::exists(dir_ / "data" / "Trash" / "files" / "Funk"));
  EXPECT_EQ(messages.texts().at(0), "Move the folder \"Funk\" and all its contents to the trash?");
  selectStyle("Loops\\RockFast");
  messages.queueAnswer(ui::Answer::Yes);
  QTest::keyClick(v.tree(), Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_FALSE(fs::exists(root_ / "RockFast"));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "Trash" / "files" / "RockFast"));
  EXPECT_EQ(messages.texts().at(1), "Delete the folder \"RockFast\" and all its contents for good?");
  // Answered No: nothing goes.
  selectStyle("Loops\\Rock");
  messages.queueAnswer(ui::Answer::No);
  QTest::keyClick(v.tree(), Qt::Key_Delete);
  EXPECT_TRUE(fs::is_directory(root_ / "Rock"));
}

TEST_F(LibraryTest, TheMenuOffersDemoSongsInfoAndTheLocalRoot) {
  shared::fakehost::FakeHostProvider host;
  g_fakeProvider = &host;
  const fs::path rock = root_ / "Rock";
  // The extension is matched without regard to case, so all three files count as songs.
  for (const char* n : {"b.wrk", "C.WRK", "a.Wrk"}) std::ofstream(rock / n) << "x";
  CycletPageView& v = page("Loops\\Rock");
  {
    // The caller owns the menu that is built. It is built anew for each look, since its entries
    // depend on the files on disk and on the host's song at that moment.
    std::unique_ptr<QMenu> m(v.tree()->BuildMenu(nullptr, nullptr));
    QAction* songs = nullptr;
    for (QAction* a : m->actions()) {
      if (a->text() == "Demo &songs") songs = a;
      if (a->text() == "&View Info...") EXPECT_FALSE(a->isEnabled());
      if (a->text() == "Root &Folder") EXPECT_FALSE(a->menu()->actions().front()->isEnabled());  // no song path
    }
    ASSERT_NE(songs, nullptr);
    QStringList titles;
    for (QAction* a : songs->menu()->actions()) titles << a->text();
    // Names are sorted with capitals first, so C stands before a and b.
    EXPECT_EQ(titles, (QStringList{"C", "a", "b"}));
  }
  // Eleven: the first ten by name; the host's current song greyed; an information text.
  for (int i = 0; i < 8; ++i) std::ofstream(rock / ("d" + std::to_string(i) + ".wrk")) << "x";
  std::ofstream(rock / "Rock.txt") << "info";
  mfx::HostTrackInfo track;
  track.channel = 0;
  // Naming b.wrk as the host's open song has two effects: that song is greyed in the list, and the
  // local root entry, which needs a song path, becomes available.
  track.documentPath = (rock / "b.wrk").string();
  host.tracks[filter_.get()] = track;
  // Reads the track at once, so that the next menu sees the song without waiting for the host
  // poll.
  filter_->trackInfo().FindTrack(filter_.get(), false);
  std::unique_ptr<QMenu> m(v.tree()->BuildMenu(nullptr, nullptr));
  for (QAction* a : m->actions()) {
    if (a->text() == "&View Info...") EXPECT_TRUE(a->isEnabled());
    if (a->text() == "Root &Folder") EXPECT_TRUE(a->menu()->actions().front()->isEnabled());
    if (a->text() != "Demo &songs") continue;
    QStringList titles;
    for (QAction* s : a->menu()->actions()) {
      titles << s->text();
      EXPECT_EQ(s->isEnabled(), s->text() != "b") << s->text().toStdString();
    }
    // There are 3 + 8 = 11 songs and room for ten, so d7, the last by name, is left out.
    EXPECT_EQ(titles, (QStringList{"C", "a", "b", "d0", "d1", "d2", "d3", "d4", "d5", "d6"}));
  }
}

// One.mid and Two.MID are counted whatever the case of their extension, and notes.txt is not: 1000
// + 234 = 1234 bytes, without the 99.
TEST_F(LibraryTest, PropertiesCountPatternsAndSumTheirSizes) {
  writeFileAtomic(root_ / "Funk" / "One.mid", std::string(1000, 'x'));
  writeFileAtomic(root_ / "Funk" / "Two.MID", std::string(234, 'x'));
  writeFileAtomic(root_ / "Funk" / "notes.txt", std::string(99, 'x'));
  CycletPageView& v = page("Loops\\Funk");
  QString contents, size, style;
  // Takes the place of showing the dialog. The texts are copied out here because the dialog
  // belongs to ShowProperties and need not exist after it.
  v.tree()->runDialog = [&](QDialog& d) {
    auto& p = static_cast<CPropertiesDlg&>(d);
    contents = p.contents;
    size = p.size;
    style = p.style;
  };
  v.tree()->ShowProperties();
  EXPECT_EQ(contents, "2 Pattern(s)");
  EXPECT_EQ(size, "1234 byte(s)");
  EXPECT_EQ(style, "Funk");
}

TEST_F(LibraryTest, LinkCyclesAndDeepTreesEndQuickly) {
  // The link in Rock leads back to the root, so following it would give Rock/cycle/Rock/cycle
  // without end. It must not appear in the tree at all.
  fs::create_directory_symlink(root_, root_ / "Rock" / "cycle");
  fs::path deep = root_ / "Deep";
  // Forty folders inside each other are no cycle, but they go past what the tree is willing to
  // walk. The walk stops and tells the user.
  for (int i = 0; i < 40; ++i) deep /= "d";
  fs::create_directories(deep);
  QElapsedTimer t;
  t.start();
  CycletPageView& v = page("Loops\\");
  EXPECT_LT(t.elapsed(), 10000);  // ends at all: a walk that followed the cycle would not
  EXPECT_EQ(v.tree()->FindStyleItem(v.tree()->topItem(), "Loops\\Rock\\cycle"), nullptr);
  EXPECT_EQ(messages.texts().back(), kTooManyFoldersText);
  // A root that is a file falls back to the default root.
  filter_->setRootFolder((root_ / "Funk" / "file").string());
  // The path becomes a file only after it was set as the root, and it is FillTree that notices.
  // The default then replaces the root in the filter too, not only in the tree.
  std::ofstream(root_ / "Funk" / "file") << "x";
  v.tree()->FillTree("");
  EXPECT_EQ(filter_->rootFolder(), (dir_ / "data" / "zentrik" / "Cyclet" / "Loops").string());
}

TEST_F(LibraryTest, BrowsingTakesAnyExistingFolderButTheFileSystemRoot) {
  CycletPageView& v = page("Loops\\Funk");
  std::ofstream(dir_ / "file") << "x";
  fs::create_directories(dir_ / "Other" / "Style");
  struct Case {
    std::string picked;
    bool taken;
  } cases[] = {{"", false},
               {"/", false},
               {(dir_ / "file").string(), false},
               {(dir_ / "missing").string(), false},
               {(dir_ / "Other").string(), true}};
  for (const Case& c : cases) {
    // The root is set back before each case, so a refused choice must leave exactly this value.
    filter_->setRootFolder(root_.string());
    // Takes the place of the folder dialog, where an empty text means that the user cancelled.
    v.tree()->browseFolder = [&](QWidget*) { return QString::fromStdString(c.picked); };
    v.tree()->BrowseRoot();
    EXPECT_EQ(filter_->rootFolder(), c.taken ? c.picked : root_.string()) << c.picked;
    // Watching must be on again after a refused or cancelled choice as well as after an accepted
    // one.
    EXPECT_TRUE(v.watching());
  }
  // The top item carries the name of the root folder, so it now reads Other and no longer Loops.
  EXPECT_EQ(v.tree()->topItem()->text(0), "Other");
  EXPECT_EQ(v.tree()->topItem()->child(0)->text(0), "Style");
}

TEST_F(LibraryTest, ViewInfoOpensTheFirstTextFound) {
  // The files are made in reverse order, so opening a.txt shows that the first by name is taken
  // and not the first created.
  std::ofstream(root_ / "Funk" / "b.TXT") << "x";
  std::ofstream(root_ / "Funk" / "a.txt") << "x";
  CycletPageView& v = page("Loops\\Funk");
  QString opened;
  v.tree()->openInfo = [&](const QString& path) { opened = path; };
  std::unique_ptr<QMenu> m(v.tree()->BuildMenu(nullptr, nullptr));
  v.tree()->RunCommand(kCmdViewInfo, m.get());
  EXPECT_EQ(opened.toStdString(), (root_ / "Funk" / "a.txt").string());
}

// ---- pattern list -----------------------------------------------------------------------------

TEST_F(LibraryTest, SelectingAPatternLoadsItWithItsNames) {
  writePattern(root_ / "Funk" / "Groove.mid", {patternNote(0, 36, 100), patternNote(480, 38, 100)});
  writePattern(root_ / "Funk" / "Other.mid", {patternNote(0, 42, 100)});
  CycletPageView& v = page("Loops\\Funk");
  EXPECT_EQ(listTexts(), (QStringList{"Groove", "Other"}));
  // The second column is the length in bars: 960 ticks at 240 per quarter are one.
  EXPECT_EQ(listItem("Groove")->text(1), "1");
  const auto before = filter_->generation();
  // Selecting the item is what loads the file into the filter.
  listItem("Groove")->setSelected(true);
  PatternPtr p = filter_->pattern();
  EXPECT_GT(filter_->generation(), before);  // processing starts at its first event
  EXPECT_EQ(p->events.size(), 2u);
  EXPECT_EQ(p->name, "Groove");
  EXPECT_EQ(p->secondName, "Funk");
  EXPECT_EQ(v.nameLabel()->text(), "Groove");
  // Filling again gives the pattern's item the focus without selecting it.
  v.FillPatternList("Funk");
  ASSERT_NE(v.list()->currentItem(), nullptr);
  EXPECT_EQ(v.list()->currentItem()->text(0), "Groove");
  EXPECT_FALSE(v.list()->currentItem()->isSelected());
  // Qt's current item only has the focus here. The list's own current() goes by the selection, so
  // it stays null until the user picks something.
  EXPECT_EQ(v.list()->current(), nullptr);
}

TEST_F(LibraryTest, AddingAsksBeforeOverwritingAndProposesNames) {
  // The two files differ only in case and exist side by side, so the checks below depend on a file
  // system that tells them apart.
  writePattern(root_ / "Funk" / "groove.mid", {patternNote(0, 36, 100)});
  writePattern(root_ / "Funk" / "Groove.mid", {patternNote(0, 36, 100)});
  CycletPageView& v = page("Loops\\Funk");
  auto p = std::make_shared<CMidiTrack>(*makePattern(960, {patternNote(0, 40, 100)}));
  p->SetName("Groove");
  filter_->setPattern(p);
  QStringList asked;
  // Takes the place of the name dialog: it notes the proposed name and answers Groove2.
  v.list()->askNewName = [&](QString& name) {
    asked << name;
    name = "Groove2";
    return true;
  };
  // No does not end the command. It leads to the question for another name, with the refused one
  // as the proposal.
  messages.queueAnswer(ui::Answer::No);
  v.list()->AddPattern();
  EXPECT_EQ(messages.texts().at(0), "Pattern 'Groove' already exists. Overwrite?");
  EXPECT_EQ(asked, QStringList{"Groove"});
  EXPECT_TRUE(fs::is_regular_file(root_ / "Funk" / "Groove2.mid"));
  EXPECT_EQ(v.list()->currentText(), "Groove2");
  // "groove" differs only in case: the question comes exactly for the file that exists.
  messages.clear();
  filter_->SetPatternName("GROOVE");
  v.list()->AddPattern();
  EXPECT_TRUE(messages.texts().empty());
  // Without a name the proposal is "New Pattern".
  filter_->SetPatternName("");
  auto unnamed = std::make_shared<CMidiTrack>(*filter_->pattern());
  unnamed->name.reset();
  filter_->setPattern(unnamed);
  v.list()->AddPattern();
  EXPECT_TRUE(fs::is_regular_file(root_ / "Funk" / "New Pattern.mid"));
}

TEST_F(LibraryTest, AddingWithAnEmptyTreeMakesANewStyleFirst) {
  CycletPageView& v = page("Loops\\Funk");
  // With no items there is no style to add to, so AddPattern has to make one first, directly below
  // the root.
  v.tree()->clear();
  v.list()->AddPattern();
  EXPECT_TRUE(fs::is_directory(root_ / "New Style"));
  EXPECT_EQ(v.tree()->topLevelItem(0)->text(0), "New Style");
}

TEST_F(LibraryTest, RenamingAndDeletingPatternFiles) {
  writePattern(root_ / "Funk" / "A.mid", {patternNote(0, 36, 100)});
  writePattern(root_ / "Funk" / "B.mid", {patternNote(0, 38, 100)});
  CycletPageView& v = page("Loops\\Funk");
  listItem("B")->setSelected(true);
  // A rename reports true only when the file was really renamed, so its own name gives false just
  // as a refused one does.
  EXPECT_FALSE(v.NamePatternFile("B"));  // its own name: nothing
  EXPECT_FALSE(v.NamePatternFile("A"));  // taken: refused, nothing replaced
  EXPECT_EQ(messages.texts().back(), "File exists");
  // This name would lead out of the style folder, to x.mid in the root, so that place is checked
  // as well.
  EXPECT_FALSE(v.NamePatternFile("../x"));
  EXPECT_FALSE(fs::exists(root_ / "x.mid"));
  EXPECT_TRUE(v.NamePatternFile("C"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "Funk" / "C.mid"));
  EXPECT_FALSE(fs::exists(root_ / "Funk" / "B.mid"));
  // The loaded pattern takes the new name along, so page and file agree without loading again.
  EXPECT_EQ(filter_->pattern()->name, "C");
  // Deleting the first item leaves none current.
  v.list()->clearSelection();
  listItem("A")->setSelected(true);
  messages.queueAnswer(ui::Answer::Yes);
  v.list()->DeletePattern(true);
  EXPECT_FALSE(fs::exists(root_ / "Funk" / "A.mid"));
  // After a delete no neighbour is selected, because selecting one would load it and change what
  // plays.
  EXPECT_EQ(v.list()->current(), nullptr);
  EXPECT_EQ(messages.texts().back(), "Delete the pattern file \"A\" for good?");
}

TEST_F(LibraryTest, F2EditsTheLabelAndABadNameKeepsIt) {
  writePattern(root_ / "Funk" / "Groove.mid", {patternNote(0, 36, 100)});
  CycletPageView& v = page("Loops\\Funk");
  listItem("Groove")->setSelected(true);
  // The first round types a bad name, and file and label must stay. The second types a good one,
  // and both must change.
  for (auto [typed, file] : {std::pair{"a/b", "Groove.mid"}, std::pair{"Funky", "Funky.mid"}}) {
    QTest::keyClick(v.list(), Qt::Key_F2);
    QLineEdit* editor = nullptr;
    // The editor of the round before may still exist as a hidden child, so only a visible one
    // counts.
    for (QLineEdit* e : v.list()->findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr) << typed;
    editor->setText(QString::fromLatin1(typed));
    QTest::keyClick(editor, Qt::Key_Return);
    // Lets the work that follows closing the editor run before the file and the label are looked
    // at.
    QApplication::processEvents();
    EXPECT_TRUE(fs::is_regular_file(root_ / "Funk" / file)) << typed;
    EXPECT_EQ(v.list()->topLevelItem(0)->text(0).toStdString(), fs::path(file).stem().string()) << typed;
  }
  EXPECT_EQ(messages.texts().front(), kBadNameText);
  // The page may go while an edit is open.
  QTest::keyClick(v.list(), Qt::Key_F2);
  // Destroying the page closes the open editor, and this must not reach back into a page that is
  // half gone.
  view_.reset();
}

TEST_F(LibraryTest, TheListFollowsTheFolderOnDisk) {
  writePattern(root_ / "Funk" / "Groove.mid", {patternNote(0, 36, 100)});
  CycletPageView& v = page("Loops\\Funk");
  listItem("Groove")->setSelected(true);
  // Everything below depends on the watcher. Without it the waits would only run into their time
  // limits.
  ASSERT_TRUE(v.watching());
  writePattern(root_ / "Funk" / "New.mid", {patternNote(0, 40, 100)});
  // Notices from the disk arrive through the event loop, so the test keeps it running and looks
  // again until the item is there, for at most 5 seconds.
  QTRY_VERIFY_WITH_TIMEOUT(listItem("New") != nullptr, 5000);
  fs::remove(root_ / "Funk" / "New.mid");
  QTRY_VERIFY_WITH_TIMEOUT(listItem("New") == nullptr, 5000);
  ASSERT_NE(listItem("Groove"), nullptr);
  // The list was filled twice in the meantime, and the selection must survive that.
  EXPECT_TRUE(listItem("Groove")->isSelected());
  // The current file rewritten: loaded again.
  writePattern(root_ / "Funk" / "Groove.mid", {patternNote(0, 36, 100), patternNote(240, 42, 100)});
  ::utimensat(AT_FDCWD, (root_ / "Funk" / "Groove.mid").c_str(), nullptr, 0);
  // The access time is left as it is and the change time is moved 10 seconds ahead. A rewrite
  // right after the first could otherwise carry nearly the same time and pass as unchanged.
  struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
  ::utimensat(AT_FDCWD, (root_ / "Funk" / "Groove.mid").c_str(), later, 0);
  // The file went from one note to two, so two events in the filter mean that it was read again.
  QTRY_COMPARE_WITH_TIMEOUT(filter_->pattern()->events.size(), std::size_t(2), 5000);
}

// Lengths follow the files: a copy still being written when listed, a current file rewritten.
TEST_F(LibraryTest, ListedLengthsFollowTheFiles) {
  writePattern(root_ / "Funk" / "Groove.mid", {patternNote(0, 36, 100)});
  // Model is 1920 ticks long, two bars. Its bytes serve as the content of the copy made later.
  writePattern(root_ / "Funk" / "Model.mid", {patternNote(0, 38, 100)}, 1920);
  std::string model;
  {
    std::ifstream in(root_ / "Funk" / "Model.mid", std::ios::binary);
    model.assign(std::istreambuf_iterator<char>(in), {});
  }
  CycletPageView& v = page("Loops\\Funk");
  listItem("Groove")->setSelected(true);
  ASSERT_TRUE(v.watching());
  // A copy: the file appears empty, its bytes follow.
  { std::ofstream(root_ / "Funk" / "Copy.mid"); }
  // Waits until the empty file is listed, so that it has been measured once before its content
  // arrives.
  QTRY_VERIFY_WITH_TIMEOUT(listItem("Copy") != nullptr, 5000);
  {
    std::ofstream out(root_ / "Funk" / "Copy.mid", std::ios::binary | std::ios::trunc);
    out << model;
  }
  // The name is already in the list, so this passes only if the length is measured again: 1920 /
  // 960 = 2.
  QTRY_COMPARE_WITH_TIMEOUT(listItem("Copy")->text(1), QStringLiteral("2"), 5000);
  // The current file rewritten longer: reloaded and measured again.
  writePattern(root_ / "Funk" / "Groove.mid", {patternNote(0, 36, 100)}, 2880);
  struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
  ::utimensat(AT_FDCWD, (root_ / "Funk" / "Groove.mid").c_str(), later, 0);
  // The new length of 2880 ticks is three bars. It must arrive both in the list and in the loaded
  // pattern.
  QTRY_COMPARE_WITH_TIMEOUT(listItem("Groove")->text(1), QStringLiteral("3"), 5000);
  EXPECT_EQ(filter_->pattern()->length, 2880);
}

// A file that cannot be loaded leaves the list on the pattern that plays.
TEST_F(LibraryTest, AFailedLoadSelectsThePatternThatPlays) {
  writePattern(root_ / "Funk" / "Groove.mid", {patternNote(0, 36, 100)});
  writeFileAtomic(root_ / "Funk" / "Broken.mid", std::string("not a midi file"));
  CycletPageView& v = page("Loops\\Funk");
  listItem("Groove")->setSelected(true);
  ASSERT_EQ(patternName(*filter_->pattern()), "Groove");
  // The failed load must leave Groove in the filter, and the list has to go back to it. Otherwise
  // it would show a pattern that is not playing.
  v.list()->setCurrentItem(listItem("Broken"));  // a click: the selection moves
  // A single message also shows that going back to Groove reports nothing more.
  EXPECT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(patternName(*filter_->pattern()), "Groove");
  ASSERT_NE(v.list()->current(), nullptr);
  EXPECT_EQ(v.list()->current()->text(0), "Groove");
  EXPECT_TRUE(listItem("Groove")->isSelected());
  EXPECT_FALSE(listItem("Broken")->isSelected());
}

TEST_F(LibraryTest, BadPatternFilesMeasureAsMinusOneWithoutMessages) {
  const fs::path funk = root_ / "Funk";
  // Three kinds of unusable file: one without content, one that is not MIDI, and one that is a
  // byte over 64 MiB.
  writeFileAtomic(funk / "Empty.mid", std::string());
  writeFileAtomic(funk / "Text.mid", std::string("not a midi file"));
  { std::ofstream(funk / "Huge.mid"); }
  fs::resize_file(funk / "Huge.mid", (64ull << 20) + 1);  // sparse
  CycletPageView& v = page("Loops\\Funk");
  for (const char* n : {"Empty", "Text", "Huge"}) {
    ASSERT_NE(listItem(n), nullptr) << n;
    EXPECT_EQ(listItem(n)->text(1), "-1") << n;
  }
  // Filling the list measures every file, so a message for each bad one would bury the user. The
  // reason is told only when one is chosen.
  EXPECT_TRUE(messages.texts().empty());
  // Loading one says why; the pattern stays.
  listItem("Text")->setSelected(true);
  EXPECT_EQ(messages.texts().size(), 1u);
  // A folder that vanishes while shown.
  fs::remove_all(funk);
  // Reading a folder that is gone must give an empty list and no error.
  v.SyncPatternList();
  EXPECT_TRUE(listTexts().isEmpty());
}

// ---- event view -------------------------------------------------------------------------------

class EventViewTest : public LibraryTest {
 protected:
  // Asks for a repaint and draws the view into an image at once, so a pattern set directly on the
  // filter is seen.
  QImage shot(CycletPageView& v) {
    v.eventView()->update();
    return v.eventView()->grab().toImage();
  }
};

TEST_F(EventViewTest, OneBarShowsBeatMarksAndNoBarLine) {
  CycletPageView& v = page();
  filter_->setPattern(makePattern(960, {patternNote(0, 36, 60)}));
  const QImage img = shot(v);
  const QRect r = v.eventView()->drawRect();
  ASSERT_FALSE(r.isEmpty());
  const QColor grey(127, 127, 127);
  for (int q = 1; q <= 3; ++q) {
    // Rounds the quarter position to the nearest pixel: for a width of 302 the first mark is at
    // (302 + 2) / 4 = 76.
    const int x = r.left() + (q * r.width() + 2) / 4;
    EXPECT_EQ(img.pixelColor(x, r.top() + 1), grey) << q;
    EXPECT_NE(img.pixelColor(x, r.top() + r.height() / 2), grey) << q;  // a mark, not a line
  }
  // The number in the header band, left.
  bool text = false;
  // Looks in the header's left end for a pixel that differs from its right end, without depending
  // on a font.
  for (int x = r.left(); x < r.left() + 10; ++x)
    for (int y = 0; y < 12; ++y) text |= img.pixelColor(x, y) != img.pixelColor(r.right(), 2);
  EXPECT_TRUE(text);
}

TEST_F(EventViewTest, NoteHeightsAndPlaces) {
  CycletPageView& v = page();
  // Returns the first and last row in column x that have the colour, or -1 and -1 when none has.
  // Other colours between them are not noticed.
  auto column = [&](const QImage& img, int x, QColor c) {
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y)
      if (img.pixelColor(x, y) == c) {
        if (first < 0) first = y;
        last = y;
      }
    return std::pair{first, last};
  };
  // Sets the key range by hand on a copy, because the heights and places of notes depend on this
  // range.
  auto withKeys = [](PatternPtr p, int low, int high) {
    auto t = std::make_shared<CMidiTrack>(*p);
    t->lowKey = static_cast<std::int16_t>(low);
    t->highKey = static_cast<std::int16_t>(high);
    return t;
  };
  // One key: a fifth of the area (keys 6 and 7 are drawn dark red).
  filter_->setPattern(withKeys(makePattern(960, {patternNote(0, 6, 960)}), 6, 6));
  QImage img = shot(v);
  QRect r = v.eventView()->drawRect();
  const int h = r.height() / 5;
  auto [a, b] = column(img, r.center().x(), QColor(128, 0, 0));
  // With a part of 20 pixels, for example, 18 are filled and the frame takes one row above and one
  // below.
  EXPECT_EQ(b - a + 1, h - 2);  // inside its 1-pixel frame
  // Keys 6 and 7: below and above the middle by half a note.
  filter_->setPattern(withKeys(makePattern(960, {patternNote(0, 6, 480), patternNote(480, 7, 480)}), 6, 7));
  img = shot(v);
  const int mid = r.top() + r.height() / 2;
  // Each note fills half of the bar, so a quarter and three quarters of the width are the middles
  // of the two.
  auto [a6, b6] = column(img, r.left() + r.width() / 4, QColor(128, 0, 0));
  auto [a7, b7] = column(img, r.left() + 3 * r.width() / 4, QColor(128, 0, 0));
  // The frames meet without overlapping: the top frame row of key 6 is the middle row, and the
  // bottom one of key 7 is the row above it.
  EXPECT_EQ(a6 - 1, mid);
  EXPECT_EQ(b7 + 1, mid - 1);
  (void)b6;
  (void)a7;
}

TEST_F(EventViewTest, BypassGreysTheAreaAndHoldsTheLine) {
  // The host's window part answers, integration is switched off: the transport text counts.
  shared::fakehost::FakeHostProvider host;
  g_fakeProvider = &host;
  settings().profile().writeInt("Undocumented", "CWIntegration", 0);
  CycletPageView& v = page();
  filter_->setPattern(makePattern(960, {patternNote(0, 36, 60)}));
  shot(v);
  // Beat 3 of the first bar is two of four quarters in, so the line belongs at half the width. One
  // pixel is allowed for rounding.
  host.position = "1:3:0";
  v.eventView()->moveMarker();
  const int x = v.eventView()->cursorX();
  EXPECT_NEAR(x, v.eventView()->drawRect().width() / 2, 1);
  filter_->setBypass(true);
  const QImage img = shot(v);
  // The sample point is moved off the centre, because the position line stands there.
  EXPECT_EQ(img.pixelColor(v.eventView()->drawRect().center() + QPoint(5, 10)), QColor(128, 128, 128));
  host.position = "1:2:0";
  v.eventView()->moveMarker();
  // Beat 2 would put the line at a quarter of the width. During bypass it must stay where it was.
  EXPECT_EQ(v.eventView()->cursorX(), x);
  // Huge or broken position texts: no position, no crash.
  filter_->setBypass(false);
  for (const char* t : {"99999999999:1:0", "1:99999999999999999999:0", "::", "2147483647:2147483647:2147483647"}) {
    host.position = t;
    v.eventView()->moveMarker();
  }
}

TEST_F(EventViewTest, SmallMovesStartNoDragAndClearEmptiesPatternAndSelection) {
  writePattern(root_ / "Funk" / "Groove.mid", {patternNote(0, 36, 100)});
  CycletPageView& v = page("Loops\\Funk");
  listItem("Groove")->setSelected(true);
  int drags = 0;
  // A real drag would wait for the mouse, so it is replaced by a counter.
  v.eventView()->runDrag = [&] { ++drags; };
  const QPoint at(40, 30);
  const int d = QApplication::startDragDistance();
  QTest::mousePress(v.eventView(), Qt::LeftButton, {}, at);
  // The distance is taken along each axis and not summed: with a limit of 10, a move of 10 and 10
  // starts nothing although it adds up to 20, and a move of 11 and 0 does.
  QMouseEvent small(QEvent::MouseMove, QPointF(at + QPoint(d, d)), QPointF(v.eventView()->mapToGlobal(at)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(v.eventView(), &small);
  EXPECT_EQ(drags, 0);
  QMouseEvent far(QEvent::MouseMove, QPointF(at + QPoint(d + 1, 0)), QPointF(v.eventView()->mapToGlobal(at)),
                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(v.eventView(), &far);
  EXPECT_EQ(drags, 1);
  // Clearing empties the filter's pattern and also the selection, since the selected file no
  // longer matches what plays.
  v.eventView()->RunCommand(kCmdClear);
  EXPECT_TRUE(filter_->pattern()->events.empty());
  EXPECT_TRUE(v.list()->selectedItems().isEmpty());
  EXPECT_EQ(v.list()->current(), nullptr);
  std::unique_ptr<QMenu> m(v.eventView()->BuildMenu(nullptr));
  EXPECT_FALSE(m->actions().at(0)->isEnabled());  // nothing to copy
}

// ---- end to end -------------------------------------------------------------------------------

// The page chooses a shipped pattern; the state the filter saves then renders through the host to
// that file's notes in every bar of a four-bar song.
TEST_F(LibraryTest, AShippedPatternChosenOnThePageRendersInEveryBar) {
  const fs::path shipped = fs::path(ZK_SOURCE_DIR) / "data" / "Cyclet" / "Loops";
  // The page takes its root from this field, so it is changed before the page is made. Working on
  // a copy keeps the shipped files as they are.
  root_ = dir_ / "shipped" / "Loops";
  fs::create_directories(root_);
  fs::copy(shipped, root_, fs::copy_options::recursive);
  CycletPageView& v = page("Loops\\Rock\\Basic");
  ASSERT_NE(listItem("Groove"), nullptr);
  listItem("Groove")->setSelected(true);
  PatternPtr chosen = filter_->pattern();
  ASSERT_EQ(chosen->name, "Groove");
  ASSERT_FALSE(chosen->events.empty());

  shared::MemoryFile state;
  shared::CUniFile stream(&state);
  ASSERT_TRUE(filter_->WritePattern(stream));
  writeFileAtomic(dir_ / "state.bin", state.take());
  mfxhost::SmfFile song;
  song.format = 1;
  song.division = 960;
  song.tracks.resize(1);
  // The song has one note of its own, key 60 on channel 0. The comparison at the end also fails if
  // that note comes through beside the pattern.
  song.tracks[0].addChannel(0, 0x90, 60, 90);
  song.tracks[0].addChannel(100, 0x80, 60, 0);
  song.tracks[0].endTick = 4 * 3840;
  render_support::writeSong(dir_ / "in.mid", song);
  // The renderer is another process and finds the filter by its registration, so this has to come
  // first. It shares the registry file through the environment set by the fixture.
  ASSERT_EQ(render_support::run({"register", CYCLET_LIBRARY}, dir_ / "register.err"), 0);
  // Switches the offline warning off in the same registry, as nobody is there to answer it during
  // the render.
  settings().profile().writeInt("Warnings", "Offline", 0);
  ASSERT_EQ(render_support::run({"render", "--filter", kFilterName, "--state", (dir_ / "state.bin").string(),
                                 (dir_ / "in.mid").string(), (dir_ / "out.mid").string()},
                                dir_ / "render.err"),
            0)
      << readTextFile(dir_ / "render.err");
  mfxhost::SmfFile out;
  std::string error;
  ASSERT_TRUE(mfxhost::readSmfFile((dir_ / "out.mid").string(), out, error)) << error;
  // Multisets ignore the order of tracks and events but count repeats, so a note played twice is
  // found as well.
  std::multiset<std::tuple<std::uint32_t, int, int>> got, want;
  // Counts a note-on only with a velocity above 0, since 0 means note-off, and only within the
  // song's 15360 ticks.
  for (const auto& t : out.tracks)
    for (const auto& e : t.events)
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0 && e.tick < 4 * 3840) got.insert({e.tick, e.status & 0x0F, e.data1});
  // Expects one repetition in each bar, with ticks brought to 960 per quarter. At 240 per quarter,
  // tick 480 in the second bar gives 3840 + 1920 = 5760.
  for (std::uint32_t bar = 0; bar < 4; ++bar)
    for (const auto& e : chosen->events)
      if (e.event.kind == mfx::MfxNote)
        want.insert({bar * 3840 + std::uint32_t(e.tick) * 960 / chosen->ppq, e.event.channel, e.event.data1});
  EXPECT_EQ(got, want);
  (void)v;
}

}  // namespace
