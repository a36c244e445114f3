// The chord bank bar: combo, banks on disk, the song view, palette keys and clicks, drops, and the
// news between bars.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMimeData>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>

#include "zk/accomp/chart/chart_transfer.h"
#include "zk/accomp/chart/chord_bank.h"
#include "zk/accomp/chart_ui/chord_bank_bar.h"
#include "zk/files.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

namespace fs = std::filesystem;

// Runs ChordBankBar against real bank files in a private folder, with a host that gives prepared
// answers and records what the bar tells it. A bar picks its bank from the host's last bank file
// when it is built, so tests write the file and set that path first. User actions arrive as
// commands, key and mouse events or drag events sent to the palette, and results are read from the
// bar, the host's records, the caught messages and the bytes on disk. A second bar on a copied
// host shows whether changes are passed on.
Chord chordOf(int letter, int type = 0, int accidental = 0) {
  Chord c;
  c.root.Set(letter, accidental);
  c.root.octave = 4;
  c.position.Set(letter, accidental);
  c.position.octave = 5;
  c.type = static_cast<std::int16_t>(type);
  return c;
}

// Plain values and one chart pointer make this copyable: a copy shares the folder, last bank and
// chart with the original but records calls separately.
struct BankHost : ChordBankHost {
  fs::path BanksFolder() override { return folder; }
  std::string LastBankFile() override { return last; }
  void SetLastBankFile(const std::string& p) override { last = p; }
  CChordChart* Chart() override { return chart; }
  bool ChartFocusFlag() override { return focusFlag; }
  void SetChartFocusFlag(bool on) override { focusFlag = on; }
  // Gives a chord one note, 48 plus the pitch class of its root, so a G becomes 55. Tests can then
  // tell a voiced chord by its note count of 1.
  void VoiceChord(Chord& c) override {
    c.notes.count = 0;
    c.notes.Add(static_cast<std::int16_t>(48 + c.root.PitchClass()));
  }
  void VoiceChordAfter(Chord& c, const Chord&) override { VoiceChord(c); }
  void SetCurrentChord(const Chord& c) override { current.push_back(c); }
  bool PlaysThroughRealTimeOutput() override { return true; }
  void RestartHostPlayback() override {}
  void SendAuditionCommand(int index, int state) override { auditions.emplace_back(index, state); }
  bool IsAuditionEnabled(int) override { return true; }
  void PostSetChordNotes(const ChordNotesRecord& n) override { display.push_back(n); }
  void ShowStatusPrompt(const std::string&) override {}
  // Keeps the name the bar proposed, then hands out the prepared answers in order. With none left
  // it returns nullopt, as if the user had cancelled.
  std::optional<std::string> AskBankName(QWidget*, const std::string& initial) override {
    offered.push_back(initial);
    if (names.empty()) return std::nullopt;
    auto n = names.front();
    names.pop_front();
    return n;
  }
  std::optional<fs::path> AskExportPath(QWidget*, const std::string&) override { return exportPath; }
  std::optional<fs::path> AskImportPath(QWidget*) override { return importPath; }

  fs::path folder;
  std::string last;
  CChordChart* chart = nullptr;
  // True means the chart has the current chord. The bar clears it when the user picks a chord in
  // the palette.
  bool focusFlag = true;
  std::vector<Chord> current;
  std::vector<std::pair<int, int>> auditions;
  std::vector<ChordNotesRecord> display;
  std::deque<std::string> names;
  std::vector<std::string> offered;
  std::optional<fs::path> exportPath, importPath;
};

struct BankBar : ::testing::Test {
  BankBar() {
    // The unique name of a private temp file becomes the folder's name, so tests running side by
    // side do not see each other's banks.
    folder = fs::path(zk::makePrivateTempFile("banks", "").string() + ".d");
    fs::create_directories(folder);
    host.folder = folder;
  }
  ~BankBar() override { fs::remove_all(folder); }
  // Returns the raw bytes, past the bar and the bank reader, so a test sees what was really
  // written.
  std::vector<std::uint8_t> file(const std::string& name) { return zk::readFile(ChordBankPath(folder, name)); }
  fs::path folder;
  BankHost host;
  ui::RecordingMessageSink messages;
  // Declared after messages because it holds a reference to it: it is built later and removed
  // first, while the sink still exists.
  ui::ScopedMessageSink scoped{messages};
};

