#pragma once
// The accompaniment plug-in's frame window inside the host's page: menu bar, main toolbar, the
// keyboard and other bars, and a splitter with the parameter pages over the chord chart. It routes
// commands by id, receives the core's notifications as queued events, and is the keyboard bar's
// host.
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QSplitter>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "zk/accomp/ui/frame_core.h"

class QMenu;
class QAction;

namespace zk::accomp::ui {

class CMenuBar;
class COfficeToolBar;
class CMiniKBDBar;
class CParametersDlg;

// The splitter of the frame: no background erase.
class CMySplitter final : public QSplitter {
  Q_OBJECT
 public:
  explicit CMySplitter(QWidget* parent = nullptr);
};

// A notification for the frame, with its payload copied.
class FrameMessageEvent final : public QEvent {
 public:
  FrameMessageEvent(FrameMessage m, std::int64_t w, std::int64_t l)
      : QEvent(eventType()), message(m), wParam(w), lParam(l) {}
  FrameMessageEvent(FrameMessage m, std::int64_t w, const ChordBlock& b)
      : QEvent(eventType()), message(m), wParam(w), block(b) {}
  static QEvent::Type eventType();
  FrameMessage message;
  std::int64_t wParam = 0, lParam = 0;
  std::optional<ChordBlock> block;
};

// The string of a command id: its prompt, a newline, its tooltip ("" when none).
QString FrameCommandString(int id);
// The text of page item i of the Window menu.
QString WindowMenuItemText(int index, const QString& pageName);

class CChildFrame final : public QMainWindow, public IKbdBarHost {
  Q_OBJECT
 public:
  static constexpr int kMenuBarId = 41802;
  static constexpr int kKeyboardBarId = 41803;
  static constexpr int kChordBankBarId = 41804;
  static constexpr int kToolBarId = 41805;
  static constexpr int kPatternBankBarId = 41807;

  CChildFrame(IFrameCore* core, bool offline, QWidget* parent = nullptr);
  ~CChildFrame() override;
  // The creation steps; false when a part could not be made.
  bool Create();

  // IKbdBarHost
  void SetMidiChordInput(std::uint8_t flag) override;
  void ShowCurrentVoicing() override;
  void SendAuditionCommand(std::int16_t index, std::int16_t state) override;
  void PlayAuditionEvent(const std::uint8_t message[3]) override;
  void PostSetUserChord(std::int16_t value, const std::array<std::uint8_t, 40>& block) override;
  IChartCommandTarget* GetChartView() override;

  // Any thread: these post copies to the frame.
  void ShowChordNotes(const ChordBlock& block, bool force);
  void PostSetChordNotes(bool flag, const ChordBlock& block);
  void ShowKbdNote(std::uint32_t message, bool force);
  void PostMessage(FrameMessage m, std::int64_t wParam, std::int64_t lParam);

  void ShowRhythmLibraryPage();
  bool IsAuditionEnabled(int kind);
  void StoreSplitterRows();
  int GetMidiMode();
  bool IsMidiThru();

  // Command routing.
  void OnCommand(int id, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  CommandState UpdateCommandState(int id);
  // Refreshes the toolbar's buttons (the idle update).
  void UpdateCommandUI();
  void HandleMessage(const FrameMessageEvent& e);

  // The bar layout under "ToolBars", the splitter rows under "Layout".
  void SaveBarState();
  bool LoadBarState();

  IFrameCore* Core() const { return core_; }
  bool Offline() const { return offline_; }
  bool FirstRedraw() const { return firstRedraw_; }
  void SetFirstRedraw() { firstRedraw_ = true; }
  CMenuBar* MenuBar() const { return menuBar_; }
  COfficeToolBar* ToolBar() const { return toolBar_; }
  CMiniKBDBar* KeyboardBar() const { return kbdBar_; }
  CMySplitter* Splitter() const { return splitter_; }
  CParametersDlg* ParamsPane() const { return params_; }
  IChartPane* ChartPane() const { return chart_; }
  QWidget* Bar(int id) const;
  // The menu of a top-level item of the menu bar (0 File .. 6 Help).
  QMenu* Popup(int index) const;
  QAction* FindAction(int id) const;
  // Menu 136, the bars menu (owned by the caller).
  QMenu* CreateBarsMenu();
  // Menu 139, the audition options (owned by the caller).
  QMenu* CreateAuditionMenu();

  // Seams for tests and for the host: popup menus, file dialogs, shell opening, the about box.
  std::function<QAction*(QMenu* menu, const QPoint& globalPos)> runPopup;
  // save: a save dialog; answers the path, empty when cancelled.
  std::function<QString(bool save, const QString& filter, const QString& defaultSuffix)> fileDialog;
  std::function<bool(const QUrl& url)> openUrl;
  std::function<void(QDialog* dialog)> runDialog;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  QMenu* buildMenu141();
  void buildToolBar();
  void createSplitter();
  void rebuildEnharmonic(QMenu* chartMenu);
  void updateMenuStates(QMenu* menu);
  void sendToChart(int id);
  bool preTranslate(QObject* receiver, QEvent* e);
  QString linkAddress(int id) const;
  void openLink(int id);
  void openHelp(std::uint32_t context);
  void doFileCommand(int id);
  void exportMidi(const QString& path);
  void dragOut();
  bool confirmReplace(const QString& path);
  void askAndDo(const char* text, const std::function<void()>& action);
  void about(Qt::KeyboardModifiers modifiers);
  void toggleBar(int id);
  void auditionSwitch(Qt::KeyboardModifiers modifiers);
  void auditionOption(int id);
  void instantSwitch();
  QAction* popupAt(QMenu* menu, const QPoint& pos);
  void restoreLayoutHeights();
  void destroyFrame();

  IFrameCore* core_;
  bool offline_;
  bool firstRedraw_ = false;
  bool created_ = false;
  bool destroyed_ = false;
  CMenuBar* menuBar_ = nullptr;
  COfficeToolBar* toolBar_ = nullptr;
  CMiniKBDBar* kbdBar_ = nullptr;
  std::vector<IFrameBar*> otherBars_;
  CMySplitter* splitter_ = nullptr;
  CParametersDlg* params_ = nullptr;
  IChartPane* chart_ = nullptr;
  QPointer<QWidget> chartWidget_;
  QPointer<QMenu> enharmonic_;
  std::map<int, QWidget*> bars_;
};

}  // namespace zk::accomp::ui
