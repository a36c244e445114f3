// The accompaniment frame window.
#include "zk/accomp/ui/child_frame.h"
#include "zk/accomp/ui/library_form_flag.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QWhatsThis>
#include <algorithm>
#include <cstdio>

#include "zk/accomp/core/texts.h"
#include "zk/accomp/ui/about_box.h"
#include "zk/accomp/ui/frame_art.h"
#include "zk/accomp/ui/menu_bar.h"
#include "zk/accomp/ui/mini_kbd_bar.h"
#include "zk/accomp/ui/office_toolbar.h"
#include "zk/accomp/ui/parameters_dlg.h"
#include "zk/accomp/core/param_pages.h"
#include "zk/accomp/ui/standard_commands.h"
#include "zk/files.h"
#include "zk/mm/wave.h"
#include "zk/reg/registry.h"
#include "zk/shared/about_dlg.h"
#include "zk/shared/mime_data.h"
#include "zk/shared/warning_dlg.h"
#include "zk/ui/messages.h"

namespace zk::accomp::ui {

namespace {

// The Window menu's entries.
constexpr int kCmdChordChartWindow = 33098;
// Both ids lie just below 33100, where the page commands begin, so OnCommand's range tests pass
// them on to its switch.
constexpr int kCmdRhythmTrackWindow = 33099;

constexpr const char* kTitle = kAppName;
// These two go to WinHelp as its second argument: the first together with a topic number, the
// second with context 0.
constexpr std::uint32_t kHelpContext = 0x0001;
constexpr std::uint32_t kHelpFinder = 0x000B;
// Limit in bytes for the stored layout, tested both on saving and on loading.
constexpr std::size_t kMaxBarState = 64 * 1024;
// A command's text in up to two parts, split at a newline. Menus show the part before it as the
// status prompt; buildToolBar gives the part after it to the button, which gets an empty text when
// there is no newline.
struct CommandString {
  int id;
  const char* text;
};
constexpr CommandString kStrings[] = {
    {33001, "Clear all chords from Chart"},
    {33002, "Import Chart from file (*.cht)"},
    {33003, "Export Chart to file (*.cht)"},
    {33004, "Load Svl Song from file (*.svl)"},
    {33005, "Save Svl Song to file (*.svl)"},
    {33006, "Export Svl Song to MIDI file (*.mid)"},
    {33007, "Drag'n'Drop Svl Song as MIDI file"},
    {33009, "Reset all parameters to factory settings"},
    {33010, "Save current parameters as factory default"},
    {33011, "Reset all parameters to User default settings"},
    {33012, "Save all parameters as User dafault settings"},
    {33014, "Creates new e-mail message to the Zentrik Technical Support"},
    {33015, "Opens list of Strumvale tutorials"},
    {33016, "Opens 'First Steps' topics of the tutorial"},
    {33017, "Opens 'Using Pattern Libraries' topics of the tutorial"},
    {33018, "Opens 'Manual playing' topics of the tutorial"},
    {33019, "Opens 'Playing along with the sequencer' topics of the tutorial"},
    {33020, "Displays quick interface reference"},
    {33021, "Opens folder with Strumvale demo songs"},
    {33023, "Directs your browser to Guitar Rhythm Pattern Library page on Zentrik Web site"},
    {33024, "Directs your browser to the Main page of Zentrik web site"},
    {33025, "Directs your browser to the Free Products page of Zentrik web site"},
    {33026, "Directs your browser to the Updates page of Zentrik web site"},
    {33027, "Directs your browser to the All Products page of Zentrik web site"},
    {33028, "Directs your browser to the Frequently Asked Questions page of Zentrik web site"},
    {33029, "Directs your browser to the Forum page of Zentrik web site"},
    {33030, "Shows Quick Guide on basic Strumvale operations"},
    {33031, "Shows table of all Strumvale keyboard & mouse commands"},
    {kCmdPrint, "Print the chord chart\nPrint"},
    {kCmdPrintPreview, "Show the chord chart as it will be printed\nPrint Preview"},
    {40024, "Enable/Disable chords audution from Chart\nChart audition on/off;Shift+click for options"},
    {40029, "Switch between instant and buffered playback modes\nInstant/Buffered mode switch"},
    {40160, "Enable/Disable chord audition on mouse click"},
    {40161, "Enable/Disable audition of next/previous chord on Ctrl+Left, Ctrl+Right arrow"},
    {40162, "Enable/Disable chord audition on position change '+', '-'"},
    {40163, "Enable/Disable auto audition chords while playback if no events in track"},
    {41803, "Keyboard view on/off\nShow/Hide Keyboard"},
    {41804, "User and Song Chord Banks view on/off\nShow/Hide Chord Bank"},
    {41807, "Pattern Bank view on/off\nShow/Hide Pattern Bank"},
};

// One item of a menu resource: id 0 a separator, id -1 a popup with its items.
struct MenuItem {
  int id;
  const char* text;
  // Filled for popups only; the default lets plain items be written as a pair of id and text.
  std::vector<MenuItem> items = {};
};

// The order of the top popups matters beyond looks. buildMenu141 and the beforePopup hook in
// Create reach Chart, Parameters and Window by their positions 2, 4 and 5, so a popup put in front
// of them means changing those indices too.
std::vector<MenuItem> menu141() {
  return {
      {-1,
       "&File",
       {{33001, "&Clear Chart"},
        {0, ""},
        {33002, "&Import Chart...\tCtrl+I"},
        {33003, "&Export Chart...\tCtrl+E"},
        {0, ""},
        {33004, "&Load Song..."},
        {33005, "&Save Song..."},
        {0, ""},
        {33006, "Export &MIDI..."},
        {33007, "&Drag'n'Drop MIDI"},
        {0, ""},
        {kCmdPrint, "&Print...\tCtrl+P"},
        {kCmdPrintPreview, "Print Pre&view"}}},
      {-1,
       "&Edit",
       {{kCmdUndo, "&Undo\tCtrl+Z"},
        {kCmdRedo, "&Redo\tCtrl+Y"},
        {0, ""},
        {kCmdCut, "Cu&t\tCtrl+X"},
        {kCmdCopy, "&Copy\tCtrl+C"},
        {kCmdPaste, "&Paste\tCtrl+V"},
        {kCmdDelete, "&Delete\tDel"},
        {0, ""},
        {kCmdSelectAll, "&Select All\tCtrl+A"}}},
      {-1,
       "&Chart",
       {{-1,
         "&Insert",
         {{40014, "&Meter change..."}, {40013, "&Part change"}, {40005, "M&easures..."}, {40011, "&No Chord(NC)"}}},
        {-1, "&Delete", {{40016, "&Meter change..."}, {40015, "&Part change"}, {40006, "M&easures..."}}},
        {0, ""},
        {40003, "Set Di&vision..."},
        {40008, "Meas&ures in staff..."},
        {40002, "Son&g length..."},
        {40004, "&Layout..."},
        {0, ""},
        {-1,
         "&Smooth position",
         {{40030, "to the part end"}, {40031, "to the song end"}, {40032, "in selection"}, {40033, "refresh"}}},
        {40009, "&Transpose..."},
        {40010, "&Enharmonic"}}},
      {-1,
       "Chord &Bank",
       {{40155, "New Chord Bank"},
        {40154, "Import Chord Bank..."},
        {40153, "Export Chord Bank..."},
        {40157, "Rename Chord Bank..."},
        {40158, "Delete Chord Bank"},
        {0, ""},
        {40152, "Sort by &type"},
        {40151, "Sort by &root"}}},
      {-1,
       "&Parameters",
       {{33011, "&Reset to User Default..."},
        {33012, "Save &as User Default..."},
        {0, ""},
        {33009, "&Reset to Factory Default..."},
        {33010, "Save as Factory Default..."}}},
      {-1,
       "&Window",
       {{kCmdChordChartWindow, "&Chord Chart\tCtrl+0"}, {kCmdRhythmTrackWindow, "&Rhythm Track\tCtrl+9"}, {0, ""}}},
      {-1,
       "&Help",
       {{kCmdHelpTopics, "&Help Topics"},
        {33030, "&Quick Guide"},
        {33020, "&Interface elements"},
        {33015, "&Tutorials"},
        {33031, "&Shortcuts"},
        {0, ""},
        {33021, "&Demo Songs"},
        {0, ""},
        {-1,
         "Zentrik &Web site",
         {{33024, "Main Page"},
          {33025, "Free Products"},
          {33027, "All Products"},
          {33026, "Updates"},
          {33028, "FAQ"},
          {33029, "Forum"}}},
        {33023, "Get more Guitar &Styles"},
        {33022, "Strumvale &Home Page"},
        {33014, "Mail Technical s&upport"},
        {0, ""},
        {33000, "&About Strumvale"}}},
  };
}

// Builds the menu recursively. Each plain item carries its command id in the action's data, and
// findIn, updateMenuStates and the prompt code read it back from there. Separators and popup
// titles get no data, which is how those readers tell them apart.
void fillMenu(QMenu* menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& it : items) {
    if (it.id == 0) {
      menu->addSeparator();
    } else if (it.id == -1) {
      QMenu* sub = menu->addMenu(QString::fromUtf8(it.text));
      fillMenu(sub, it.items);
    } else {
      QString text = QString::fromUtf8(it.text);
      // The shortcut column is shown, not bound: the frame's shortcuts do the work.
      text.replace(QLatin1Char('\t'), QStringLiteral("\t"));
      QAction* a = menu->addAction(text);
      a->setData(it.id);
    }
  }
}

// Depth-first search by command id. An action's own data is tested before its submenu, so item
// 40010 is found even while the Enharmonic submenu hangs on it. The result is null when the id
// does not occur.
QAction* findIn(QMenu* menu, int id) {
  if (!menu) return nullptr;
  for (QAction* a : menu->actions()) {
    if (a->data().isValid() && a->data().toInt() == id) return a;
    if (a->menu())
      if (QAction* f = findIn(a->menu(), id)) return f;
  }
  return nullptr;
}

// The chart's range and the edit commands, less the two toolbar switches the frame keeps.
bool isChartCommand(int id) {
  // This test has to come first, because both ids lie inside 40000 to 40100 and would match the
  // range below.
  if (id == 40024 || id == 40029) return false;
  return (id >= 40000 && id <= 40100) || (id >= kCmdEditFirst && id <= kCmdEditLast) || id == kCmdPrint ||
         id == kCmdPrintPreview;
}

// One key of the accelerator list; several entries may share an id, as Undo does with three keys.
struct Accel {
  QKeySequence keys;
  int id;
};

}  // namespace

