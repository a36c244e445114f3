// End to end: the stand-in host shows libSvlCWLite.so's page with its whole frame; File > Export
// MIDI writes what `mfxhost render` makes of the saved song; closing keeps the layout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QStyleOptionDockWidget>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QAbstractSlider>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "program_data_home.h"
#include "host_fixture.h"
#include "host_window.h"
#include "key_names.h"
#include "property_frame.h"
#include "render_support.h"
#include "zk/accomp/plugin/svlcw_ids.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/reg/registry.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

// Drives the plug-in page through a real host window, working its menus, dialogs and mouse as a
// user would. The fixture registers the plug-in library and writes a one-note song; each test then
// opens that song, adds the filter to track 0 and shows the page, in that order, before it looks
// for the frame "SVFrame". One helper answers a menu and its file dialog from a timer, another
// lists notes for comparison, and a third measures widgets and returns what is cut. The layout
// values are read from the registry only after the page that stores them has been closed or moved.
class AccompFrameE2E : public zk::mfxhost::testing::TempRegistry {
 protected:
  // One program data folder serves the whole suite, so what a test leaves there is seen by the
  // next one.
  static void SetUpTestSuite() { zk::accomp::testing::ProgramDataHome::Make("accomp-frame-data"); }
  static void TearDownTestSuite() { zk::accomp::testing::ProgramDataHome::Remove(); }
  void SetUp() override {
    TempRegistry::SetUp();
    ::setenv("ZK_NO_AUDIO", "1", 1);
    std::string error;
    ASSERT_TRUE(PluginLoader::registerModule(SVLCW_LIBRARY, error)) << error;
    // The song has 480 ticks to the quarter note. Status 0x93 is a note-on on channel 3, counted
    // from 0, and 0x83 its note-off at tick 100. The track ends at 48 * 4 * 480 = 92160 ticks,
    // which is 48 bars of four beats, so there is room for an accompaniment after the single note.
    SmfFile f;
    f.division = 480;
    SmfTrack t;
    t.addChannel(0, 0x93, 60, 100);
    t.addChannel(100, 0x83, 60, 0);
    t.endTick = 48 * 4 * 480;
    f.tracks.push_back(std::move(t));
    Bytes b;
    writeSmf(f, b);
    writeFileAtomic(file("song.mid"), b);
  }
  // The sink is declared before the scope that refers to it, so it is destroyed after it.
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

// Opens a menu of the frame's menu bar, chooses an item and answers the file dialog that follows.
void chooseFileCommand(QWidget* frame, const QString& menuText, const QString& itemText, const QString& path) {
  QAbstractButton* button = nullptr;
  // The text is compared with its ampersand, so callers pass "&File" and not "File".
  for (auto* b : frame->findChild<QToolBar*>("bar41802")->findChildren<QAbstractButton*>())
    if (b->text() == menuText) button = b;
  // In a helper this assertion leaves only the helper. The test goes on, which is why callers
  // check for the written file themselves.
  ASSERT_NE(button, nullptr);
  bool chosen = false, answered = false;
  // The poll re-arms itself through a weak reference, so nothing is left once this returns.
  auto poll = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> again = poll;
  auto fileDialog = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    // The cast gives both returns of the lambda the same type, which its deduced return type
    // requires.
    return static_cast<QFileDialog*>(nullptr);
  };
  *poll = [&, again, fileDialog] {
    // Each tick does at most one step. An open menu comes first; once the item is chosen, later
    // ticks pass over the menu and look for the dialog.
    if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget()); m && !chosen) {
      for (QAction* a : m->actions())
        if (a->text() == itemText) m->setActiveAction(a);
      chosen = true;
      QTest::keyClick(m, Qt::Key_Return);
    } else if (auto* d = fileDialog(); d && !answered) {
      // Set as soon as a dialog is seen. The return below then skips the re-arming, so the poll
      // ends here.
      answered = true;
      auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
      if (edit) {
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
      }
      return;
    }
    if (auto p = again.lock(); p && !answered) QTimer::singleShot(30, *p);
  };
  // The timer is armed before the press: a menu or dialog that runs its own event loop would hold
  // up the lines after the press, and only a timer could still reach it.
  QTimer::singleShot(30, *poll);
  QTest::mousePress(button, Qt::LeftButton);
  QTest::mouseRelease(button, Qt::LeftButton);
  // Gives up after 100 waits of 30 ms, about three seconds, so a dialog that does not appear fails
  // the test instead of hanging it.
  for (int i = 0; i < 100 && !answered; ++i) QTest::qWait(30);
  ASSERT_TRUE(answered);
  QTest::qWait(50);
}