TEST_F(BankBar, NoBankShowsTheSongView) {
  CChordChart chart;
  chart.SetChord(ChartPos(0, 0), chordOf(4));  // G
  chart.SetChord(ChartPos(1, 0), chordOf(0));  // C
  chart.SetChord(ChartPos(2, 0), chordOf(4));  // G again
  chart.SetChord(ChartPos(3, 0), Chord());     // No Chord
  chart.SetChord(ChartPos(4, 0), chordOf(5, 36));
  // There is no chord at this slot itself. The one in effect is the G at the start of the measure,
  // and this is the chord the bar has to select.
  chart.SetCursor(ChartPos(2, 1), false);  // under the second G
  host.chart = &chart;
  ChordBankBar bar(host);
  EXPECT_EQ(bar.BankEntries(), (QStringList{"<SongUsed>", "Create Bank..."}));
  EXPECT_TRUE(bar.SongView());
  // Five positions give three entries: G appears once although it is used twice, and the empty
  // chord is left out.
  ASSERT_EQ(bar.Chords().size(), 3u);  // distinct, no No Chord
  // The cursor is on the second G, but the list holds one entry for both, so the selection must be
  // found by chord and not by position.
  EXPECT_EQ(bar.Chords()[static_cast<std::size_t>(bar.Selection())].root.letter, 4);
  // Sorted by type text: the two majors before the minor.
  EXPECT_EQ(bar.Chords()[2].type, 36);
}