// Looks a command's text up from the front of the table; an id without an entry gives an empty
// string, which callers take as having no prompt.
QString FrameCommandString(int id) {
  for (const CommandString& s : kStrings)
    if (s.id == id) return QString::fromUtf8(s.text);
  return {};
}

// The index counts from 0 and the shown digit from 1: index 0 with a page called Strum gives "&1
// Strum", a tab and "Ctrl+1". From index 8 on only the name is shown, since Create binds no digit
// keys beyond Ctrl+8.
QString WindowMenuItemText(int index, const QString& pageName) {
  if (index <= 7) return QStringLiteral("&%1 %2\tCtrl+%3").arg(index + 1).arg(pageName).arg(index + 1);
  return pageName;
}

QEvent::Type FrameMessageEvent::eventType() {
  // Registered once per process through the static. A fresh number at each call would keep event()
  // from recognising the frame's own messages.
  static const int type = QEvent::registerEventType();
  return static_cast<QEvent::Type>(type);
}

CMySplitter::CMySplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
  setObjectName(QStringLiteral("CMySplitter"));
  setAttribute(Qt::WA_NoSystemBackground);
  // Dragging the handle stops at a pane's minimum size instead of folding the pane away.
  setChildrenCollapsible(false);
}

// ---- construction and destruction

CChildFrame::CChildFrame(IFrameCore* core, bool offline, QWidget* parent)
    : QMainWindow(parent), core_(core), offline_(offline) {
  // A child of the page area, not a window of its own.
  setWindowFlags(Qt::Widget);
  setObjectName(QStringLiteral("CChildFrame"));
  setWindowTitle(QStringLiteral("SVFrame"));
  setDockNestingEnabled(false);
  // The frame can hold the focus itself; preTranslate allows for keys that arrive at it directly.
  setFocusPolicy(Qt::StrongFocus);
  // The host decides the frame's size, however small.
  setMinimumSize(1, 1);
}

CChildFrame::~CChildFrame() { destroyFrame(); }

// Takes the frame off the application and the core and saves the session. The flag is raised
// first, so a second call returns at once and eventFilter ignores whatever still arrives during
// the teardown.
void CChildFrame::destroyFrame() {
  if (destroyed_) return;
  destroyed_ = true;
  qApp->removeEventFilter(this);
  if (core_) {
    // Other threads post through the core's slot: it is cleared before anything goes.
    core_->AttachFrame(nullptr);
    // Set only near the end of Create. A frame that failed on the way has no layout worth keeping
    // and writes nothing over the stored one.
    if (created_) {
      // The rows go to the core first, so that the session files carry them.
      if (!offline_) {
        // An offline frame leaves the stored bars and rows as they were, while the session files
        // below are saved in both cases.
        SaveBarState();
        StoreSplitterRows();
      }
      core_->SaveSessionFiles();
      // Last report to the core: thru and mode keep their values, and the bar counts as no longer
      // visible.
      core_->MirrorKeyboardBar(kbdBar_ ? kbdBar_->IsMidiThru() : false, kbdBar_ ? kbdBar_->GetMidiMode() : 0, false);
    }
  }
  // The callback captures the frame, but the bar is a child widget that is deleted only after this
  // destructor body has run. Cleared here, it cannot call into a frame that is already gone.
  if (kbdBar_) kbdBar_->mirror = nullptr;
}