// Lists note starts as channel, key and beat. A note-on with velocity 0 counts as a note-off and
// is left out. Dividing the tick by the file's division makes files of different resolution
// comparable: tick 960 at 480 gives 2.0, as does tick 1920 at 960. Sorting removes the order of
// tracks. Velocity and length are not compared.
std::vector<std::tuple<int, int, double>> notes(const SmfFile& f) {
  std::vector<std::tuple<int, int, double>> v;
  for (const auto& t : f.tracks)
    for (const auto& e : t.events)
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0)
        v.emplace_back(e.status & 0x0F, e.data1, double(e.tick) / f.division);
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(AccompFrameE2E, TheFrameShowsExportsWhatRenderMakesAndKeepsItsLayout) {
  // The loader is declared first because the session uses it and must be destroyed before it.
  PluginLoader loader;
  Session session(loader);
  {
    HostWindow w(session);
    w.resize(900, 700);
    w.show();
    ASSERT_TRUE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));
    ASSERT_TRUE(w.addFilter(0, accomp::CLSID_AccompFilter));
    ASSERT_TRUE(w.showPage(0, 0));
    QTest::qWait(100);
    auto* frame = w.findChild<QMainWindow*>("SVFrame");
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame->findChild<QToolBar*>("bar41802"), nullptr);
    EXPECT_NE(frame->findChild<QToolBar*>("bar41805"), nullptr);
    auto* tabs = frame->findChild<QTabBar*>("TabControl");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(0), "Main");
    EXPECT_NE(frame->findChild<QWidget*>("ChartView"), nullptr);
    EXPECT_NE(frame->findChild<QWidget*>("bar41804"), nullptr);  // the chord bank bar, hidden at first

    // Both files are written from the same unchanged song, so the saved state can stand for the
    // export in the comparison below.
    chooseFileCommand(frame, "&File", "&Save Song...", QString::fromStdString(file("state.svl").string()));
    chooseFileCommand(frame, "&File", "Export &MIDI...", QString::fromStdString(file("export.mid").string()));
    ASSERT_TRUE(std::filesystem::exists(file("state.svl")));
    ASSERT_TRUE(std::filesystem::exists(file("export.mid")));
    w.propertyFrame()->closePage();
    QTest::qWait(50);
  }

  // The host renders the saved song through the plug-in; the notes are the exported ones.
  ASSERT_EQ(zk::render_support::run({"render", "--filter", "Zentrik Strumvale", "--state", file("state.svl").string(),
                                     file("song.mid").string(), file("render.mid").string()},
                                    file("render.err")),
            0)
      << readTextFile(file("render.err"));
  SmfFile exported, rendered, input;
  std::string error;
  ASSERT_TRUE(readSmfFile(file("export.mid").string(), exported, error)) << error;
  ASSERT_TRUE(readSmfFile(file("render.mid").string(), rendered, error)) << error;
  ASSERT_TRUE(readSmfFile(file("song.mid").string(), input, error)) << error;
  // The render holds the song's own notes beside the accompaniment, while the export is expected
  // to hold the accompaniment alone. Each input note is taken out once, so an accompaniment note
  // equal to it would stay in the list. Here (3, 60, 0.0) goes. Erasing keeps the sorted order
  // that the comparison needs.
  auto made = notes(rendered);
  for (const auto& n : notes(input)) {
    auto it = std::find(made.begin(), made.end(), n);
    if (it != made.end()) made.erase(it);  // the track's own notes pass through
  }
  EXPECT_EQ(made, notes(exported));

  reg::Registry r(registry_);
  reg::Profile p("Zentrik\\Strumvale Lite CW", "2", &r);
  EXPECT_TRUE(p.getBinary("ToolBars", "State").has_value());
  // The default of -1 fails both checks, so a value that was not stored is noticed. The chart's
  // value may be 0, the parameter pane's may not.
  EXPECT_GT(p.getInt("Layout", "Parameters-all", -1), 0);
  EXPECT_GE(p.getInt("Layout", "Chart-all", -1), 0);
}

