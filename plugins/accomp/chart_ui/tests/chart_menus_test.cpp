// The chord, bass and context menus: live preview, commit and roll back, defaults, keys, enable
// rules, and the owner-drawn look.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QWidget>
#include <functional>
#include <vector>

#include "zk/accomp/chart_ui/chart_menus.h"
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {
namespace {

// Letters count from C as 0, so 5 is A, and letter 3 with accidental 1 is F sharp. Root and
// position get the same note, with the position one octave higher, and type 0 is the plain major
// chord the tests compare against.
Chord chordOf(int letter, int type = 0, int accidental = 0) {
  Chord c;
  c.root.Set(letter, accidental);
  c.root.octave = 4;
  c.position.Set(letter, accidental);
  c.position.octave = 5;
  c.type = static_cast<std::int16_t>(type);
  return c;
}

// Stands in for the chart view. The chart, the undo history and the cursor move are real, so tests
// can check what a menu did to them; the other requests are counted, recorded or ignored, and the
// screen points are fixed.
struct Host : ChartMenuHost {
  Host() { widget.resize(400, 300); }
  QWidget* MenuParent() override { return &widget; }
  CChordChart& MenuChart() override { return chart; }
  UndoHistory& MenuUndo() override { return undo; }
  bool SharpNames() const override { return sharps; }
  bool ShowPositionNote() const override { return true; }
  bool SelectionActive() const override { return selection; }
  bool Locked() const override { return false; }
  QPoint SlotScreenPoint(ChartPos) override { return QPoint(20, 20); }
  QRect ChordScreenBox(ChartPos) override { return QRect(10, 0, 30, 18); }
  void MoveCursorTo(ChartPos pos) override { chart.SetCursor(pos, false); }
  void ShowChordStatus(ChartPos, bool) override {}
  void RefreshPositionLayout(bool) override {}
  void InvalidateView() override {}
  void CountChange() override { ++changes; }
  void PostChangeChords() override { ++posts; }
  void ShowStatusPrompt(const std::string&) override {}
  void ResetStatusPrompt() override {}
  // Keeps the calls in order, which lets the audition test compare the whole sequence and not just
  // the last state.
  void SendAuditionCommand(int index, int state) override { auditions.emplace_back(index, state); }
  bool IsAuditionEnabled(int) const override { return true; }
  void StepPositionNote(bool) override {}
  bool ClipboardOffersSong() const override { return false; }
  bool ClipboardOffersPatterns() const override { return false; }
  // Records the command id without running it, so a test can tell a command handed to the view
  // from a change the menus made themselves.
  void RunMenuCommand(int id, ChartPos) override { commands.push_back(id); }

  QWidget widget;
  CChordChart chart;
  UndoHistory undo{100};
  bool sharps = true;
  bool selection = false;
  int changes = 0, posts = 0;
  std::vector<std::pair<int, int>> auditions;
  std::vector<int> commands;
};

// A menu without the property yields 0, because an invalid QVariant converts to zero.
ChordMenuKind kindOf(QMenu* m) { return static_cast<ChordMenuKind>(m->property("zkKind").toInt()); }

// The match is exact and includes any mnemonic ampersand, so the row that shows 7 must be looked
// up as "&7". With no match it returns null, and setActiveAction with null just clears the active
// row.
QAction* byText(QMenu* m, const QString& text) {
  for (QAction* a : m->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Delivers a press straight to the given menu, with no release. The text matters as much as the
// key code: "m" and "M" share Key_M here and differ in their text alone.
void key(QMenu* m, int k, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, k, mods, text);
  QApplication::sendEvent(m, &press);
}

// Hiding the active popup makes the one beneath it active, so the loop unwinds a chain of submenus
// from the innermost outwards and ends when none is left.
void closeAll() {
  while (QWidget* p = QApplication::activePopupWidget()) p->hide();
}

// Each test gets a fresh chart, undo history and menus. Tests queue their steps with drive first
// and then call a Show method, which is what makes the steps run.
struct ChordMenus : ::testing::Test {
  ChordMenus() {
    host.chart.ChangeMeter(0, Meter(4, 4, 4), host.chart.GetLength());
    host.chart.SetChord(ChartPos(0, 0), chordOf(0));  // C major runs on over the empty slots
  }
  // Runs steps on the menus as they open; each step gets the menu and answers whether it acted.
  void drive(std::vector<std::function<bool(QMenu*)>> steps) {
    // The hook stays installed after drive returns, so it must share ownership of the queue; a
    // reference to the local vector would dangle by the time a menu opens.
    auto queue = std::make_shared<std::vector<std::function<bool(QMenu*)>>>(std::move(steps));
    menus.onMenuShown = [queue](QMenu* m) {
      if (queue->empty()) return;
      auto step = queue->front();
      // A step that answers false stays in front and is offered the next menu shown. That is why
      // steps check the menu's kind first: a step for the type rows waits while the root menu
      // opens.
      if (step(m)) queue->erase(queue->begin());
    };
  }
  // Must stay above menus: members are built in declaration order, and menus is constructed from
  // host.
  Host host;
  ChartMenus menus{host};
};

TEST_F(ChordMenus, HoverPreviewsAndCancelLeavesNothing) {
  const ChartPos pos(4, 0);
  Chord seen;
  drive({[&](QMenu* notes) {
    if (kindOf(notes) != ChordMenuKind::Roots) return false;
    // Root rows run in semitones from C, so index 9 is A and index 1 is C#.
    notes->setActiveAction(notes->actions()[9]);  // "A"
    // The preview is written into the chart itself, so it has to be read before closeAll takes it
    // back.
    seen = host.chart.GetChordAt(pos);
    closeAll();
    return true;
  }});
  menus.ShowChordPopup(pos, false);
  EXPECT_EQ(seen.root.letter, 5);  // A major previewed
  EXPECT_EQ(seen.type, 0);
  // The slot had no chord of its own before the popup. Restoring it must remove the previewed
  // start again, not leave a C major chord behind that merely sounds the same.
  EXPECT_FALSE(host.chart.IsChordStart(pos));
  EXPECT_FALSE(host.undo.CanUndo());
  // Position (-1, -1) marks that no menu is open.
  EXPECT_EQ(menus.menuPos, ChartPos(-1, -1));
}

TEST_F(ChordMenus, ChoosingARowReplacesAndTheSameChordRecordsNothing) {
  const ChartPos pos(0, 0);
  // "m7" in the "A" popup over C major: one Replace record.
  drive({[&](QMenu* notes) {
           if (kindOf(notes) != ChordMenuKind::Roots) return false;
           notes->setActiveAction(notes->actions()[9]);
           return true;
         },
         [&](QMenu* types) {
           if (kindOf(types) != ChordMenuKind::ChordTypes) return false;
           types->setActiveAction(byText(types, "m7"));
           key(types, Qt::Key_Return, "\r");
           return true;
         }});
  menus.ShowChordPopup(pos, false);
  const Chord c = host.chart.GetChordAt(pos);
  EXPECT_EQ(c.root.letter, 5);
  EXPECT_EQ(c.type, ChordTypeTable::FindByIds(2, 1, 4));
  // Fatal on purpose, because the next line dereferences the head of the undo list.
  ASSERT_EQ(host.undo.UndoCount(), 1u);
  EXPECT_EQ(host.undo.UndoHead()->name, "Replace chord(s)");
  // Passing over A and its rows changed the chart for the preview, but the post comes once, with
  // the commit.
  EXPECT_EQ(host.posts, 1);

  // The same chord again: nothing recorded.
  drive({[&](QMenu* types) {
    if (kindOf(types) != ChordMenuKind::ChordTypes) return false;
    types->setActiveAction(byText(types, "m7"));
    key(types, Qt::Key_Return, "\r");
    return true;
  }});
  host.chart.SetCursor(pos, false);
  menus.openOnDefault = true;  // opens on the chord's own root and row
  menus.ShowChordPopup(pos, false);
  EXPECT_EQ(host.undo.UndoCount(), 1u);
  EXPECT_EQ(host.chart.GetChordAt(pos).type, c.type);
}

TEST_F(ChordMenus, RowKeysExecuteLowerCaseOnly) {
  const ChartPos pos(0, 0);
  struct Case {
    QString text;
    std::int16_t type;  // -1: the key does nothing
  };
  // Expected types come from the table by ids, so the cases do not depend on the order of its
  // rows. The upper-case entries repeat keys that work in lower case.
  const Case cases[] = {{"m", ChordTypeTable::FindByIds(2, 1, 1)},
                        {"7", ChordTypeTable::FindByIds(1, 1, 3)},
                        {"j", ChordTypeTable::FindByIds(1, 1, 8)},
                        {"b", ChordTypeTable::FindByIds(2, 1, 6)},
                        {"s", ChordTypeTable::FindByIds(3, 1, 1)},
                        {"a", ChordTypeTable::FindByIds(5, 1, 1)},
                        {"d", ChordTypeTable::FindByIds(4, 1, 1)},
                        {"M", -1},
                        {"J", -1}};
  for (const auto& c : cases) {
    host.chart.SetChord(pos, chordOf(0));
    // Read after the chord is reset, so the comparison below sees just what the menu recorded,
    // even though the history keeps growing from case to case.
    const std::size_t before = host.undo.UndoCount();
    drive({[&](QMenu* notes) {
             if (kindOf(notes) != ChordMenuKind::Roots) return false;
             notes->setActiveAction(notes->actions()[0]);
             return true;
           },
           [&](QMenu* types) {
             if (kindOf(types) != ChordMenuKind::ChordTypes) return false;
             // Letters are turned into key codes by their distance from A: both "m" and "M" give
             // Key_A + 12, which is Key_M. The one digit in the table is 7.
             key(types, c.text[0].isDigit() ? Qt::Key_7 : Qt::Key_A + (c.text[0].toUpper().unicode() - 'A'), c.text);
             // A key that does nothing leaves the popup up, and ShowChordPopup could not finish.
             // After a key that chose a row nothing is open and this is skipped.
             if (QApplication::activePopupWidget()) closeAll();
             return true;
           }});
    menus.ShowChordPopup(pos, false);
    if (c.type < 0) {
      EXPECT_EQ(host.undo.UndoCount(), before) << c.text.toStdString();
      EXPECT_EQ(host.chart.GetChordAt(pos).type, 0) << c.text.toStdString();
    } else {
      EXPECT_EQ(host.chart.GetChordAt(pos).type, c.type) << c.text.toStdString();
      EXPECT_EQ(host.undo.UndoCount(), before + 1) << c.text.toStdString();
    }
  }
}

TEST_F(ChordMenus, BassPopupDropsEqualAndNonBasicBasses) {
  const ChartPos pos(0, 0);
  // Position is captured by value because the installed hook keeps the step after this call has
  // returned.
  auto chooseBass = [&](int position) {
    drive({[&, position](QMenu* bass) {
      if (kindOf(bass) != ChordMenuKind::Bass) return false;
      bass->setActiveAction(bass->actions()[position]);
      key(bass, Qt::Key_Return, "\r");
      return true;
    }});
    menus.ShowBassPopup(pos);
  };
  chooseBass(4);  // E under C major
  EXPECT_EQ(host.chart.GetChordAt(pos).bass.letter, 2);
  EXPECT_EQ(host.undo.UndoCount(), 1u);
  // Taking the E away is itself a change, so the count goes from 1 to 2 although the result has no
  // bass.
  chooseBass(0);  // C, the root itself: no bass
  EXPECT_FALSE(host.chart.GetChordAt(pos).bass.HasLetter());
  EXPECT_EQ(host.undo.UndoCount(), 2u);
  // Set directly on the chart and not through the menus, so it adds no undo record and the count
  // of 2 below still refers to the two bass choices.
  host.chart.SetChord(pos, chordOf(0, ChordTypeTable::FindByIds(1, 2, 3)));  // C9, not a basic type
  chooseBass(4);
  EXPECT_FALSE(host.chart.GetChordAt(pos).bass.HasLetter());
  EXPECT_EQ(host.undo.UndoCount(), 2u);
  // Cancelled: the chord is put back.
  host.chart.SetChord(pos, chordOf(0));
  drive({[&](QMenu* bass) {
    bass->setActiveAction(bass->actions()[7]);
    // Checked inside the step, since the previewed bass exists just while the popup is open. Row 7
    // is seven semitones above C.
    EXPECT_EQ(host.chart.GetChordAt(pos).bass.letter, 4);  // G previewed
    closeAll();
    return true;
  }});
  menus.ShowBassPopup(pos);
  EXPECT_FALSE(host.chart.GetChordAt(pos).bass.HasLetter());
}

TEST_F(ChordMenus, DefaultsMarkRootRowAndColumnTwoItem) {
  // The menu is inspected without being shown, and the unique_ptr deletes it together with its
  // submenus.
  std::unique_ptr<QMenu> notes(menus.BuildChordMenu(true, nullptr));
  // C#7(b9): root 1, the 7 row, the fifth item of its column-2 popup.
  EXPECT_EQ(menus.MarkChordMenuDefault(notes.get(), 1, ChordTypeTable::FindByIds(1, 2, 4)), 21204);
  QAction* root = ChartMenus::DefaultAction(notes.get());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(), "C#");
  // DefaultAction looks at one menu level, so the test follows the marks down: the root, its type
  // row, then the item in that row's popup.
  QAction* row = ChartMenus::DefaultAction(root->menu());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(), "&7");
  EXPECT_EQ(ChartMenus::DefaultAction(row->menu())->text(), "b9");
  EXPECT_TRUE(row->font().bold());
  // The result tells three cases apart: a positive id for an item in a column-2 popup, -1 for a
  // type that is a row itself, and 0 for a type the menu has no place for.
  EXPECT_EQ(menus.MarkChordMenuDefault(notes.get(), 2, ChordTypeTable::FindByIds(1, 1, 8)), -1);  // maj7: column 1
  EXPECT_EQ(menus.MarkChordMenuDefault(notes.get(), 2, ChordTypeTable::FindByIds(1, 1, 6)), 0);   // not offered
  ChartMenus::ClearMenuDefaults(notes.get());
  EXPECT_EQ(ChartMenus::DefaultAction(notes.get()), nullptr);
  // Root 2 is the one the maj7 call marked, so this checks that clearing reaches the submenus as
  // well as the top level.
  EXPECT_EQ(ChartMenus::DefaultAction(notes->actions()[2]->menu()), nullptr);
}

TEST_F(ChordMenus, ContextMenuEnableRulesAndLiveBass) {
  host.chart.AddPartMark(0);
  QMenu* shown = nullptr;
  drive({[&](QMenu* m) {
    shown = m;
    auto find = [&](int id) -> QAction* {
      // Searches depth first through the submenus. It is a std::function because the lambda calls
      // itself. Separators and other items without data read as 0 and match none of the ids asked
      // for.
      std::function<QAction*(QMenu*)> walk = [&](QMenu* menu) -> QAction* {
        for (QAction* a : menu->actions()) {
          if (a->data().toInt() == id) return a;
          if (a->menu())
            if (QAction* in = walk(a->menu())) return in;
        }
        return nullptr;
      };
      return walk(m);
    };
    EXPECT_FALSE(find(40016)->isEnabled());  // measure 0 starts a meter but is not deletable
    EXPECT_FALSE(find(40013)->isEnabled());
    EXPECT_TRUE(find(40015)->isEnabled());
    EXPECT_NE(find(40010)->menu(), nullptr);  // without a selection: the Enharmonic submenu
    EXPECT_FALSE(find(57643)->isEnabled());
    QAction* bassItem = find(40034);
    EXPECT_TRUE(bassItem->isEnabled());
    m->setActiveAction(bassItem);
    QMenu* bass = bassItem->menu();
    bass->setActiveAction(bass->actions()[4]);  // E
    EXPECT_EQ(host.chart.GetChordAt(ChartPos(0, 0)).bass.letter, 2);
    // Moving to another item counts as leaving the bass submenu, so the previewed E must go even
    // though the context menu stays open.
    m->setActiveAction(find(40009));  // leaving for Transpose puts the bass back
    EXPECT_FALSE(host.chart.GetChordAt(ChartPos(0, 0)).bass.HasLetter());
    m->setActiveAction(bassItem);
    bass->setActiveAction(bass->actions()[4]);
    key(bass, Qt::Key_Return, "\r");
    return true;
  }});
  menus.ShowContextMenu(ChartPos(0, 0));
  // Shows that the step really ran; otherwise the expectations inside it would have been skipped
  // unnoticed. The pointer is just compared with null, as the menu may be gone by now.
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(host.chart.GetChordAt(ChartPos(0, 0)).bass.letter, 2);
  // The first E was a preview that got rolled back, so the one record belongs to the second,
  // confirmed E.
  EXPECT_EQ(host.undo.UndoCount(), 1u);
  // The bass choice is carried out by the menus themselves and must not also reach the view as a
  // command.
  EXPECT_TRUE(host.commands.empty());

  // With a selection Enharmonic is a command; a command is handed to the view.
  host.selection = true;
  drive({[&](QMenu* m) {
    for (QAction* a : m->actions())
      if (a->data().toInt() == 40010) {
        EXPECT_EQ(a->menu(), nullptr);
        m->setActiveAction(a);
      }
    key(m, Qt::Key_Return, "\r");
    return true;
  }});
  host.chart.SetChord(ChartPos(1, 0), chordOf(3, 0, 1));
  menus.ShowContextMenu(ChartPos(1, 0));
  EXPECT_EQ(host.commands, std::vector<int>{40010});
}

TEST_F(ChordMenus, AuditionKeysWhileTracking) {
  host.chart.SetChord(ChartPos(2, 0), chordOf(4));
  drive({[&](QMenu* notes) {
    key(notes, Qt::Key_3, "3");
    // The key helper sends presses alone, and O needs its release too: pressing moves the cursor
    // to the previous chord, releasing brings it back to the menu's slot.
    QKeyEvent oPress(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier, "o");
    QApplication::sendEvent(notes, &oPress);
    EXPECT_EQ(host.chart.GetCursor(), ChartPos(0, 0));  // the chord before
    QKeyEvent oRelease(QEvent::KeyRelease, Qt::Key_O, Qt::NoModifier, "o");
    QApplication::sendEvent(notes, &oRelease);
    EXPECT_EQ(host.chart.GetCursor(), ChartPos(2, 0));
    closeAll();
    return true;
  }});
  menus.ShowChordPopup(ChartPos(2, 0), false);
  // Order is part of the check. Key 3 arrives as index 2, counted from zero, while O down and O up
  // carry index -1 with states 1 and 0.
  EXPECT_EQ(host.auditions, (std::vector<std::pair<int, int>>{{2, -1}, {-1, 1}, {-1, 0}, {-1, -1}}));
}

// ---- the owner-drawn look

QImage drawItem(ChordMenuStyle& style, QMenu& menu, const QString& text, bool bold = false) {
  // The option is filled by hand so one item can be drawn without showing the menu. Fixed size and
  // palette keep the pixel checks below independent of the desktop theme.
  QStyleOptionMenuItem opt;
  opt.initFrom(&menu);
  opt.rect = QRect(0, 0, 100, 20);
  opt.text = text;
  opt.font = menu.font();
  opt.font.setBold(bold);
  opt.state = QStyle::State_Enabled;
  opt.menuItemType = QStyleOptionMenuItem::Normal;
  opt.palette.setColor(QPalette::Window, Qt::white);
  opt.palette.setColor(QPalette::WindowText, Qt::black);
  QImage img(100, 20, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so without the fill the ink counts would be random.
  img.fill(Qt::white);
  QPainter p(&img);
  style.drawControl(QStyle::CE_MenuItem, &opt, &p, &menu);
  return img;
}

TEST(ChordMenuLook, SizesAndPianoKeys) {
  Host host;
  ChartMenus menus(host);
  std::unique_ptr<QMenu> bass(menus.BuildBassMenu(true, nullptr));
  // Expected widths are computed from the menu's own font, so they hold whichever font the machine
  // has. Some labels are measured by a shorter text: "None" takes the room of "No", and a sharp
  // adds 26 pixels for its key.
  const QFontMetrics fm(bass->font());
  EXPECT_EQ(ChordMenuStyle::ItemTextWidth(" ", fm), 4);
  EXPECT_EQ(ChordMenuStyle::ItemTextWidth("", fm), 4);
  EXPECT_EQ(ChordMenuStyle::ItemTextWidth("None", fm), fm.horizontalAdvance("No"));
  EXPECT_EQ(ChordMenuStyle::ItemTextWidth("m(maj7)", fm), fm.horizontalAdvance("mma7"));
  EXPECT_EQ(ChordMenuStyle::ItemTextWidth("C#", fm), fm.horizontalAdvance("C#") + 26);

  // Building and converting the menus again adds no owner-drawn text entries.
  std::unique_ptr<QMenu> again(menus.BuildBassMenu(true, nullptr));
  // Equal indexes show that a second build reuses the stored text for a label.
  EXPECT_EQ(again->actions()[12]->property("zkTextIndex"), bass->actions()[12]->property("zkTextIndex"));
  std::unique_ptr<QMenu> notes(menus.BuildChordMenu(false, nullptr));
  const int highest = notes->actions()[11]->menu()->actions()[9]->property("zkTextIndex").toInt();
  std::unique_ptr<QMenu> notes2(menus.BuildChordMenu(false, nullptr));
  EXPECT_EQ(notes2->actions()[11]->menu()->actions()[9]->property("zkTextIndex").toInt(), highest);

  // The cast is unchecked and relies on BuildBassMenu giving its menu a ChordMenuStyle.
  ChordMenuStyle& style = *static_cast<ChordMenuStyle*>(bass->style());
  const QRgb grey = qRgb(144, 144, 144);
  const QImage sharp = drawItem(style, *bass, "C#");
  // In an item 100 wide the key covers x from 40 on, so 45 and 98 lie on it and 20 does not. With
  // a height of 20 the line at the middle is at y 10.
  EXPECT_EQ(sharp.pixel(45, 4), grey);  // inside the key on the right 60 percent
  EXPECT_EQ(sharp.pixel(98, 16), grey);
  EXPECT_NE(sharp.pixel(20, 5), grey);            // the left 40 percent stays white
  EXPECT_EQ(sharp.pixel(20, 10), qRgb(0, 0, 0));  // the line at mid-height
  const QImage e = drawItem(style, *bass, "E");
  EXPECT_EQ(e.pixel(50, 19), qRgb(0, 0, 0));  // the E-F boundary under E
  // F is drawn lower than E: its lowest ink lies further down.
  auto lowestInk = [](const QImage& img) {
    // Scans upwards, so the first dark pixel found is the lowest. It starts at height - 2, row 18
    // of 20, to leave out the bottom row where a key boundary may be drawn. An image without ink
    // gives -1.
    for (int y = img.height() - 2; y >= 0; --y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 128) return y;
    return -1;
  };
  EXPECT_GT(lowestInk(drawItem(style, *bass, "F")), lowestInk(drawItem(style, *bass, "G")));
  // A default item is bold: more ink than the plain one.
  auto ink = [](const QImage& img) {
    // Counts pixels darker than mid grey, so light antialiasing at the edges of letters does not
    // add to the sum.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 128;
    return n;
  };
  EXPECT_GT(ink(drawItem(style, *bass, "None", true)), ink(drawItem(style, *bass, "None")));
}

}  // namespace
}  // namespace zk::accomp