TEST_F(BankBar, NewBankIsWrittenEmptyAndNamesAreChecked) {
  ChordBankBar bar(host);
  // The queue holds one answer for each time the bar asks for a name.
  host.names = {"Mine"};
  bar.RunCommand(ChordBankBar::kNewBank);
  EXPECT_EQ(host.offered, std::vector<std::string>{"User Bank"});
  // The file exists as soon as the bank is created and does not wait for a first chord.
  EXPECT_EQ(file("Mine"), (std::vector<std::uint8_t>{16, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bar.BankName(), "Mine");
  EXPECT_FALSE(bar.SongView());
  EXPECT_EQ(bar.BankEntries().back(), "Create Bank...");

  // One name that is taken and two that could lead out of the banks folder. Each of the three
  // commands below uses up one of them.
  host.names = {"Mine", "a/b", ".."};
  bar.RunCommand(ChordBankBar::kNewBank);
  bar.RunCommand(ChordBankBar::kNewBank);
  bar.RunCommand(ChordBankBar::kNewBank);
  EXPECT_EQ(messages.texts(),
            (std::vector<std::string>{"Bank: Mine  - already exists.", "Bank: a/b  - not a valid name.",
                                      "Bank: ..  - not a valid name."}));
  // A name with a separator must be refused before anything is created, or a subfolder would be
  // left behind.
  EXPECT_FALSE(fs::exists(folder / "a"));

  // Importing a file whose name is a bank already.
  messages.clear();
  // Lies beside the banks folder, so the import really comes from elsewhere. The fixture does not
  // clean it up, hence the removal at the end.
  const fs::path outside = fs::path(folder.string() + "-Mine");
  fs::create_directories(outside);
  SaveChordBankFile(outside / "Mine.chd", {chordOf(0)});
  // The bank takes its name from the file name without the extension, which clashes with the bank
  // made above.
  host.importPath = outside / "Mine.chd";
  bar.RunCommand(ChordBankBar::kImportBank);
  EXPECT_EQ(messages.texts(), std::vector<std::string>{"Bank: Mine  - already exists."});
  fs::remove_all(outside);
}

TEST_F(BankBar, DroppedChordsAreAddedSavedAndToldToTheOtherBars) {
  SaveChordBankFile(ChordBankPath(folder, "Jazz"), {chordOf(0), chordOf(2, 36)});
  host.last = ChordBankPath(folder, "Jazz").string();
  ChordBankBar bar(host);
  // The second bar gets its own host but the same folder and last bank, so both show Jazz.
  BankHost otherHost = host;
  ChordBankBar other(otherHost);
  ASSERT_EQ(bar.BankName(), "Jazz");
  ASSERT_EQ(bar.Chords().size(), 2u);

  // A single chord the bank holds: selected, not added.
  auto mimeOf = [](const std::vector<Chord>& chords) {
    // The chords all sit at tick 0, as the bar needs which chords they are and not when they
    // sound.
    TickChordList list;
    for (const auto& c : chords) list.push_back(TickChord{c, 0});
    return shared::MakeMimeData(shared::kSvSongMime, WriteSongForm(list));
  };
  std::unique_ptr<QMimeData> held(mimeOf({chordOf(0)}));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, held.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar.Palette(), &enter);
  // With nothing to add, the drag is refused on entry, yet the matching row is selected.
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_EQ(bar.Chords().size(), 2u);
  EXPECT_EQ(bar.Chords()[static_cast<std::size_t>(bar.Selection())].root.letter, 0);

  // New chords: dropped, the bank written, the other bar reloads it.
  std::unique_ptr<QMimeData> fresh(mimeOf({chordOf(4), chordOf(0)}));
  // One of the two chords is new, which is enough for the drag to be accepted.
  QDragEnterEvent enter2(QPoint(5, 5), Qt::CopyAction, fresh.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar.Palette(), &enter2);
  EXPECT_TRUE(enter2.isAccepted());
  // The drop follows an accepted enter event, the order in which Qt delivers them.
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, fresh.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar.Palette(), &drop);
  // Two chords plus the new G make three, since the C was in the bank already.
  EXPECT_EQ(bar.Chords().size(), 3u);
  // Adding has saved the bank as well, so no unsaved change is left over.
  EXPECT_FALSE(bar.Dirty());
  std::vector<Chord> onDisk;
  ASSERT_TRUE(ReadChordBank(file("Jazz"), onDisk));
  EXPECT_EQ(onDisk.size(), 3u);
  // The other bar was not touched by the test. It read the bank again because the first one passed
  // the news on.
  EXPECT_EQ(other.Chords().size(), 3u);

  // A drag that offers neither form is refused and leaves the bar free for the next one.
  QMimeData text;
  text.setText("x");
  QDragEnterEvent enter3(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar.Palette(), &enter3);
  EXPECT_FALSE(enter3.isAccepted());
  EXPECT_FALSE(bar.DragBusy());
}

// A bank at the most chords its file holds takes no more: the drop is refused with a message and
// the file keeps every chord it had.
TEST_F(BankBar, AFullBankRefusesMoreChordsAloud) {
  std::vector<Chord> many;
  for (int i = 0; i < static_cast<int>(kMaxChordBankChords); ++i) {
    Chord c = chordOf(0);
    c.SetUserChord();
    c.notes.count = 0;
    // Writes i in base 32 over three notes in separate ranges, so no two chords are equal. For i =
    // 1025 the notes are 1, 32 and 65; for the last, 32766, they are 30, 63 and 95.
    c.notes.Add(static_cast<std::int16_t>(i % 32));
    c.notes.Add(static_cast<std::int16_t>(32 + i / 32 % 32));
    c.notes.Add(static_cast<std::int16_t>(64 + i / 1024));
    many.push_back(c);
  }
  SaveChordBankFile(ChordBankPath(folder, "Full"), many);
  host.last = ChordBankPath(folder, "Full").string();
  ChordBankBar bar(host);
  ASSERT_EQ(bar.Chords().size(), kMaxChordBankChords);
  const auto before = file("Full");

  TickChordList list{TickChord{chordOf(4), 0}, TickChord{chordOf(5), 0}};
  std::unique_ptr<QMimeData> m(shared::MakeMimeData(shared::kSvSongMime, WriteSongForm(list)));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, m.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar.Palette(), &enter);
  // The limit does not show while dragging. The drop is where the chords are turned away.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, m.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar.Palette(), &drop);
  EXPECT_EQ(bar.Chords().size(), kMaxChordBankChords);
  // Two chords were refused with a single message, not one for each.
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find("32767"), std::string::npos);
  std::vector<Chord> onDisk;
  ASSERT_TRUE(ReadChordBank(file("Full"), onDisk));
  EXPECT_EQ(onDisk.size(), kMaxChordBankChords);
  // A refused drop must end the drag too, or the bar would stay busy.
  EXPECT_FALSE(bar.DragBusy());
}