// Texts of a window that do not read whole: each label, check box, radio button, push button and
// group box whose text is wider than the room its rectangle gives it, each tab and dock title
// whose text is cut; and controls and group boxes cut by a widget around them, or by the edge of
// the group box they stand in. Hidden widgets are not looked at.
QStringList clippedTexts(QWidget* root) {
  // One line for each finding, so an empty list means that everything fits. The passes look at
  // control geometry, then dock titles, then text widths.
  QStringList out;
  // A widget lacks one or both of these properties; a missing one reads as an empty string, so the
  // two can simply be joined.
  auto name = [](QWidget* w) {
    const QString text = w->property("text").toString() + w->property("title").toString();
    return QStringLiteral("%1 %2 \"%3\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
  };
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    const bool control = qobject_cast<QGroupBox*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                         qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractButton*>(w);
    QWidget* parent = w->parentWidget();
    // Parts that a combo box, tab bar, tool bar or dock lays out itself are passed over. Scroll
    // bars need naming because they are sliders too and would pass the test above.
    if (!control || qobject_cast<QComboBox*>(parent) || qobject_cast<QScrollBar*>(w) ||
        qobject_cast<QTabBar*>(parent) || qobject_cast<QToolBar*>(parent) || qobject_cast<QDockWidget*>(parent))
      continue;
    // The walk goes up the parents and stops before root. The position is mapped into each one, so
    // a cut by a distant pane is found too: a control 50 wide at x 80 does not fit a parent 120
    // wide, as it ends at 130.
    for (QWidget* a = parent; a && a != root; a = a->parentWidget())
      if (!a->rect().contains(QRect(w->mapTo(a, QPoint(0, 0)), w->size()))) {
        out << name(w) + " cut by " + QString::fromLatin1(a->metaObject()->className()) +
                   QStringLiteral(" (%1,%2 %3x%4 in %5x%6)")
                       .arg(w->mapTo(a, QPoint(0, 0)).x())
                       .arg(w->mapTo(a, QPoint(0, 0)).y())
                       .arg(w->width())
                       .arg(w->height())
                       .arg(a->width())
                       .arg(a->height());
        // The nearest widget that cuts the control is enough; outer ones would repeat the finding.
        break;
      }
    if (qobject_cast<QGroupBox*>(w) || !parent) continue;
    // Here group boxes are siblings of the controls drawn inside them, so a control is counted to
    // the box that holds its centre. With a box over x 10 to 109 and a control over 60 to 119, the
    // centre 89 lies inside and the right edge does not, so it is reported.
    for (QObject* o : parent->children())
      if (auto* g = qobject_cast<QGroupBox*>(o); g && g->isVisibleTo(root) &&
                                                 g->geometry().contains(w->geometry().center()) &&
                                                 !g->geometry().contains(w->geometry()))
        out << name(w) + " cut by the edge of " + name(g);
  }
  QList<QDockWidget*> docks = root->findChildren<QDockWidget*>();
  // findChildren does not return root itself, and the bank bars are passed in as root.
  if (auto* self = qobject_cast<QDockWidget*>(root)) docks.prepend(self);
  for (QDockWidget* d : docks) {
    if ((d != root && !d->isVisibleTo(root)) || d->windowTitle().isEmpty()) continue;
    // The style is asked for the title's room with the dock's own features set, because the close
    // and float buttons take part of the title bar.
    QStyleOptionDockWidget opt;
    opt.initFrom(d);
    opt.rect = QRect(0, 0, d->width(), d->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, d));
    opt.title = d->windowTitle();
    opt.closable = d->features() & QDockWidget::DockWidgetClosable;
    opt.movable = d->features() & QDockWidget::DockWidgetMovable;
    opt.floatable = d->features() & QDockWidget::DockWidgetFloatable;
    const QRect room = d->style()->subElementRect(QStyle::SE_DockWidgetTitleBarText, &opt, d);
    const int need = QFontMetrics(d->font()).horizontalAdvance(d->windowTitle());
    if (need > room.width())
      out << QStringLiteral("QDockWidget \"%1\": %2 > %3").arg(d->windowTitle()).arg(need).arg(room.width());
  }
  // Removes the shortcut marks, which take no width. A doubled ampersand is a real one and is
  // parked as \x01 meanwhile: "S&ave && Exit" becomes "Save \x01 Exit" and then "Save & Exit".
  auto plain = [](QString t) {
    return t.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
  };
  auto report = [&](QWidget* w, const QString& text, int need, int room) {
    if (need > room)
      out << QStringLiteral("%1 \"%2\": %3 > %4")
                 .arg(QString::fromLatin1(w->metaObject()->className()), text)
                 .arg(need)
                 .arg(room);
  };
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    const QFontMetrics fm(w->font());
    if (auto* l = qobject_cast<QLabel*>(w)) {
      // Wrapped and rich text cannot be measured as one plain line.
      if (l->text().isEmpty() || l->wordWrap() || l->textFormat() == Qt::RichText) continue;
      // A label treats the ampersand as a shortcut mark only when it has a buddy; otherwise the
      // character is drawn and has to be measured.
      const QString text = l->buddy() ? plain(l->text()) : l->text();
      report(w, text, fm.horizontalAdvance(text), l->contentsRect().width() - 2 * l->margin());
      report(w, text + " (height)", fm.height(), l->contentsRect().height());
      // Not cut by the page or the pane around it.
      for (QWidget* a = w->parentWidget(); a && a != root; a = a->parentWidget())
        if (!a->rect().contains(QRect(w->mapTo(a, QPoint(0, 0)), w->size()))) {
          out << QStringLiteral("QLabel \"%1\" cut by %2").arg(text, QString::fromLatin1(a->metaObject()->className()));
          break;
        }
    } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
      // The size hint also covers the indicator and its gap, which the text width alone would
      // miss.
      if (!b->text().isEmpty()) report(w, b->text(), b->sizeHint().width(), b->width());
    } else if (auto* b = qobject_cast<QRadioButton*>(w)) {
      if (!b->text().isEmpty()) report(w, b->text(), b->sizeHint().width(), b->width());
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
      // Captions of a single character are passed over. For the others the room is the width less
      // 4 pixels, so a button 60 wide may hold 56 pixels of text.
      if (!b->text().isEmpty() && b->text().size() > 1)
        report(w, b->text(), fm.horizontalAdvance(plain(b->text())), b->width() - 4);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      if (!g->title().isEmpty()) report(w, g->title(), fm.horizontalAdvance(plain(g->title())) + 8, g->width());
    } else if (auto* t = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < t->count(); ++i)
        report(w, t->tabText(i), fm.horizontalAdvance(plain(t->tabText(i))), t->tabRect(i).width());
    }
  }
  return out;
}