// Builds the frame in an order its parts depend on: core, menus, toolbar, keyboard and other bars,
// splitter, docking, stored layout, shortcuts. It returns false without a core, when the keyboard
// bar cannot be created or when there is no splitter. created_ then stays false, which keeps the
// event filter and the saving in destroyFrame switched off.
bool CChildFrame::Create() {
  if (!core_) return false;
  core_->AttachFrame(this);

  menuBar_ = new CMenuBar(this, this);
  QMenu* menu = buildMenu141();
  // A chosen item is posted rather than run on the spot, so the command starts from the event loop
  // once the menu's own handling has returned. HandleMessage routes it from there.
  menuBar_->commandChosen = [this](int id) { PostMessage(FrameMessage::Command, id, 0); };
  menuBar_->beforePopup = [this](int button, QMenu* popup) {
    // Button 2 is the Chart popup. Its submenu is rebuilt before the states are set, because
    // updateMenuStates skips an item that has a submenu and gives a state to one that has none.
    if (button == 2) rebuildEnharmonic(popup);
    updateMenuStates(popup);
  };
  // What LoadMenu hands back belongs to the frame, which drops it at once; deleting a null pointer
  // does nothing.
  delete menuBar_->LoadMenu(menu);
  menuBar_->promptText = [](int) { return QString(); };
  menuBar_->statusPrompt = [this](const QString& t, bool force) { core_->ShowStatusPrompt(this, t, force); };

  buildToolBar();

  kbdBar_ = new CMiniKBDBar(&core_->Profile(), this);
  if (!kbdBar_->Create(this, this)) return false;
  kbdBar_->mirror = [this](bool thru, int mode, bool visible) { core_->MirrorKeyboardBar(thru, mode, visible); };
  kbdBar_->promptText = [](int id) { return FrameCommandString(id); };
  kbdBar_->statusPrompt = [this](const QString& t, bool force) { core_->ShowStatusPrompt(this, t, force); };
  otherBars_ = core_->CreateBars(this);

  createSplitter();
  if (!splitter_) return false;

  // Window texts and sides of the bars.
  menuBar_->setWindowTitle(QStringLiteral("Menu Bar"));
  menuBar_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
  toolBar_->setWindowTitle(QStringLiteral("Main toolbar"));
  toolBar_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea | Qt::LeftToolBarArea);
  kbdBar_->setWindowTitle(QStringLiteral("Keyboard"));
  kbdBar_->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
  // A bar's control id doubles as its toggle command: OnCommand hands 41800 to 41810 to toggleBar
  // unchanged, which looks the widget up in this map.
  bars_[kMenuBarId] = menuBar_;
  bars_[kToolBarId] = toolBar_;
  bars_[kKeyboardBarId] = kbdBar_;

  if (offline_) {
    shared::CWarningDlg warning(AccompTexts(), kTextOffline, "", core_->Profile(), kTitle);
    warning.DoModal();
  }

  // Docking: the menu bar at the top with the toolbar beside it in its row, the keyboard at the
  // bottom, the other bars at the right, hidden.
  addToolBar(Qt::TopToolBarArea, menuBar_);
  addToolBar(Qt::TopToolBarArea, toolBar_);
  addDockWidget(Qt::BottomDockWidgetArea, kbdBar_);
  for (IFrameBar* b : otherBars_) {
    QDockWidget* d = b->Dock();
    // A bar without a dock widget is left out altogether. One whose property is missing reads as
    // id 0; it is docked but not entered in bars_, so no command can toggle it.
    if (!d) continue;
    const int id = d->property("zkControlId").toInt();
    d->setAllowedAreas(Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, d);
    // Hidden is only the default; a stored layout loaded below can show the bar again.
    d->hide();
    if (id) bars_[id] = d;
  }
  // Comes after all bars have been added, since restoreState places only bars the window already
  // has. The result is not needed: when nothing usable is stored, the docking set up above stands.
  LoadBarState();

  // Accelerator table 140.
  const Accel accels[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_I), 33002},
      {QKeySequence(Qt::CTRL | Qt::Key_E), 33003},
      {QKeySequence(Qt::CTRL | Qt::Key_Z), kCmdUndo},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), kCmdUndo},
      {QKeySequence(Qt::ALT | Qt::Key_Backspace), kCmdUndo},
      {QKeySequence(Qt::CTRL | Qt::Key_Y), kCmdRedo},
      {QKeySequence(Qt::CTRL | Qt::Key_X), kCmdCut},
      {QKeySequence(Qt::SHIFT | Qt::Key_Delete), kCmdCut},
      {QKeySequence(Qt::CTRL | Qt::Key_C), kCmdCopy},
      {QKeySequence(Qt::CTRL | Qt::Key_Insert), kCmdCopy},
      {QKeySequence(Qt::CTRL | Qt::Key_V), kCmdPaste},
      {QKeySequence(Qt::SHIFT | Qt::Key_Insert), kCmdPaste},
      {QKeySequence(Qt::CTRL | Qt::Key_A), kCmdSelectAll},
      {QKeySequence(Qt::CTRL | Qt::Key_0), kCmdChordChartWindow},
      {QKeySequence(Qt::CTRL | Qt::Key_9), kCmdRhythmTrackWindow},
      {QKeySequence(Qt::Key_F1), kCmdHelp},
      {QKeySequence(Qt::SHIFT | Qt::Key_F1), kCmdContextHelp},
      {QKeySequence(Qt::Key_F6), kCmdNextPane},
      {QKeySequence(Qt::SHIFT | Qt::Key_F6), kCmdPrevPane},
      {QKeySequence(Qt::CTRL | Qt::Key_P), kCmdPrint},
  };
  // With this context the keys act only while the focus is in the frame or one of its children, so
  // the host keeps them at other times. Unlike menu choices, shortcuts call OnCommand directly.
  for (const Accel& a : accels) {
    auto* s = new QShortcut(a.keys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    const int id = a.id;
    connect(s, &QShortcut::activated, this, [this, id] { OnCommand(id); });
  }
  // Ctrl+1 to Ctrl+8 become the commands 33100 to 33107, in step with the digits that
  // WindowMenuItemText writes into the menu.
  for (int i = 0; i < 8; ++i) {
    auto* s =
        new QShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + i)), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(s, &QShortcut::activated, this, [this, i] { OnCommand(33100 + i); });
  }

  // Events for child widgets do not pass through the frame, so the filter sits on the application
  // and eventFilter picks out those that concern this frame.
  qApp->installEventFilter(this);
  created_ = true;
  UpdateCommandUI();
  return true;
}