TEST_F(BankBar, DeletingChordsAndBanks) {
  SaveChordBankFile(ChordBankPath(folder, "Two"), {chordOf(0), chordOf(2)});
  host.last = ChordBankPath(folder, "Two").string();
  ChordBankBar bar(host);
  BankHost otherHost = host;
  ChordBankBar other(otherHost);
  // Row 1 is the last of two, so deleting it leaves the selection without a row to stay on.
  bar.SelectRow(1);
  bar.RunCommand(ChordBankBar::kDeleteChord);  // the last: the new last is selected
  EXPECT_EQ(bar.Chords().size(), 1u);
  EXPECT_EQ(bar.Selection(), 0);
  bar.RunCommand(ChordBankBar::kDeleteChord);  // the only chord: an empty bank is written
  EXPECT_TRUE(bar.Chords().empty());
  // The file is the same as that of a newly created bank: the bank is kept, with no chords in it.
  EXPECT_EQ(file("Two"), (std::vector<std::uint8_t>{16, 0, 0, 0, 0, 0}));

  // The answer has to be queued before the command, which asks for confirmation while it runs.
  messages.queueAnswer(ui::Answer::Yes);
  bar.RunCommand(ChordBankBar::kDeleteBank);
  EXPECT_FALSE(fs::exists(ChordBankPath(folder, "Two")));
  EXPECT_TRUE(bar.SongView());
  EXPECT_EQ(other.BankEntries(), (QStringList{"<SongUsed>", "Create Bank..."}));
  // The other bar was showing the deleted bank, so it falls back to the song view along with
  // losing the entry.
  EXPECT_TRUE(other.SongView());
}

TEST_F(BankBar, RenameNeverReplacesAFile) {
  SaveChordBankFile(ChordBankPath(folder, "Old"), {chordOf(0)});
  host.last = ChordBankPath(folder, "Old").string();
  ChordBankBar bar(host);
  BankHost otherHost = host;
  ChordBankBar other(otherHost);
  // A file of that name that the combo does not list (made after the bar started).
  SaveChordBankFile(ChordBankPath(folder, "Taken"), {chordOf(5)});
  // The first name meets the existing file and is refused. The second is used by the next rename.
  host.names = {"Taken", "New"};
  bar.RunCommand(ChordBankBar::kRenameBank);
  EXPECT_EQ(messages.texts(), std::vector<std::string>{"Bank: Taken  - already exists."});
  std::vector<Chord> taken;
  // The message alone does not prove that the file was spared, so its chord is read back: letter
  // 5, not the 0 from Old.
  ASSERT_TRUE(LoadChordBankFile(ChordBankPath(folder, "Taken"), taken));
  EXPECT_EQ(taken.front().root.letter, 5);
  bar.RunCommand(ChordBankBar::kRenameBank);
  EXPECT_FALSE(fs::exists(ChordBankPath(folder, "Old")));
  EXPECT_TRUE(fs::exists(ChordBankPath(folder, "New")));
  EXPECT_EQ(bar.BankName(), "New");
  EXPECT_TRUE(other.BankEntries().contains("New"));
  EXPECT_FALSE(other.BankEntries().contains("Old"));
  // The other bar had the renamed bank open and must follow it to the new name, not drop back to
  // the song view.
  EXPECT_EQ(other.Combo()->currentText(), "New");
}

