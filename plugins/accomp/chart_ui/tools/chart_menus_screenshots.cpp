// The chart's popup menus and the chord bank bar: accomp_chart_menus_screenshots OUTPUT_FOLDER
// writes chord_popup.png (the piano root list with the root's chord-type rows open, the current
// chord's items bold), bass_popup.png, slot_menu.png (menu 135), rhythm_menu.png (menu 143),
// chord_bank_bar.png (a starter bank) and chord_bank_bar_song.png (the song view).
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "zk/accomp/chart_ui/chart_menus.h"
#include "zk/accomp/chart/chord_bank.h"
#include "zk/accomp/chart_ui/chord_bank_bar.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/shots.h"

namespace {

using namespace zk::accomp;
namespace fs = std::filesystem;

// Builds the chart's menus and the chord bank bar against small host objects and saves pictures of
// them. Menus are grabbed without being popped up, and grabMenus joins a chain of them into one
// image. The bank bar instead sits in a shown main window, first with a bank from a scratch
// folder, then with the chords of a song built here. Both hosts mostly answer with fixed values
// and ignore commands, so no player or full chart view is needed.
Chord chordOf(int letter, int accidental, int type) {
  Chord c;
  c.root.Set(letter, accidental);
  c.root.octave = 4;
  c.position.Set(letter, accidental);
  c.position.octave = 5;
  c.type = static_cast<std::int16_t>(type);
  return c;
}

// Only the chart and the undo history are real objects; the other answers are constants or empty
// actions. The host must outlive the ChartMenus built on it.
struct MenuHost : ChartMenuHost {
  QWidget* MenuParent() override { return nullptr; }
  CChordChart& MenuChart() override { return chart; }
  UndoHistory& MenuUndo() override { return undo; }
  bool SharpNames() const override { return true; }
  bool ShowPositionNote() const override { return true; }
  bool SelectionActive() const override { return false; }
  bool Locked() const override { return false; }
  QPoint SlotScreenPoint(ChartPos) override { return {}; }
  QRect ChordScreenBox(ChartPos) override { return {}; }
  void MoveCursorTo(ChartPos) override {}
  void ShowChordStatus(ChartPos, bool) override {}
  void RefreshPositionLayout(bool) override {}
  void InvalidateView() override {}
  void CountChange() override {}
  void PostChangeChords() override {}
  void ShowStatusPrompt(const std::string&) override {}
  void ResetStatusPrompt() override {}
  void SendAuditionCommand(int, int) override {}
  bool IsAuditionEnabled(int) const override { return false; }
  void StepPositionNote(bool) override {}
  bool ClipboardOffersSong() const override { return true; }
  bool ClipboardOffersPatterns() const override { return false; }
  void RunMenuCommand(int, ChartPos) override {}
  CChordChart chart;
  UndoHistory undo{100};
};

// Keeps the folder, the last bank path and a chart pointer it does not own, so the song must
// outlive the bar's use of this host.
struct BankHost : ChordBankHost {
  fs::path BanksFolder() override { return folder; }
  std::string LastBankFile() override { return last; }
  void SetLastBankFile(const std::string& p) override { last = p; }
  CChordChart* Chart() override { return chart; }
  bool ChartFocusFlag() override { return false; }
  void SetChartFocusFlag(bool) override {}
  void VoiceChord(Chord&) override {}
  void VoiceChordAfter(Chord&, const Chord&) override {}
  void SetCurrentChord(const Chord&) override {}
  bool PlaysThroughRealTimeOutput() override { return true; }
  void RestartHostPlayback() override {}
  void SendAuditionCommand(int, int) override {}
  bool IsAuditionEnabled(int) override { return false; }
  void PostSetChordNotes(const ChordNotesRecord&) override {}
  void ShowStatusPrompt(const std::string&) override {}
  fs::path folder;
  std::string last;
  CChordChart* chart = nullptr;
};

// A popup menu and, beside it, the submenus the active items open.
QImage grabMenus(std::vector<QMenu*> chain) {
  std::vector<QImage> images;
  int w = 0, h = 0;
  for (QMenu* m : chain) {
    // The menus are never shown, so style and size have to be settled by hand before the grab.
    m->ensurePolished();
    m->adjustSize();
    images.push_back(m->grab().toImage());
    // Neighbours overlap by 4 px. Two menus 100 wide give 96 + 96 + 8 = 200, and the second ends
    // at 196. The 40 px added to the height cover two steps of 20, so a chain of three fits.
    w += images.back().width() - 4;
    h = std::max(h, images.back().height() + 40);
  }
  QImage out(w + 8, h, QImage::Format_RGB32);
  out.fill(QColor(240, 240, 240));
  QPainter p(&out);
  int x = 0, y = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    p.drawImage(x, y, images[i]);
    x += images[i].width() - 4;
    y += 20;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();

  MenuHost host;
  ChartMenus menus(host);
  {
    // D7(b9) under the cursor: D, the 7 row and its b9 item bold.
    std::unique_ptr<QMenu> notes(menus.BuildChordMenu(true, nullptr));
    menus.MarkChordMenuDefault(notes.get(), 2, ChordTypeTable::FindByIds(1, 2, 4));
    // Menu entries run in semitones, so D is index 2 here and E is index 4 in the bass menu,
    // unlike the letter numbers of chordOf, where D is 1.
    QMenu* types = notes->actions()[2]->menu();
    QMenu* column2 = types->actions()[2]->menu();
    // Makes D the active item, so the list shows which entry the submenu beside it belongs to.
    notes->setActiveAction(notes->actions()[2]);
    tool.save(grabMenus({notes.get(), types, column2}), "chord_popup.png");
  }
  {
    std::unique_ptr<QMenu> bass(menus.BuildBassMenu(false, nullptr));
    // QAction returns its font by value, so the bold copy has to be set back.
    QFont bold = bass->actions()[4]->font();
    bold.setBold(true);
    bass->actions()[4]->setFont(bold);  // E, the chord's bass
    tool.save(grabMenus({bass.get()}), "bass_popup.png");
  }
  {
    std::unique_ptr<QMenu> slot(menus.BuildContextMenu(nullptr));
    tool.save(grabMenus({slot.get()}), "slot_menu.png");
    std::unique_ptr<QMenu> rhythm(menus.BuildRhythmContextMenu(nullptr));
    tool.save(grabMenus({rhythm.get()}), "rhythm_menu.png");
  }

  // The bank bar over a copy of the starter banks, then in the song view.
  const zk::shots::ScratchDir scratch("zk_chart_menus_shots_");
  // The bar works on this copy, so anything it writes to a bank leaves the source tree alone.
  const fs::path folder = scratch.copy(fs::path(ZK_SOURCE_DIR) / "data/accomp/ChordBanks");
  CChordChart song;
  const int types[] = {0, 36, 2, 7, 0, 39, 2, 58};
  // Stepping three letters at a time gives C, F, B, E, A, D, G, C, with the D at measure 5 lowered
  // to D flat. The two C chords have different types, so all eight chords differ.
  for (int m = 0; m < 8; ++m) song.SetChord(ChartPos(m, 0), chordOf((m * 3) % 7, m == 5 ? -1 : 0, types[m]));
  BankHost bankHost;
  bankHost.folder = folder;
  // Set before the bar is constructed, so the host can already name this bank when the bar asks.
  bankHost.last = ChordBankPath(folder, "Jazz Sevenths").string();
  bankHost.chart = &song;
  {
    QMainWindow frame;
    // The frame is the parent and deletes the bar. It lives in this inner block, so both are gone
    // before the host, the song and the scratch folder.
    auto* bar = new ChordBankBar(bankHost, &frame);
    frame.addDockWidget(Qt::RightDockWidgetArea, bar);
    frame.setCentralWidget(new QWidget(&frame));
    frame.resize(420, 460);
    frame.show();
    bar->SelectRow(3);
    app.processEvents();
    tool.save(bar->grab().toImage(), "chord_bank_bar.png");
    // The same bar switches to the song's chords, and the events run again so the second grab
    // shows the new list.
    bar->ChooseEntry(QString::fromLatin1(kSongUsedEntry));
    app.processEvents();
    tool.save(bar->grab().toImage(), "chord_bank_bar_song.png");
  }
  return tool.rc();
}