// Turns the table into live menus, adds the pages to the Window popup and connects the state
// updates. The returned menu has no parent; Create passes it on to the menu bar.
QMenu* CChildFrame::buildMenu141() {
  auto* menu = new QMenu;
  fillMenu(menu, menu141());
  const auto popups = menu->actions();
  // "Save as Factory Default..." only with the undocumented switch.
  if (core_->Profile().getInt("Undocumented", "ShowSaveDefaults", 0) == 0) {
    if (QAction* a = findIn(popups[4]->menu(), 33010)) {
      // removeAction only takes the action off the menu, so it has to be deleted separately.
      popups[4]->menu()->removeAction(a);
      delete a;
    }
  }
  QMenu* window = popups[5]->menu();
  // Page ids must stay within 33100 to 33200, the range OnCommand reads as pages. That leaves room
  // for 101 of them, index 0 to 100.
  for (int i = 0; i < core_->PageCount() && i <= 100; ++i) {
    QAction* a = window->addAction(WindowMenuItemText(i, core_->PageName(i)));
    a->setData(33100 + i);
  }
  for (QAction* top : popups)
    if (QMenu* m = top->menu()) {
      // States are worked out just before a popup opens. The table nests popups at most one level
      // below the top ones, so connecting these two levels covers all of them; a deeper popup
      // would need its own connection.
      connect(m, &QMenu::aboutToShow, this, [this, m] { updateMenuStates(m); });
      for (QAction* a : m->actions())
        if (a->menu())
          connect(a->menu(), &QMenu::aboutToShow, this, [this, sub = a->menu()] { updateMenuStates(sub); });
      connect(m, &QMenu::hovered, this, [this](QAction* a) {
        // Menu prompts: the first line of the item's string, or the idle prompt.
        const QString text =
            a->data().isValid() ? FrameCommandString(a->data().toInt()).section(QLatin1Char('\n'), 0, 0) : QString();
        core_->ShowStatusPrompt(this, text.isEmpty() ? QStringLiteral("For Help, press F1") : text, true);
      });
    }
  connect(popups[2]->menu(), &QMenu::aboutToShow, this, [this, m = popups[2]->menu()] { rebuildEnharmonic(m); });
  return menu;
}

// Fills the main toolbar from a list in which 0 stands for a separator. Clicks pass their keyboard
// modifiers on, because a Shift+click on 40024 opens the options menu instead of flipping the
// switch.
void CChildFrame::buildToolBar() {
  toolBar_ = new COfficeToolBar(QStringLiteral("Main toolbar"), kToolBarId, this);
  const int ids[] = {40018, 40019, 0, 40027, 40025, 40024, 40029, 0, 41803, 41804, 41807};
  for (int id : ids) {
    if (id == 0) {
      toolBar_->AddSeparator();
      continue;
    }
    // 40018, 40019, 40025 and 40027 have no entry in the string table, so their buttons get an
    // empty text here.
    QToolButton* b = toolBar_->AddButton(id, QIcon(ToolbarImage(id)), FrameCommandString(id).section('\n', 1), true);
    b->setObjectName(QStringLiteral("c%1").arg(id));
  }
  toolBar_->promptText = [](int id) { return FrameCommandString(id); };
  toolBar_->statusPrompt = [this](const QString& t, bool force) { core_->ShowStatusPrompt(this, t, force); };
  connect(toolBar_, &COfficeToolBar::buttonClicked, this,
          [this](int id, Qt::KeyboardModifiers m) { OnCommand(id, m); });
}

// Stacks the two panes. Their order is fixed, parameters at 0 and chart at 1, since
// restoreLayoutHeights and StoreSplitterRows address the sizes by position.
void CChildFrame::createSplitter() {
  splitter_ = new CMySplitter(this);
  params_ = new CParametersDlg(splitter_);
  splitter_->addWidget(params_);
  chart_ = core_->CreateChartPane(splitter_);
  QWidget* lower = chart_ ? chart_->Widget() : nullptr;
  if (!lower) {
    // A pane without a widget counts as no pane, so the rest of the frame only needs to test
    // chart_. The label keeps the second row filled, and chartWidget_ points to it.
    chart_ = nullptr;
    auto* placeholder = new QLabel(QStringLiteral("Chord chart"), splitter_);
    placeholder->setObjectName(QStringLiteral("ChartPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setAutoFillBackground(true);
    lower = placeholder;
  }
  chartWidget_ = lower;
  splitter_->addWidget(lower);
  // With factors 0 and 1 the chart takes up the difference when the frame is resized, and the
  // parameter pages keep their height.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  setCentralWidget(splitter_);
  restoreLayoutHeights();
  params_->OnInitialUpdate(core_);
  if (chart_ && !LibraryFormExists()) chart_->Widget()->setFocus();
}

void CChildFrame::restoreLayoutHeights() {
  // The stored heights are clamped to the frame.
  const int avail = std::max(1, height());
  // Each height is clamped on its own: in a frame 600 high, stored heights of 800 and 200 become
  // 600 and 200, and the splitter then shares out the real space in proportion. avail is at least
  // 1, so the upper bound stays above the lower one even for a frame without height.
  const int paramsH = std::clamp<int>(core_->ParametersHeight(), 0, avail);
  const int chartH = std::clamp<int>(core_->ChartHeight(), 0, avail);
  splitter_->setSizes({paramsH, chartH});
}

// ---- IKbdBarHost

void CChildFrame::SetMidiChordInput(std::uint8_t flag) { core_->SetMidiChordInput(flag != 0); }
void CChildFrame::ShowCurrentVoicing() { core_->ShowCurrentVoicing(); }
void CChildFrame::SendAuditionCommand(std::int16_t index, std::int16_t state) {
  core_->SendAuditionCommand(index, state);
}

// Keeps the kind of event but replaces channel and velocity; the third byte passed in is not used.
// With 0x93, 60 on output channel 5 and an audition velocity of 80, the status becomes 0x95 and
// the packed word 0x503C95.
void CChildFrame::PlayAuditionEvent(const std::uint8_t message[3]) {
  const std::uint8_t status = std::uint8_t((message[0] & 0xF0) | (core_->OutputChannel() & 0x0F));
  const std::uint8_t velocity = std::uint8_t(core_->GetParam(kParamAuditionVelocity) & 0x7F);
  core_->OutputMidiMessage(std::uint32_t(status) | std::uint32_t(message[1]) << 8 | std::uint32_t(velocity) << 16);
}

void CChildFrame::PostSetUserChord(std::int16_t value, const std::array<std::uint8_t, 40>& block) {
  if (!chart_) return;
  // Unpacked before posting, so the queued call carries its own copy and does not depend on the
  // caller's array.
  const ChordBlock copy = ChordBlock::Unpack(block);
  QPointer<CChildFrame> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, value, copy] {
        // Tested again because time passes before the queued call runs, and the frame or its chart
        // may be gone by then.
        if (self && self->chart_) self->chart_->SetUserChord(value, copy);
      },
      Qt::QueuedConnection);
}

IChartCommandTarget* CChildFrame::GetChartView() { return chart_; }

// ---- operations other parts call

void CChildFrame::PostMessage(FrameMessage m, std::int64_t wParam, std::int64_t lParam) {
  // postEvent takes ownership of the event and may be called from any thread. Delivery happens
  // later on the frame's own thread, where event() hands it to HandleMessage.
  QCoreApplication::postEvent(this, new FrameMessageEvent(m, wParam, lParam));
}

