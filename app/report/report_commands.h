#pragma once
// The main window's publishing commands ("Print Composition Settings", "Create Web Page") and its
// map and controller editing (pop-up menus, graph editors, column buttons, indicator letters, the
// pan/modulation and seed key handling).
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <string>

#include "settings_report.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;

namespace zk::midi {
class TMIDI_Container;
}

namespace zk::app {

class MainWindow;

// The files of the current project the web page uses (filled by the project commands).
struct PublishFiles {
  std::string projectSection;    // the project's name; empty: the window's
  bool fileChosen = false;       // a file has been chosen through the open dialog
  std::string projectFileName;   // the project file's name without folder and extension
  std::string webFolder;         // ends in "/"
  std::string webName;           // the page's name without folder and extension
  std::string webFullPath;
  std::string midiName;          // the project's MIDI file name without folder and extension
};

class ReportCommands : public QObject {
  Q_OBJECT
 public:
  explicit ReportCommands(MainWindow& window);
  // Creates the commands for a window: menu items, pop-up menus, key filters, indicators.
  static ReportCommands* create(MainWindow& window);

  // The values of the window's controls for the report and the page.
  report::SettingsSnapshot snapshot() const;
  // The report's title: the project file's name once a file was chosen, else "Untitled".
  std::string reportTitle() const;

  void PrintSettingsClick();
  void ShowSettingsasWebPageClick();

  // ---- map and controller editing
  QString CurrentMapEdit;
  QLineEdit* currentEdit() const;
  // The map or controller edit being worked on gets this text (through the document).
  void setCurrentEdit(const QString& text);
  void SetGraphicallyClick();
  void ConvertfromintegersClick();
  void mmiClearClick();
  void mmiCopyClick();
  void mmiPasteClick();
  void mmiSetGraphicallyClick();
  void mmiResetClearClick();
  void ResetPanClick(const QString& column);
  void btnPanClick(const QString& column);
  void PanModChange(int n, bool pan);
  void ReverbChorusChange(int n);
  void edtRandomSeedExit();

  // A file has been chosen through an open dialog (the report's title is then the project's name).
  bool openDialogUsed = false;
  // Where the project's files are; replaced by the project commands (and tests).
  std::function<PublishFiles()> files;
  // The composition's events (null: none); the window's by default.
  std::function<const zk::midi::TMIDI_Container*()> container;
  // Opens the page in the user's browser; tests replace it.
  std::function<void(const QString&)> openInBrowser;

  QAction* mniPrintSettings = nullptr;
  QAction* mniWebPage = nullptr;
  QMenu* mapMenu = nullptr;     // velocity-map pop-up
  QMenu* panModMenu = nullptr;  // pan/modulation pop-up
  std::array<QLabel*, 16> P{}, M{}, V{}, C{};

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void addMenuItems();
  void buildPopups();
  void buildIndicators();
  void buildColumnButtons();
  void hookRows();
  void copyEdit();
  void pasteEdit();

  MainWindow& w_;
};

// True when the seed field takes the typed character ("-" and the digits).
bool seedAcceptsChar(QChar c);
// The seed text after leaving the field: a text that is not a 32-bit integer becomes "12345".
QString seedAfterExit(const QString& text);

}  // namespace zk::app