// At the smallest screen the window is made for, every page shows whole: no label is cut and the
// parameter pane needs no scroll bar.
TEST_F(AccompFrameE2E, EveryPageReadsWholeAt1280x800) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.resize(1280, 800);
  w.show();
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));
  ASSERT_TRUE(w.addFilter(0, accomp::CLSID_AccompFilter));
  ASSERT_TRUE(w.showPage(0, 0));
  QTest::qWait(100);
  auto* frame = w.findChild<QMainWindow*>("SVFrame");
  ASSERT_NE(frame, nullptr);
  auto* tabs = frame->findChild<QTabBar*>("TabControl");
  auto* pane = frame->findChild<QScrollArea*>("CParametersDlg");
  ASSERT_TRUE(tabs && pane);
  ASSERT_EQ(tabs->count(), 5);
  for (int i = 0; i < tabs->count(); ++i) {
    SCOPED_TRACE(tabs->tabText(i).toStdString());
    tabs->setCurrentIndex(i);
    QTest::qWait(150);              // the Rhythm Library fills its lists on a timer
    const QPixmap shot = w.grab();  // a real paint of every widget first
    EXPECT_FALSE(shot.isNull());
    // Comparing the joined text with an empty string, rather than testing for emptiness, makes a
    // failure print the cut widgets.
    EXPECT_EQ(clippedTexts(pane).join('\n').toStdString(), "");
    EXPECT_FALSE(pane->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(pane->verticalScrollBar()->isVisible());
  }
  EXPECT_EQ(clippedTexts(frame->findChild<QToolBar*>("bar41802")).join('\n').toStdString(), "");
  // The bank bars docked beside the chart.
  for (const char* bar : {"bar41804", "bar41807"}) {
    auto* dock = frame->findChild<QDockWidget*>(bar);
    ASSERT_NE(dock, nullptr) << bar;
    // Both bars are shown before anything is measured, so that the pane is checked at its
    // narrowest.
    dock->show();
  }
  QTest::qWait(100);
  (void)w.grab();
  // The pane narrowed by them still shows its page whole.
  EXPECT_EQ(clippedTexts(pane).join('\n').toStdString(), "");
  for (const char* bar : {"bar41804", "bar41807"}) {
    auto* dock = frame->findChild<QDockWidget*>(bar);
    EXPECT_EQ(clippedTexts(dock).join('\n').toStdString(), "") << bar;
  }
  w.propertyFrame()->closePage();
  QTest::qWait(50);
}

}  // namespace

