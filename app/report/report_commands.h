#pragma once
// The main window's publishing commands ("Print Composition Settings", "Create Web Page") and its
// map and controller editing (pop-up menus, graph editors, column buttons, indicator letters, the
// pan/modulation and seed key handling).
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "settings_report.h"
#include "trackrow.h"

class QAction;
class QDialog;
class QMainWindow;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;

namespace zk::midi {
class TMIDI_Container;
}

namespace zk::app {

class Document;
class ImageWindow;

// What the report commands need of the window besides the document.
class ReportHost {
 public:
  virtual ~ReportHost() = default;
  virtual QMainWindow* window() = 0;  // menu bar, pop-up menus, the controller column header
  virtual TrackRow& row(int n) = 0;   // its edits get the pop-up menus, key filters and indicators
  virtual QLineEdit* seedEdit() = 0;
  virtual int runDialog(QDialog& d) = 0;
  virtual ImageWindow* imageWindow() = 0;  // null: none
  virtual QString statusLength() const = 0;
  virtual void configChanged() = 0;  // clears both saved flags
};

// The files of the current project the web page uses (filled by the project commands).
struct PublishFiles {
  std::string projectSection;   // the project's name; empty: the window's
  bool fileChosen = false;      // a file has been chosen through the open dialog
  std::string projectFileName;  // the project file's name without folder and extension
  std::string webFolder;        // ends in "/"
  std::string webName;          // the page's name without folder and extension
  std::string webFullPath;
  std::string midiName;  // the project's MIDI file name without folder and extension
};

class ReportCommands : public QObject {
  Q_OBJECT
 public:
  // The commands are a child of the window; create() adds their menu items, pop-up menus, key
  // filters and indicators.
  ReportCommands(std::unique_ptr<ReportHost> host, Document& doc, QObject* parent);
  static ReportCommands* create(std::unique_ptr<ReportHost> host, Document& doc, QObject* parent);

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

  std::unique_ptr<ReportHost> host_;
  ReportHost& w_;
  Document& doc_;
};

// True when the seed field takes the typed character ("-" and the digits).
bool seedAcceptsChar(QChar c);
// The seed text after leaving the field: a text that is not a 32-bit integer becomes "12345".
QString seedAfterExit(const QString& text);

}  // namespace zk::app