TEST_F(BankBar, DamagedBankShowsEmptyAndIsNeverWrittenBack) {
  const fs::path bad = ChordBankPath(folder, "Bad");
  { std::ofstream(bad, std::ios::binary) << std::string("\x10\0\0\0\x05\0", 6); }
  SaveChordBankFile(ChordBankPath(folder, "Good"), {chordOf(0)});
  // The bar starts on a readable bank, so the damaged one is opened by the user's choice below.
  host.last = ChordBankPath(folder, "Good").string();
  ChordBankBar bar(host);
  bar.ChooseEntry("Bad");
  EXPECT_TRUE(bar.Chords().empty());
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0], "File: " + bad.string() + "  - not a chord bank.");
  // A chord dropped onto it stays in the palette; the file keeps its bytes.
  std::vector<Chord> one = {chordOf(2)};
  std::unique_ptr<QMimeData> m(shared::MakeMimeData(shared::kSvSongMime, WriteSongForm({TickChord{chordOf(2), 0}})));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, m.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar.Palette(), &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, m.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar.Palette(), &drop);
  EXPECT_EQ(bar.Chords().size(), 1u);
  // Still the six bytes written above. Saving the palette here would have replaced content the bar
  // could not read.
  EXPECT_EQ(zk::readFile(bad).size(), 6u);
}

TEST_F(BankBar, PaletteClicksAndKeys) {
  SaveChordBankFile(ChordBankPath(folder, "Keys"), {chordOf(0), chordOf(2), chordOf(4)});
  host.last = ChordBankPath(folder, "Keys").string();
  CChordChart chart;
  host.chart = &chart;
  ChordBankBar bar(host);
  bar.resize(150, 400);
  bar.show();
  // The y is 1 pixel of border, one row of 24 pixels and 5 more into the next row.
  QTest::mouseClick(bar.Palette(), Qt::LeftButton, {}, QPoint(20, 1 + 24 + 5));  // the second row
  EXPECT_EQ(bar.Selection(), 1);
  EXPECT_FALSE(host.focusFlag);  // the bar has the chord now
  ASSERT_FALSE(host.current.empty());
  EXPECT_EQ(host.current.back().root.letter, 2);  // C, E, G: the E
  // The single note comes from the host's VoiceChord, so the chord was voiced before it was sent
  // to the display.
  EXPECT_EQ(host.display.back().count, 1);
  EXPECT_EQ(host.auditions.back(), std::make_pair(-1, -1));  // audition on click
  QTest::keyClick(bar.Palette(), Qt::Key_1);
  EXPECT_EQ(host.auditions.back(), std::make_pair(0, -1));  // the first audition command
  QTest::keyClick(bar.Palette(), Qt::Key_End);
  EXPECT_EQ(bar.Selection(), 2);
  QTest::keyClick(bar.Palette(), Qt::Key_Home);
  EXPECT_EQ(bar.Selection(), 0);
  QTest::keyClick(bar.Palette(), Qt::Key_Down);
  EXPECT_EQ(bar.Selection(), 1);
  // While the chart has the chord, a key does not change the performers' chord.
  host.focusFlag = true;
  const std::size_t before = host.current.size();
  // The flag says that the chart has the chord, so showing the selection must not send another
  // current chord to the host.
  bar.ShowSelectedChord();
  EXPECT_EQ(host.current.size(), before);
  bar.hide();
  // Hiding the bar must leave the chord with the chart.
  EXPECT_TRUE(host.focusFlag);
}

TEST_F(BankBar, MidiFileDropIsOneUserChord) {
  ChordBankBar bar(host);
  Chord c;
  c.SetUserChord();
  c.SetName("user1");
  for (std::int16_t k : {60, 64, 67}) c.notes.Add(k);
  c.root.SetMidiNote(60);
  shared::MemoryFile smf;
  // Written to memory and not to disk, as a drag source would offer it.
  ASSERT_TRUE(c.WriteSmf(smf));
  std::unique_ptr<QMimeData> m(shared::MakeMimeData(shared::kStandardMidiFileMime, smf.data()));
  std::vector<Chord> out;
  ASSERT_TRUE(ChordBankBar::ChordsFromMime(m.get(), out));
  // The three notes sound together and must come back as one chord, not as three.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].IsUserChord());
  EXPECT_EQ(out[0].notes.count, 3);
}

}  // namespace
}  // namespace zk::accomp