// Needs a chart, because the message carries the chart's read-only state. Unless forced, nothing
// is posted while the keyboard bar is hidden, which spares the queue messages that nobody would
// see.
void CChildFrame::ShowChordNotes(const ChordBlock& block, bool force) {
  if (!chart_) return;
  if (!force && !(kbdBar_ && kbdBar_->isVisible())) return;
  QCoreApplication::postEvent(this,
                              new FrameMessageEvent(FrameMessage::SetChordNotes, chart_->IsReadOnly() ? 1 : 0, block));
}

// Unlike ShowChordNotes, this takes the flag from the caller, so it works without a chart and does
// not ask whether the bar is visible.
void CChildFrame::PostSetChordNotes(bool flag, const ChordBlock& block) {
  QCoreApplication::postEvent(this, new FrameMessageEvent(FrameMessage::SetChordNotes, flag ? 1 : 0, block));
}

void CChildFrame::ShowKbdNote(std::uint32_t message, bool force) {
  if (!force && !(kbdBar_ && kbdBar_->isVisible())) return;
  PostMessage(FrameMessage::KbdNote, 0, message);
}

void CChildFrame::ShowRhythmLibraryPage() {
  if (params_) params_->SelectPageById(kPageRhythmLibrary, true);
}

// Kind 0 asks for the main switch alone; kinds 1 to 4 also need their own option, read from the
// parameter numbers that follow kParamAudition. An option therefore has no effect while the main
// switch is off, and kinds outside 0 to 4 are refused.
bool CChildFrame::IsAuditionEnabled(int kind) {
  if (kind < 0 || kind > 4) return false;
  if (core_->GetParam(kParamAudition) == 0) return false;
  return kind == 0 || core_->GetParam(kParamAudition + kind) != 0;
}

void CChildFrame::StoreSplitterRows() {
  if (!splitter_) return;
  const QList<int> sizes = splitter_->sizes();
  if (sizes.size() < 2) return;
  // The rows are stored as 16-bit numbers, so a height of 40000 is kept as 32767 instead of
  // wrapping to a negative value.
  auto clamp16 = [](int v) { return static_cast<std::int16_t>(std::clamp(v, 0, 32767)); };
  // The chart's height goes first, although its pane is the second in the splitter.
  core_->StoreSplitterRows(clamp16(sizes[1]), clamp16(sizes[0]));
}

int CChildFrame::GetMidiMode() { return kbdBar_ ? kbdBar_->GetMidiMode() : 0; }
bool CChildFrame::IsMidiThru() { return kbdBar_ && kbdBar_->IsMidiThru(); }

// ---- notifications

bool CChildFrame::event(QEvent* e) {
  if (e->type() == FrameMessageEvent::eventType()) {
    HandleMessage(*static_cast<FrameMessageEvent*>(e));
    // A message can change what the buttons should show, so they are refreshed after each one.
    UpdateCommandUI();
    return true;
  }
  return QMainWindow::event(e);
}

void CChildFrame::HandleMessage(const FrameMessageEvent& e) {
  switch (e.message) {
    case FrameMessage::SetChordNotes:
      // The block is optional in the event, and a message that was made without one is dropped.
      if (kbdBar_ && e.block) kbdBar_->SetChord(e.wParam != 0, *e.block);
      break;
    case FrameMessage::KbdNote:
      if (kbdBar_) kbdBar_->ShowNote(static_cast<std::uint32_t>(e.lParam));
      break;
    case FrameMessage::KnobChanged:
      // Only the page on view is told, and only if it is a bound parameter view; the cast gives
      // null for other pages.
      if (params_ && params_->CurrentPage())
        if (auto* view = qobject_cast<QXParametersView*>(params_->CurrentPage()))
          view->OnParamChanged(static_cast<std::int32_t>(e.wParam), static_cast<std::int32_t>(e.lParam));
      break;
    case FrameMessage::ChangeChords:
    case FrameMessage::ChangePatterns: {
      // Both notifications share this code and differ only in the bank they address. A hidden bank
      // is not refreshed here.
      const int id = e.message == FrameMessage::ChangeChords ? kChordBankBarId : kPatternBankBarId;
      for (IFrameBar* b : otherBars_)
        if (b->Dock() && b->Dock()->property("zkControlId").toInt() == id && b->Dock()->isVisible()) b->Refresh();
      break;
    }
    case FrameMessage::Command: {
      const int id = static_cast<int>(e.wParam);
      // From the menu, a chord bank command also gives the bank the focus and does not ask whether
      // it is visible. The same ids arriving through OnCommand reach a visible bank only.
      if (id >= 40151 && id <= 40158) {
        for (IFrameBar* b : otherBars_)
          if (b->Dock() && b->Dock()->property("zkControlId").toInt() == kChordBankBarId) {
            b->Dock()->setFocus();
            b->OnCommand(id);
          }
      } else if (id >= 40000 && id <= 40100) {
        sendToChart(id);
      } else {
        OnCommand(id);
      }
      break;
    }
  }
}

// ---- commands

void CChildFrame::sendToChart(int id) {
  if (!chart_) return;
  // The focus moves before the command runs, so keys pressed afterwards go to the chart rather
  // than to a parameter page.
  chart_->Widget()->setFocus();
  chart_->OnCommand(id);
}

// runPopup, when set, answers in place of a real menu. exec blocks until the menu closes and gives
// null when it is dismissed, so callers have to test the result.
QAction* CChildFrame::popupAt(QMenu* menu, const QPoint& pos) {
  if (runPopup) return runPopup(menu, pos);
  return menu->exec(pos);
}