// A stand-in for a filter's key names: records the host notes it gets.
class NoteRecorder final : public mfx::IMfxKeyNames {
 public:
  com::HRESULT QueryInterface(com::REFIID, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  // The counts are fixed because the recorder lives on the stack: Release does not reach 0 and
  // deletes nothing, whatever the smart pointer holding it does.
  com::ULONG AddRef() override { return 2; }
  com::ULONG Release() override { return 1; }
  // Points the table at the two entries of this object for whichever index is asked, so the
  // recorder must outlive every user of the table.
  bool BuildKeyNames(std::int32_t index, const mfx::KeyNameTable&) override {
    table.entries[index] = entries;
    table.counts[index] = 2;
    return true;
  }
  const mfx::KeyNameTable* GetKeyNameTable() override { return &table; }
  com::HRESULT OnHostNote(std::uint32_t message, std::int32_t tick) override {
    notes.emplace_back(message, tick);
    return com::S_OK;
  }
  mfx::KeyNameEntry entries[2] = {{40, std::string("forty")}, {41, std::string("forty-one")}};
  mfx::KeyNameTable table;
  std::vector<std::pair<std::uint32_t, std::int32_t>> notes;
};

// The host's Key Names listing shows the plug-in's names for the track; a key pressed in it plays
// as a host note on the track's channel at the song position. Floating the page and docking it
// again makes the plug-in's frame anew in the window that holds the page each time.
TEST_F(AccompFrameE2E, KeyNamesOfTheTrackAndTheFrameFollowsThePageIntoItsOwnWindow) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.resize(900, 700);
  w.show();
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));
  ASSERT_TRUE(w.addFilter(0, accomp::CLSID_AccompFilter));
  int channel = -1;
  com::ComPtr<mfx::IMfxKeyNames> names = keyNamesOfTrack(session, 0, channel);
  ASSERT_TRUE(names);
  // Channel 3 is the low half of the 0x93 status in the song, counted from 0.
  EXPECT_EQ(channel, 3);
  {
    KeyNamesDialog d(
        names, channel, [] { return 0; }, &w);
    ASSERT_EQ(d.list()->topLevelItemCount(), 128);
    EXPECT_EQ(d.list()->topLevelItem(17)->text(1), "NORMAL Down");
    EXPECT_EQ(d.list()->topLevelItem(36)->text(1), "LH:Chart Reset");
    EXPECT_EQ(d.list()->topLevelItem(100)->text(1), " ");
  }
  {
    // Declared before the dialog, so it is still there when the dialog lets go of it.
    NoteRecorder recorder;
    KeyNamesDialog d(
        com::ComPtr<mfx::IMfxKeyNames>::attach(&recorder), 3, [] { return 1920; }, &w);
    d.show();
    ASSERT_EQ(d.list()->topLevelItemCount(), 2);
    EXPECT_EQ(d.list()->topLevelItem(1)->text(1), "forty-one");
    // The item's rectangle is in viewport coordinates, so the mouse events go to the viewport and
    // not to the list.
    const QPoint at = d.list()->visualItemRect(d.list()->topLevelItem(1)).center();
    QTest::mousePress(d.list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(d.list()->viewport(), Qt::LeftButton, {}, at);
    using Note = std::pair<std::uint32_t, std::int32_t>;
    // The messages hold status, key and velocity from the low byte up. 0x642993 is note-on 0x93,
    // key 0x29 = 41 and velocity 0x64 = 100; 0x002983 is the note-off for the same key. Both carry
    // tick 1920, which the dialog's position function returns.
    EXPECT_EQ(recorder.notes, (std::vector<Note>{{0x642993u, 1920}, {0x002983u, 1920}}));
  }

  ASSERT_TRUE(w.showPage(0, 0));
  QTest::qWait(100);
  PropertyFrame* pf = w.propertyFrame();
  // A QPointer turns null when its widget is deleted, which is how the checks below see that the
  // old frame has gone.
  QPointer<QMainWindow> frame = w.findChild<QMainWindow*>("SVFrame");
  ASSERT_TRUE(frame);
  // Taken while the page is still docked, for the check of the stored width after it floats.
  const QSize docked = pf->pageWindow()->size();
  ASSERT_TRUE(pf->floatPage());
  // A page that already floats refuses to float again.
  EXPECT_FALSE(pf->floatPage());
  QTest::qWait(50);
  EXPECT_FALSE(frame);
  reg::Registry r(registry_);
  reg::Profile p("Zentrik\\Strumvale Lite CW", "2", &r);
  // The stored value is the docked page's width less 14, so a page 600 wide gives 586.
  EXPECT_EQ(p.getInt("Layout", "FrameX", 0), docked.width() - 14);
  QWidget* floating = pf->pageWindow()->window();
  ASSERT_NE(floating, &w);
  EXPECT_EQ(floating->objectName(), "FloatingPage");
  // Without this attribute the floating window does not count when Qt decides whether the last
  // window has closed.
  EXPECT_FALSE(floating->testAttribute(Qt::WA_QuitOnClose));
  frame = floating->findChild<QMainWindow*>("SVFrame");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->parentWidget(), pf->pageWindow());
  EXPECT_NE(frame->findChild<QWidget*>("ChartView"), nullptr);

  // Closing the floating window docks the page.
  floating->close();
  // Lets the event loop finish the docking and delete the old frame before both are checked.
  QTest::qWait(50);
  EXPECT_FALSE(pf->pageFloating());
  EXPECT_FALSE(frame);
  EXPECT_EQ(pf->pageWindow()->window(), &w);
  frame = w.findChild<QMainWindow*>("SVFrame");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->parentWidget(), pf->pageWindow());
  // Closing the window has already docked the page, so there is nothing left to dock.
  EXPECT_FALSE(pf->dockPage());
  pf->closePage();
  QTest::qWait(50);
}
