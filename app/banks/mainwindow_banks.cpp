/*
 * Joins the bank commands to the main window. An adapter class answers the commands' requests from
 * the window's own members, so the commands need not know the window's type. `attachBankCommands`
 * creates the commands as a named child of the window, connects the tracks and the bank list, adds
 * menu items and a button, and last shows the newest bank in the patches window. `bankCommandsOf`
 * later finds that child by its name, so no separate pointer is kept.
 */
#include "mainwindow_banks.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "mainwindow.h"

namespace zk::app {

// The main window's bank state as the commands see it.
class MainWindowBanksHost : public BanksHost {
 public:
  // Holds just a reference, so the window must outlive the adapter. It does: the adapter belongs
  // to a `BankCommands` whose parent is the window.
  explicit MainWindowBanksHost(MainWindow& w) : w_(w) {}

  QWidget* window() override { return &w_; }
  std::filesystem::path appDir() const override { return w_.appDir(); }
  std::vector<LoadedBank>& banks() override { return w_.loadedBanks_; }
  bool LoadBankFile(const std::filesystem::path& path) override { return w_.LoadBankFile(path); }
  void FillPatchList(int n, int bank) override { w_.FillPatchList(n, bank); }
  void FillPatchesGrid(int bank) override { w_.FillPatchesGrid(bank); }
  void refreshBanksList() override { w_.refreshBanksList(); }
  QListWidget* banksList() override { return w_.lbBanksLoaded; }
  TrackRow& row(int n) override { return w_.row(n); }
  QAction* strictBanks() override { return w_.mniStrictBanks; }
  QAction* autoloadSoundFonts() override { return w_.mniAutoloadSoundFonts; }
  int& bankCtrl() override { return w_.bankCtrl_; }
  QString& fontDir() override { return w_.fontDir_; }
  bool& askFontDir() override { return w_.askFontDir_; }
  void ConfigChanged() override { w_.ConfigChanged(); }
  QString projectFolder() const override {
    // The chooser starts where the first file of the recent list lies, or in the program's folder
    // when that list is empty.
    const QStringList recent = w_.recentFiles();
    return recent.isEmpty() ? QString::fromStdString(w_.appDir().string()) : QFileInfo(recent.first()).absolutePath();
  }
  std::vector<ScaleEntry>& scales() override { return w_.scales_; }
  QComboBox* scaleList() override { return w_.Scale; }
  bool track10Percussion() override { return w_.mniTrack10->isChecked(); }
  void LoadPercussionBank() override { w_.LoadPercussionBank(); }

 private:
  MainWindow& w_;
};

namespace {

// The menu owns the new action. Several calls with the same `before` keep their order, since each
// lands directly above that action and so below the earlier ones.
QAction* addCommand(QMenu* menu, QAction* before, const char* name, const char* text, const char* hint) {
  auto* a = new QAction(QString::fromLatin1(text), menu);
  a->setObjectName(QString::fromLatin1(name));
  if (hint) a->setToolTip(QString::fromLatin1(hint));
  menu->insertAction(before, a);
  return a;
}

}  // namespace

BankCommands* bankCommandsOf(const MainWindow& w) {
  // The search stays on the window's direct children, where `attachBankCommands` puts the object,
  // and does not walk through its widgets.
  return w.findChild<BankCommands*>("BankCommands", Qt::FindDirectChildrenOnly);
}

BankCommands* attachBankCommands(MainWindow& w) {
  // A second call returns the first object; otherwise the menu items, the button and the
  // connections would be made twice.
  if (BankCommands* existing = bankCommandsOf(w)) return existing;
  auto* c = new BankCommands(std::make_unique<MainWindowBanksHost>(w), &w);
  // The name must match the one `bankCommandsOf` looks for, or the check above would never find
  // the object.
  c->setObjectName("BankCommands");
  c->connectControls();

  // The bank commands go into the menu of the bank options.
  QMenu* menu = nullptr;
  // The menu is found through the action it contains: an action can sit in several widgets, and
  // the first that is a menu is taken. If there is none, the menu items are left out and the rest
  // is still attached.
  for (QObject* o : w.mniStrictBanks->associatedObjects())
    if ((menu = qobject_cast<QMenu*>(o))) break;
  if (menu) {
    QAction* at = w.mniStrictBanks;
    QObject::connect(addCommand(menu, at, "mmiNewPatches", "Load Additional Patches (Banks)", nullptr),
                     &QAction::triggered, c, &BankCommands::mmiNewPatchesClick);
    QObject::connect(addCommand(menu, at, "mmiBank", "Bank Settings", "Set the Controller number for Bank select"),
                     &QAction::triggered, c, &BankCommands::mmiBankClick);
    QObject::connect(addCommand(menu, at, "mmiBankList", "Create Bank Patch List", "Create a Patch Bank"),
                     &QAction::triggered, c, &BankCommands::mmiBankListClick);
    // The doubled ampersand shows as a single one; one alone would mark a keyboard shortcut.
    QObject::connect(addCommand(menu, at, "Patches", "Patches && Note Ranges", nullptr), &QAction::triggered, c,
                     &BankCommands::PatchesClick);
    QObject::connect(addCommand(menu, at, "ConfigScales", "Configure Scales", nullptr), &QAction::triggered, c,
                     &BankCommands::ConfigScalesClick);
  }
  // `triggered` comes from a user's click and not from `setChecked`, so ticking the item from code
  // does not open the folder question.
  QObject::connect(w.mniAutoloadSoundFonts, &QAction::triggered, c, &BankCommands::AutoloadSoundFontsClick);
  w.mniAutoloadSoundFonts->setEnabled(soundFontManagerPresent());

  // "Load Banks" under the list of loaded banks.
  if (QWidget* box = w.lbBanksLoaded->parentWidget(); box && box->layout()) {
    auto* btnLoad = new QPushButton("Load Banks", box);
    btnLoad->setObjectName("btnLoad");
    btnLoad->setToolTip("Load the listed SoundFonts");
    box->layout()->addWidget(btnLoad);
    QObject::connect(btnLoad, &QPushButton::clicked, c, &BankCommands::btnLoadClick);
  }
  c->patchesForm();  // created with the window, showing the last bank
  // With no bank loaded this passes -1, which `showInGrid` ignores, and the grid stays as it was
  // created.
  c->showInGrid(static_cast<int>(w.loadedBanks().size()) - 1);
  return c;
}

}  // namespace zk::app