// Central router for shortcuts and toolbar clicks, and for menu choices passed on by
// HandleMessage. Ranges are tested before single ids and the first match wins, so a new id must
// not fall into one of the ranges by accident. An unknown id does nothing, but the toolbar is
// refreshed either way.
void CChildFrame::OnCommand(int id, Qt::KeyboardModifiers modifiers) {
  if (isChartCommand(id)) {
    sendToChart(id);
  } else if (id >= 40151 && id <= 40158) {
    for (IFrameBar* b : otherBars_)
      if (b->Dock() && b->Dock()->property("zkControlId").toInt() == kChordBankBarId && b->Dock()->isVisible())
        b->OnCommand(id);
  } else if (id >= 33100 && id <= 33200) {
    // Here 33100 is page 0, so 33104 selects page 4.
    if (params_) params_->SelectPage(static_cast<unsigned>(id - 33100), true);
  } else if ((id >= 40140 && id <= 40143) || (id >= 40171 && id <= 40174)) {
    if (kbdBar_) kbdBar_->OnCommand(id);
  } else if (id >= 41800 && id <= 41810) {
    toggleBar(id);
  } else {
    switch (id) {
      case 33001:
        if (chart_) chart_->RecordClearChart();
        core_->ClearChartDocument();
        break;
      case 33002:
      case 33003:
      case 33004:
      case 33005:
      case 33006: doFileCommand(id); break;
      case 33007: dragOut(); break;
      case 33011:
        askAndDo("Are you sure you want to reset all parameters to user defaults?",
                 [this] { core_->LoadUserDefaults(true); });
        break;
      case 33012:
        askAndDo("Are you sure you want to save your current parameters as user defaults?", [this] {
          if (!core_->SaveUserDefaults()) zk::ui::error(kTitle, "The user defaults could not be saved.");
        });
        break;
      case 33009:
        askAndDo("Are you sure you want to reset all parameters to factory defaults?",
                 [this] { core_->ResetToFactoryDefaults(); });
        break;
      case 33010:
        askAndDo("Are you sure you want to save your current parameters as factory defaults?", [this] {
          if (!core_->SaveFactoryDefaults()) zk::ui::error(kTitle, "The factory defaults could not be saved.");
        });
        break;
      case kCmdChordChartWindow:
        if (chart_) chart_->FocusChart();
        break;
      case kCmdRhythmTrackWindow:
        if (chart_) chart_->FocusRhythmTrack();
        break;
      case kCmdHelpTopics:
      case kCmdHelp: core_->WinHelp(0, kHelpFinder); break;
      case kCmdContextHelp: QWhatsThis::enterWhatsThisMode(); break;
      case kCmdNextPane:
      case kCmdPrevPane: {
        // With just two panes, next and previous come to the same thing: from the chart the focus
        // goes to the parameters, from anywhere else to the chart or its placeholder.
        QWidget* panes[2] = {params_, chartWidget_.data()};
        const bool inChart = chartWidget_ && (chartWidget_->hasFocus() || chartWidget_->isAncestorOf(focusWidget()));
        if (QWidget* w = panes[inChart ? 0 : 1]) w->setFocus();
        break;
      }
      case 33030: openHelp(0x10010); break;
      case 33020: openHelp(0x1000E); break;
      case 33015: openHelp(0x10009); break;
      case 33016:
      case 33017:
      case 33018:
      // Four topics in a row share one formula: 33016 opens 0x1000A and 33019 opens 0x1000D.
      case 33019: openHelp(0x1000A + std::uint32_t(id - 33016)); break;
      case 33031: openHelp(0x10012); break;
      case 33021: {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString((core_->ModuleFolder() / "Demo songs").string()));
        // openUrl, when set, receives the address instead of the desktop's default handler;
        // openLink works the same way.
        if (openUrl) openUrl(url);
        else QDesktopServices::openUrl(url);
        break;
      }
      case 33014:
      case 33022:
      case 33023:
      case 33024:
      case 33025:
      case 33026:
      case 33027:
      case 33028:
      case 33029: openLink(id); break;
      case 33000: about(modifiers); break;
      case 40024: auditionSwitch(modifiers); break;
      case 40160:
      case 40161:
      case 40162:
      case 40163: auditionOption(id); break;
      case 40029: instantSwitch(); break;
      default: break;
    }
  }
  UpdateCommandUI();
}

// Works out how a command appears in menus and on the toolbar. The default is enabled and
// unchecked, so an id that no branch names stays available; a new command that can be unavailable
// needs a branch here.
CommandState CChildFrame::UpdateCommandState(int id) {
  CommandState s;
  if (isChartCommand(id) || id == 40018 || id == 40019 || id == 40025 || id == 40027) {
    if (chart_) chart_->UpdateCommandState(id, s);
    else s.enabled = false;
  } else if (id >= 40151 && id <= 40158) {
    // Starts as disabled and is enabled only by a visible chord bank, which may then adjust the
    // state itself.
    s.enabled = false;
    for (IFrameBar* b : otherBars_)
      if (b->Dock() && b->Dock()->property("zkControlId").toInt() == kChordBankBarId && b->Dock()->isVisible()) {
        s.enabled = true;
        b->UpdateCommandState(id, s);
      }
  } else if (id == 40024) {
    s.checked = core_->GetParam(kParamAudition) != 0;
  } else if (id >= 40160 && id <= 40163) {
    // The four ids map in order onto the option parameters: 40162 reads kParamAuditionOnClick + 2.
    // auditionOption uses the same sum, so the two must change together.
    s.checked = core_->GetParam(kParamAuditionOnClick + (id - 40160)) != 0;
  } else if (id == 40029) {
    s.checked = core_->RealTimeMode();
  } else if (id >= 41800 && id <= 41810) {
    QWidget* bar = Bar(id);
    s.enabled = bar != nullptr;
    s.checked = bar && bar->isVisible();
  } else if (id == 33014 || (id >= 33022 && id <= 33029)) {
    // A link can be chosen only if the profile holds an address for it.
    s.enabled = !linkAddress(id).isEmpty();
  } else if ((id >= 40140 && id <= 40143) || id == 40026 || (id >= 40171 && id <= 40174)) {
    if (kbdBar_) s = kbdBar_->CommandStateOf(id);
  }
  return s;
}

void CChildFrame::updateMenuStates(QMenu* menu) {
  if (!menu) return;
  for (QAction* a : menu->actions()) {
    // Submenu titles and separators carry no command. Skipping titles also keeps a submenu
    // reachable when all of its items are disabled.
    if (a->menu() || !a->data().isValid()) continue;
    const CommandState s = UpdateCommandState(a->data().toInt());
    a->setEnabled(s.enabled);
    // An item becomes checkable the first time it is checked and remains so, which lets the next
    // line clear the mark later. Plain commands never get a check box.
    if (s.checked) a->setCheckable(true);
    if (a->isCheckable()) a->setChecked(s.checked);
  }
}

// Brings the toolbar in line with the current states. It is called at the end of Create and after
// messages and commands, so a state that changes by another route shows only at the next such
// call.
void CChildFrame::UpdateCommandUI() {
  if (!toolBar_) return;
  for (int i = 0; i < toolBar_->ButtonCount(); ++i) {
    QToolButton* b = toolBar_->Button(i);
    const int id = toolBar_->CommandAt(i);
    if (!b || !id) continue;
    const CommandState s = UpdateCommandState(id);
    b->setEnabled(s.enabled);
    b->setChecked(s.checked);
  }
}

// Gives the Chart popup a new Enharmonic submenu that fits the present selection, or none at all.
void CChildFrame::rebuildEnharmonic(QMenu* chartMenu) {
  QAction* item = findIn(chartMenu, 40010);
  if (!item) return;
  // A fresh submenu each time: none is borrowed from another menu.
  item->setMenu(static_cast<QMenu*>(nullptr));
  // The old submenu was taken off the item above, so no action still refers to it when it is
  // deleted.
  if (enharmonic_) delete enharmonic_.data();
  // Without a chart, or with several chords selected, the item stays a plain command whose state
  // updateMenuStates can set.
  if (chart_ && !chart_->HasMultiChordSelection()) {
    enharmonic_ = new QMenu(QStringLiteral("Enharmonic"), chartMenu);
    const std::pair<int, const char*> items[] = {{40041, "root note"}, {40043, "bass note"}, {40042, "position note"}};
    for (auto [id, text] : items) enharmonic_->addAction(QString::fromLatin1(text))->setData(id);
    item->setMenu(enharmonic_.data());
  }
}

QWidget* CChildFrame::Bar(int id) const {
  auto it = bars_.find(id);
  return it == bars_.end() ? nullptr : it->second;
}

