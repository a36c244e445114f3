// The keyboard bar: key layout, chords and marks, played notes, buttons, the MIDI settings in the
// profile, and the chord block read from outside.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "zk/accomp/ui/mini_kbd_bar.h"
#include "zk/mm/clock.h"
#include "zk/reg/registry.h"

namespace zk::accomp::ui {
namespace {

// Records what the bar asks of its host so the tests can compare it afterwards. Posted blocks are
// kept as copies, in order. GetChartView answers null, so a bar in these tests has no chart to
// send commands to.
class FakeHost final : public IKbdBarHost {
 public:
  void SetMidiChordInput(std::uint8_t) override {}
  void ShowCurrentVoicing() override { ++voicings; }
  void SendAuditionCommand(std::int16_t i, std::int16_t s) override { auditions.push_back({i, s}); }
  void PlayAuditionEvent(const std::uint8_t*) override {}
  void PostSetUserChord(std::int16_t v, const std::array<std::uint8_t, 40>& b) override { posted.push_back({v, b}); }
  IChartCommandTarget* GetChartView() override { return nullptr; }
  int voicings = 0;
  std::vector<std::pair<int, int>> auditions;
  std::vector<std::pair<int, std::array<std::uint8_t, 40>>> posted;
};

// Member order matters: the registry needs the directory, the profile needs the registry, and the
// window is destroyed before the host and profile that its child bar was given.
struct BarRig {
  QTemporaryDir dir;
  reg::Registry registry{std::filesystem::path(dir.path().toStdString()) / "r.reg"};
  reg::Profile profile{"Zentrik\\Test", "2", &registry};
  FakeHost host;
  QMainWindow window;
  CMiniKBDBar* bar = nullptr;
  // Can be called again after drop(). The new bar then reads the same profile, which is how a
  // restart is played out.
  void make() {
    bar = new CMiniKBDBar(&profile, &window);
    bar->Create(&window, &host);
    window.addDockWidget(Qt::BottomDockWidgetArea, bar);
    window.show();
  }
  // Deleting the bar by hand lets a test read the profile as the bar left it.
  void drop() {
    delete bar;
    bar = nullptr;
  }
};

// The count keeps the full number of notes although the block stores just six, so a list of eight
// gives count 8 with six notes. A negative top or bass leaves that mark at its default.
ChordBlock chord(std::vector<int> notes, int top, int bass) {
  ChordBlock b;
  b.count = static_cast<std::int16_t>(notes.size());
  for (std::size_t i = 0; i < notes.size() && i < 6; ++i) b.notes[i] = static_cast<std::int16_t>(notes[i]);
  if (top >= 0) b.top.SetMidiNote(static_cast<std::int16_t>(top));
  if (bass >= 0) b.bass.SetMidiNote(static_cast<std::int16_t>(bass));
  return b;
}

TEST(KbdBar, KeyIndexesOfOctaveThree) {
  // White keys are numbered from 20 and black keys from 0. Octave 3 spans notes 36 to 84, and a
  // note outside gives -1. Note 61 is the first black key two octaves up, so it is 2 * 5 = 10;
  // note 59 is the seventh white key of the second octave, so 20 + 7 + 6 = 33.
  const std::pair<int, int> table[] = {{35, -1}, {36, 20}, {37, 0},  {38, 21}, {39, 1},  {40, 22}, {41, 23},
                                       {42, 2},  {43, 24}, {44, 3},  {45, 25}, {46, 4},  {47, 26}, {48, 27},
                                       {49, 5},  {59, 33}, {60, 34}, {61, 10}, {83, 47}, {84, 48}, {85, -1}};
  for (auto [note, index] : table) EXPECT_EQ(KbdKeyIndex(note, 3), index) << note;
  // The rectangles: white keys side by side, black keys over their boundaries.
  EXPECT_EQ(KbdKeyRect(20, true, 46, 4), QRect(46, 4, 12, 65));
  // The flag picks the size: white keys are 12 by 65 with true and 10 by 22 with false. Key 21 is
  // the second white one, so x is 48 + 10 = 58.
  EXPECT_EQ(KbdKeyRect(21, false, 48, 2), QRect(58, 2, 10, 22));
  // A black key is 8 wide and centred on the boundary, hence the 4 taken off.
  EXPECT_EQ(KbdKeyRect(0, true, 46, 4), QRect(46 + 12 - 4, 4, 8, 39));
  EXPECT_EQ(KbdKeyRect(2, false, 48, 2), QRect(48 + 40 - 4, 2, 8, 11));  // F#: after the gap
  EXPECT_EQ(KbdKeyRect(5, true, 0, 0).x(), 7 * 12 + 12 - 4);             // the next octave's C#
}

TEST(KbdBar, OctaveStopsAtZeroAndTen) {
  BarRig r;
  r.make();
  EXPECT_EQ(r.bar->Octave(), 3);
  // Seven steps lead from 3 to 10; the other five must change nothing.
  for (int i = 0; i < 12; ++i) r.bar->OnCommand(40143);
  EXPECT_EQ(r.bar->Octave(), 10);
  // Octave 10 starts at note 120, and G is its fifth white key: 20 + 4 = 24.
  EXPECT_EQ(KbdKeyIndex(127, 10), 24);  // G9, the highest note, is the eighth key
  for (int i = 0; i < 12; ++i) r.bar->OnCommand(40142);
  EXPECT_EQ(r.bar->Octave(), 0);
}

TEST(KbdBar, ChordMarksAndReadOnly) {
  BarRig r;
  r.make();
  r.bar->SetChord(false, chord({64, 60, 67}, 67, 67));
  EXPECT_EQ(r.bar->TopMark(), 67);
  EXPECT_EQ(r.bar->BassMark(), -1);  // equal to the top: one mark
  // This block's count is 8, more than it can store, so the bar must limit what it reads.
  r.bar->SetChord(false, chord({40, 47, 52, 56, 59, 64, 71, 76}, 64, 40));
  EXPECT_EQ(r.bar->Highlights(), (std::vector<int>{40, 47, 52, 56, 59, 64}));  // the first six
  EXPECT_EQ(r.bar->BassMark(), 40);
  // Without notes, the top and bass given in the block must not be shown either.
  r.bar->SetChord(false, chord({}, 64, 40));
  EXPECT_EQ(r.bar->TopMark(), -1);
  EXPECT_EQ(r.bar->BassMark(), -1);

  // True makes the chord read-only: clearing is disabled, while playing stays enabled.
  r.bar->SetChord(true, chord({60, 64}, 64, 60));
  EXPECT_FALSE(r.bar->CommandStateOf(40140).enabled);
  EXPECT_TRUE(r.bar->CommandStateOf(40141).enabled);
  // The command is sent directly, past the disabled button, so the handler itself has to refuse
  // it.
  r.bar->OnCommand(40140);
  EXPECT_TRUE(r.host.posted.empty());
  EXPECT_EQ(r.bar->Highlights().size(), 2u);
}

TEST(KbdBar, ClearPostsTheBlockWithoutABassLetter) {
  BarRig r;
  r.make();
  r.bar->SetChord(false, chord({60, 64, 67}, 67, 48));
  r.bar->OnCommand(40140);
  ASSERT_EQ(r.host.posted.size(), 1u);
  EXPECT_EQ(r.host.posted[0].first, 0);
  const ChordBlock b = ChordBlock::Unpack(r.host.posted[0].second);
  EXPECT_EQ(b.count, 0);
  // Letter 7 means no letter; it is also what Unpack puts in place of a letter out of range.
  EXPECT_EQ(b.bass.letter, 7);
  EXPECT_TRUE(r.bar->Highlights().empty());
  EXPECT_EQ(r.bar->TopMark(), -1);
  // The play button asks for the current chord.
  QTest::mousePress(r.bar->ButtonOf(40141), Qt::LeftButton);
  QTest::mouseRelease(r.bar->ButtonOf(40141), Qt::LeftButton);
  // A press and its release together must give one audition, not two.
  EXPECT_EQ(r.host.auditions, (std::vector<std::pair<int, int>>{{-1, -1}}));
}

TEST(KbdBar, PlayedNotesFadeAndClear) {
  // Fading is measured on this clock, which moves only when told to. It is declared before the rig
  // so that it is in place for the bar's whole life.
  zk::mm::ManualClock clock(5000);
  zk::mm::ScopedClock scoped(clock);
  BarRig r;
  r.make();
  // A message is packed with the status in the low byte, then the note, then the velocity.
  r.bar->ShowNote(0x90 | 60 << 8 | 100 << 16);
  r.bar->ShowNote(0x90 | 130 << 8 | 100 << 16);  // outside the keys: kept, drawn nowhere
  r.bar->ShowNote(0x90 | 60 << 8 | 90 << 16);    // again: one entry
  ASSERT_EQ(r.bar->Playing().size(), 2u);
  EXPECT_TRUE(r.bar->TimerRunning());
  r.bar->ShowNote(0x80 | 60 << 8);
  // Releasing keeps the entry, since the note still has to fade. Index 1 is note 60 here; 130 has
  // had no release.
  EXPECT_FALSE(r.bar->Playing()[1].held);
  r.bar->ShowNote(0x90 | 128 << 8);  // clears all
  EXPECT_TRUE(r.bar->Playing().empty());
  r.bar->ShowNote(0x90 | 62 << 8 | 100 << 16);
  r.bar->ShowNote(0x90 | 62 << 8);  // a note-on of velocity 0 releases
  // Press and release both happened at 5000, so the note cannot age before this jump to 6300.
  clock.advance(1300);
  // The next display tick clears them; a loaded machine may deliver it late.
  for (int i = 0; i < 100 && (!r.bar->Playing().empty() || r.bar->TimerRunning()); ++i) QTest::qWait(20);
  EXPECT_TRUE(r.bar->Playing().empty());
  EXPECT_FALSE(r.bar->TimerRunning());
}

TEST(KbdBar, HidingResets) {
  BarRig r;
  r.make();
  r.bar->SetMidiInputState(1);
  r.bar->ShowNote(0x90 | 60 << 8 | 100 << 16);
  // Taken before hiding, because making and showing the bar may already have asked for voicings.
  const int voicings = r.host.voicings;
  r.bar->hide();
  EXPECT_EQ(r.bar->MidiInputState(), 0);
  EXPECT_FALSE(r.bar->TimerRunning());
  // Note 60 was never released, so hiding has to drop held notes as well.
  EXPECT_TRUE(r.bar->Playing().empty());
  r.bar->show();
  EXPECT_GT(r.host.voicings, voicings);
}

TEST(KbdBar, ThruSurvivesARestartAndTheModeIsNotWritten) {
  BarRig r;
  r.make();
  EXPECT_TRUE(r.bar->IsMidiThru());
  EXPECT_EQ(r.bar->GetMidiMode(), 2);
  bool mirroredThru = true;
  int mirroredMode = -1;
  // The starting values differ from the expected ones, so the checks below fail if the callback is
  // not run.
  r.bar->mirror = [&](bool t, int m, bool) { mirroredThru = t, mirroredMode = m; };
  r.bar->OnCommand(40171);
  r.bar->OnCommand(40172);
  EXPECT_FALSE(mirroredThru);
  EXPECT_EQ(mirroredMode, 0);
  // The menu has no parent, so the test owns it. Its first entry shows thru and its second the
  // mode 0 just chosen.
  std::unique_ptr<QMenu> menu(r.bar->CreateMidiOptionsMenu(nullptr));
  EXPECT_FALSE(menu->actions()[0]->isChecked());
  EXPECT_TRUE(menu->actions()[1]->isChecked());
  r.drop();
  // The fallback 9 is a value the bar does not use here: thru reads 0, so it was stored, while the
  // mode reads 9, so it was not.
  EXPECT_EQ(r.profile.getInt("General", "MIDIThru", 9), 0);
  EXPECT_EQ(r.profile.getInt("General", "MIDIMode", 9), 9);
  r.make();
  EXPECT_FALSE(r.bar->IsMidiThru());
  EXPECT_EQ(r.bar->GetMidiMode(), 2);
  // Values out of range.
  r.drop();
  // Written while no bar exists that could save over them. Mode 7 falls back to 2, and thru -3
  // ends up on.
  r.profile.writeInt("General", "MIDIMode", 7);
  r.profile.writeInt("General", "MIDIThru", -3);
  r.make();
  EXPECT_EQ(r.bar->GetMidiMode(), 2);
  EXPECT_TRUE(r.bar->IsMidiThru());
}

TEST(KbdBar, DockedAndFloatingLayouts) {
  BarRig r;
  r.make();
  EXPECT_EQ(r.bar->widget()->size(), CMiniKBDBar::DockedSize());
  // The 29 white keys end at 48 + 29 * 10 = 338, and the button begins 3 further on. Floating,
  // they end at 46 + 29 * 12 = 394, and it begins 4 further on.
  EXPECT_EQ(r.bar->ButtonOf(40143)->geometry(), QRect(341, 2, 12, 22));
  EXPECT_FALSE(r.bar->ButtonOf(40026)->isVisible());  // the MIDI input button stays hidden
  r.bar->setFloating(true);
  // Lets the events caused by floating run before the geometry is read.
  QTest::qWait(10);
  EXPECT_EQ(r.bar->widget()->size(), CMiniKBDBar::FloatingSize());
  EXPECT_EQ(r.bar->ButtonOf(40143)->geometry(), QRect(398, 4, 12, 65));
  EXPECT_EQ(r.bar->ButtonOf(40141)->pos(), QPoint(6, 47));
}

TEST(ChordBlockBytes, RoundTripAndOutsideValues) {
  ChordBlock b = chord({60, 64, 67}, 67, 48);
  // Four different values, so that swapped flags would not go unnoticed.
  b.flags = {1, 2, 3, 4};
  const auto bytes = b.Pack();
  const ChordBlock c = ChordBlock::Unpack(bytes);
  EXPECT_EQ(c.Pack(), bytes);
  EXPECT_EQ(c.top.MidiNote(), 67);

  struct Case {
    std::int16_t count;
    std::int32_t letter;
    int shown;
    std::int32_t letterAfter;
  };
  // Counts are limited to 0 to 6 when shown: -4 gives 0 and 32767 gives 6. Letters outside 0 to 7
  // become 7, so both 9 and -1 do.
  const Case cases[] = {{-4, 2, 0, 2}, {7, 9, 6, 7}, {3, -1, 3, 7}, {6, 7, 6, 7}, {32767, 0, 6, 0}};
  for (const Case& k : cases) {
    auto raw = bytes;
    // The count is in bytes 0 and 1, low byte first: -4 is 0xFFFC and is stored as FC, FF. The top
    // note's letter takes bytes 20 to 23 in the same order.
    raw[0] = std::uint8_t(k.count), raw[1] = std::uint8_t(std::uint16_t(k.count) >> 8);
    for (int i = 0; i < 4; ++i) raw[std::size_t(20 + i)] = std::uint8_t(std::uint32_t(k.letter) >> (8 * i));
    const ChordBlock u = ChordBlock::Unpack(raw);
    EXPECT_EQ(u.ShownCount(), k.shown) << k.count;
    EXPECT_EQ(u.top.letter, k.letterAfter) << k.letter;
  }
  // Ten bytes are too few for a block. The result is an empty chord, even though the first two
  // bytes hold a count of 3.
  EXPECT_EQ(ChordBlock::Unpack(std::span<const std::uint8_t>(bytes.data(), 10)).count, 0);
}

}  // namespace
}  // namespace zk::accomp::ui