// Top popups are counted from 0 in the order of menu141. The result is null before the menu is
// loaded and for an index out of range.
QMenu* CChildFrame::Popup(int index) const {
  if (!menuBar_ || !menuBar_->Menu()) return nullptr;
  const auto acts = menuBar_->Menu()->actions();
  return index >= 0 && index < acts.size() ? acts[index]->menu() : nullptr;
}

QAction* CChildFrame::FindAction(int id) const { return menuBar_ ? findIn(menuBar_->Menu(), id) : nullptr; }

void CChildFrame::toggleBar(int id) {
  QWidget* bar = Bar(id);
  if (!bar) return;
  bar->setVisible(!bar->isVisible());
}

// Makes a new menu with the states of this moment. Its items are connected to nothing: the caller
// runs the menu, reads the id of the chosen action and deletes the menu, as preTranslate does.
QMenu* CChildFrame::CreateBarsMenu() {
  auto* m = new QMenu(this);
  m->setTitle(QStringLiteral("ToolBars"));
  m->addAction(QStringLiteral("ToolBars"))->setEnabled(false);
  m->addSeparator();
  const std::pair<int, const char*> items[] = {
      {41805, "&Settings"}, {41803, "&Keyboard"}, {41804, "&Chord bank"}, {41807, "&Pattern bank"}};
  for (auto [id, text] : items) {
    QAction* a = m->addAction(QString::fromLatin1(text));
    a->setData(id);
    a->setCheckable(true);
    const CommandState s = UpdateCommandState(id);
    a->setEnabled(s.enabled);
    a->setChecked(s.checked);
  }
  return m;
}

// The options behind a Shift+click on the audition button. As with CreateBarsMenu, the caller
// reads the choice and deletes the menu.
QMenu* CChildFrame::CreateAuditionMenu() {
  auto* m = new QMenu(this);
  m->setTitle(QStringLiteral("Audition"));
  const std::pair<int, const char*> items[] = {
      {40160, "&Mouse click"}, {40161, "&Ctrl+Arrows"}, {40162, "+ and -"}, {40163, "&Auto audition"}};
  for (auto [id, text] : items) {
    QAction* a = m->addAction(QString::fromLatin1(text));
    a->setData(id);
    a->setCheckable(true);
    a->setChecked(UpdateCommandState(id).checked);
  }
  return m;
}

void CChildFrame::auditionSwitch(Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::ShiftModifier) {
    QToolButton* b = toolBar_->ButtonForCommand(40024);
    if (!b) return;
    // A toolbar taller than it is wide is docked at the side, so the menu opens to the right of
    // the button instead of below it.
    const bool vertical = toolBar_->height() > toolBar_->width();
    const QPoint at = b->mapToGlobal(vertical ? QPoint(b->width(), 0) : QPoint(0, b->height()));
    QMenu* menu = CreateAuditionMenu();
    QAction* chosen = popupAt(menu, at);
    // The id is read before the menu is deleted, because the chosen action goes with it.
    const int id = chosen && chosen->data().isValid() ? chosen->data().toInt() : 0;
    delete menu;
    if (id) OnCommand(id);
    return;
  }
  const bool on = core_->GetParam(kParamAudition) == 0;
  core_->SetParamValue(kParamAudition, on ? 1 : 0);
  // Switching on with every option off would leave the four kinds in IsAuditionEnabled still
  // refused, so in that case all options are turned on as well. A choice made earlier is left
  // alone.
  if (on) {
    bool any = false;
    for (int p = kParamAuditionOnClick; p <= kParamAuditionWhilePlaying; ++p) any = any || core_->GetParam(p) != 0;
    if (!any)
      for (int p = kParamAuditionOnClick; p <= kParamAuditionWhilePlaying; ++p) core_->SetParamValue(p, 1);
  }
}

void CChildFrame::auditionOption(int id) {
  const int p = kParamAuditionOnClick + (id - 40160);
  core_->SetParamValue(p, core_->GetParam(p) ? 0 : 1);
  bool any = false;
  for (int q = kParamAuditionOnClick; q <= kParamAuditionWhilePlaying; ++q) any = any || core_->GetParam(q) != 0;
  if (!any) core_->SetParamValue(kParamAudition, core_->GetParam(kParamAudition) ? 0 : 1);
}

void CChildFrame::instantSwitch() {
  const bool on = !core_->RealTimeMode();
  core_->SetRealTimeMode(on);
  // The warning appears only on switching to real-time mode. The mode is already set by then and
  // the warning's result is not used, so it cannot stop the switch.
  if (on) {
    shared::CWarningDlg warning(AccompTexts(), kTextRealTime, "RealTime", core_->Profile(), kTitle);
    warning.DoModal();
  }
}

// ---- shell, help and links

QString CChildFrame::linkAddress(int id) const {
  // The key is the command id as text, such as "33024". A missing or blank entry gives an empty
  // string, which disables the menu item and makes openLink return.
  return QString::fromStdString(core_->Profile().getString("Links", std::to_string(id), "")).trimmed();
}

void CChildFrame::openLink(int id) {
  const QString address = linkAddress(id);
  if (address.isEmpty()) return;
  const QUrl url(address);
  if (!url.isValid()) return;
  if (openUrl) openUrl(url);
  else QDesktopServices::openUrl(url);
}

void CChildFrame::openHelp(std::uint32_t context) { core_->WinHelp(context, kHelpContext); }

// ---- files

bool CChildFrame::confirmReplace(const QString& path) {
  // With an error code exists does not throw. A path that cannot be examined counts as free, and
  // the write that follows reports its own failure.
  std::error_code ec;
  if (!std::filesystem::exists(path.toStdString(), ec)) return true;
  return zk::ui::question(kTitle, path.toStdString() + " already exists.\nDo you want to replace it?") ==
         zk::ui::Answer::Yes;
}

// Runs the action only on a clear Yes, and before returning; every other answer leaves things as
// they are.
void CChildFrame::askAndDo(const char* text, const std::function<void()>& action) {
  if (zk::ui::question(kTitle, text) == zk::ui::Answer::Yes) action();
}

// Handles the five file commands in the same steps: pick filter and suffix, get a path, confirm a
// replacement when saving, then act and report a failure.
void CChildFrame::doFileCommand(int id) {
  const bool save = id == 33003 || id == 33005 || id == 33006;
  QString filter, suffix;
  if (id == 33002 || id == 33003) {
    filter = QStringLiteral("Chord Chart (*.cht);;All Files (*)");
    suffix = QStringLiteral("cht");
  } else if (id == 33004 || id == 33005) {
    filter = QStringLiteral("Svl Song (*.svl);;All Files (*)");
    suffix = QStringLiteral("svl");
  } else {
    filter = QStringLiteral("Standard MIDI File (*.mid);;All Files (*)");
    suffix = QStringLiteral("mid");
  }
  QString path;
  // fileDialog, when set, supplies the path instead of Qt's dialog. An empty path means cancelled
  // in both cases.
  if (fileDialog) {
    path = fileDialog(save, filter, suffix);
  } else {
    QFileDialog d(this);
    d.setNameFilter(filter);
    d.setDefaultSuffix(suffix);
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt's own question is off because confirmReplace asks it below, whichever way the path was
    // obtained. With both on, the user would be asked twice.
    d.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) path = d.selectedFiles().front();
  }
  if (path.isEmpty()) return;
  if (save && !confirmReplace(path)) return;
  const std::filesystem::path p = path.toStdString();
  switch (id) {
    case 33002:
      if (!core_->ImportChart(p)) zk::ui::error(kTitle, "The chart " + p.string() + " could not be read.");
      break;
    case 33003:
      if (!core_->ExportChart(p)) zk::ui::error(kTitle, "The chart could not be written to " + p.string() + ".");
      break;
    case 33004: {
      std::string why;
      if (!core_->LoadSong(p, why))
        zk::ui::error(kTitle, "The song " + p.string() + " could not be read" + (why.empty() ? "" : ": " + why) + ".");
      break;
    }
    case 33005:
      if (!core_->SaveSong(p)) zk::ui::error(kTitle, "The song could not be written to " + p.string() + ".");
      break;
    case 33006: exportMidi(path); break;
    default: break;
  }
}

void CChildFrame::exportMidi(const QString& path) {
  // Rendered before the file is touched, so a song that cannot be rendered leaves an existing file
  // as it was.
  const std::optional<std::vector<std::uint8_t>> smf = core_->RenderSongToSmf();
  if (!smf) {
    zk::ui::error(kTitle, "The song could not be rendered.");
    return;
  }
  try {
    writeFileAtomic(path.toStdString(), *smf);
  } catch (const FileError& e) {
    zk::ui::error(kTitle, std::string("The MIDI file could not be written (") + e.what() + ").");
  }
}

// Renders the song into a file at a path the core names and then offers that file for dragging.
// Each failure returns early, so the drag source appears only once the file has been written.
void CChildFrame::dragOut() {
  const std::filesystem::path file = core_->DragFilePath();
  const std::optional<std::vector<std::uint8_t>> smf = core_->RenderSongToSmf();
  if (!smf) {
    zk::ui::error(kTitle, "The song could not be rendered.");
    return;
  }
  if (file.empty()) {
    zk::ui::error(kTitle, "There is no private temporary folder for the drag file.");
    return;
  }
  try {
    writeFileAtomic(file, *smf);
  } catch (const FileError& e) {
    zk::ui::error(kTitle, std::string("The drag file could not be written (") + e.what() + ").");
    return;
  }
  core_->ShowDragSource(file);
}

// ---- about

void CChildFrame::about(Qt::KeyboardModifiers modifiers) {
  const std::vector<std::uint8_t> sound = core_->IntroSound();
  if (!sound.empty()) mm::playWave(sound);
  // Menu choices arrive as posted messages that carry no modifiers, so the keys held down at this
  // moment are added to those passed in.
  const Qt::KeyboardModifiers m = modifiers | QApplication::queryKeyboardModifiers();
  // Ctrl, Shift and Alt held together open the credits in place of the picture.
  if ((m & Qt::ControlModifier) && (m & Qt::ShiftModifier) && (m & Qt::AltModifier)) {
    shared::CreditsDlg credits(CreditsContent(), this);
    credits.setObjectName(QStringLiteral("creditsDlg131"));
    if (runDialog) runDialog(&credits);
    else credits.exec();
    return;
  }
  BitmapAboutDlg dlg(AboutPicture(), this);
  if (runDialog) runDialog(&dlg);
  else dlg.DoModal();
}

// ---- bar state

void CChildFrame::SaveBarState() {
  // Covers the toolbars and docks only; the splitter's rows go to the core separately through
  // StoreSplitterRows.
  const QByteArray state = saveState();
  // A state above the limit is not written, and the one stored before stays in place.
  if (state.size() > static_cast<qsizetype>(kMaxBarState)) return;
  core_->Profile().writeBinary("ToolBars", "State", shared::ByteSpan(state));
}

// Returns false when nothing is stored, when the data is empty or above the limit, and when Qt
// does not accept it.
bool CChildFrame::LoadBarState() {
  const auto bytes = core_->Profile().getBinary("ToolBars", "State");
  if (!bytes || bytes->empty() || bytes->size() > kMaxBarState) return false;
  return restoreState(shared::ToByteArray(*bytes));
}

// ---- pre-translation, close, resize

bool CChildFrame::eventFilter(QObject* watched, QEvent* e) {
  // The filter is offered the events of every object in the application. It looks at none before
  // Create has finished or after destroyFrame has begun, and lets those for other objects than the
  // frame and its child widgets pass.
  if (!created_ || destroyed_) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || !(w == this || isAncestorOf(w))) return false;
  return preTranslate(w, e);
}

// Handles right clicks on bars and the keys meant for the menu bar before the widget gets them;
// true means the event goes no further. The cast relies on eventFilter having made sure that the
// receiver is a widget.
bool CChildFrame::preTranslate(QObject* receiver, QEvent* e) {
  auto* w = static_cast<QWidget*>(receiver);
  if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
    for (auto [id, bar] : bars_) {
      if (!bar || !(bar == w || bar->isAncestorOf(w))) continue;
      // On these two bars the click passes through to the bar itself, without the frame's menu.
      if (id == kKeyboardBarId || id == kChordBankBarId) return false;
      // The menu bar and the main toolbar are not in otherBars_, so they keep this default and
      // offer the menu; the other bars decide for themselves.
      bool offers = true;
      for (IFrameBar* b : otherBars_)
        if (b->Dock() == bar) offers = b->OffersBarMenu();
      if (!offers) return false;
      QMenu* menu = CreateBarsMenu();
      QAction* chosen = popupAt(menu, static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
      const int cmd = chosen && chosen->data().isValid() ? chosen->data().toInt() : 0;
      delete menu;
      if (cmd) toggleBar(cmd);
      // Written right away, so the new arrangement does not depend on destroyFrame, which saves no
      // layout when offline.
      SaveBarState();
      return true;
    }
  }
  // Keys only for the widget that has them first (the focus widget, or the frame itself).
  if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
    QWidget* focus = QApplication::focusWidget();
    // A key that the focus widget ignores is passed on to its parents, and each delivery comes
    // through the filter again. Without this test one key press could be translated several times.
    const bool first = w == focus || (w == this && !(focus && isAncestorOf(focus)));
    if (!first) return false;
  }
  if (menuBar_ && menuBar_->TranslateFrameMessage(receiver, e)) return true;
  return false;
}

// Closing only hides the frame. The object lives on until it is deleted, and destroyFrame saves
// the session then.
void CChildFrame::closeEvent(QCloseEvent* e) {
  hide();
  e->ignore();
}

void CChildFrame::resizeEvent(QResizeEvent* e) { QMainWindow::resizeEvent(e); }
void CChildFrame::moveEvent(QMoveEvent* e) { QMainWindow::moveEvent(e); }

}  // namespace zk::accomp::ui
