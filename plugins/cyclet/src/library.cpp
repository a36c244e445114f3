/*
 * Runs the style folder tree and the pattern list of a page, with their label editing, menus, keys
 * and small dialogs. Both views hold a pointer to the page: selections and finished label edits go
 * to it, while paths, the filter and the saving of pattern files come from it. Menu actions carry
 * a command number in their data, and the code that shows a menu dispatches on that number.
 * Changing the root, deleting and adding a pattern stop the page's folder watch first and start it
 * again on every way out.
 */
#include "zk/cyclet/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "zk/cyclet/cyclet.h"
#include "zk/cyclet/ids.h"
#include "zk/cyclet/page_view.h"
#include "zk/frame/dialog_units.h"
#include "zk/mfx/host_integration.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/qt_text.h"
#include "zk/ui/messages.h"
#include "zk/shared/dialog_font.h"

namespace zk::cyclet {

namespace {

using shared::q;
using shared::s;

// A link to a folder, or one that leads nowhere, has both flags false and so is passed over by the
// callers.
struct Entry {
  std::string name;
  bool folder;  // a real folder, not a link to one
  bool file;    // a regular file (links followed)
};

// The entries of a folder in byte order of their names.
std::vector<Entry> listFolder(const std::string& folder) {
  std::vector<Entry> out;
  DIR* d = ::opendir(folder.c_str());
  // A folder that can't be opened gives the same empty list as one without entries.
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat ls {};
    // An entry that disappears between readdir and lstat is left out.
    if (::lstat(path.c_str(), &ls) != 0) continue;
    Entry en{name, S_ISDIR(ls.st_mode), S_ISREG(ls.st_mode)};
    if (S_ISLNK(ls.st_mode)) {
      struct stat st {};
      en.file = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    out.push_back(std::move(en));
  }
  ::closedir(d);
  // readdir promises no order. BuildMenu relies on this one for the numbers of the demo songs and
  // for picking the first info file.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

QFont dialogFont() { return shared::TahomaFont(8); }

QAction* addCommand(QMenu* m, const QString& text, int id, const char* prompt = nullptr) {
  QAction* a = m->addAction(text);
  a->setData(id);
  if (prompt) a->setStatusTip(QString::fromLatin1(prompt));
  return a;
}

// Searches depth first, and a submenu's own action is compared before its contents. Separators
// have no data, which would read as 0, so they are skipped.
QAction* findCommand(QMenu* m, int id) {
  for (QAction* a : m->actions()) {
    if (a->data().toInt() == id && !a->isSeparator()) return a;
    if (a->menu())
      if (QAction* in = findCommand(a->menu(), id)) return in;
  }
  return nullptr;
}

// "/a//" becomes "/a", while "/" stays as it is.
std::string withoutTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

// A name becomes a single path component, so separators and the two dot names are refused. The
// backslash counts as a separator because FindStyleItem splits on it too.
bool validName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// ext comes without its dot: "mid" accepts "a.mid" and "a.b.MID". Subfolders are not searched.
std::vector<std::string> filesWithExtension(const std::string& folder, const std::string& ext) {
  std::vector<std::string> out;
  for (const Entry& e : listFolder(folder)) {
    if (!e.file) continue;
    const std::size_t dot = e.name.rfind('.');
    if (dot != std::string::npos && equalsIgnoringCase(std::string_view(e.name).substr(dot + 1), ext))
      out.push_back(e.name);
  }
  return out;
}

// "a.b.mid" gives "a.b". A name whose last dot is its first character, such as ".mid", is returned
// whole rather than as an empty title.
std::string titleOf(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// Returns 0 or the errno value. The flag makes the test for an existing target and the move a
// single step in the kernel.
int moveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Other errors, such as EEXIST for a name already taken, go straight back. These two can mean
  // that the flag isn't supported, and lead to the fallback.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: refuse an existing target ourselves.
  struct stat st {};
  // lstat lets a link count as an existing target even when it points nowhere.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string errorText(int error) { return std::strerror(error); }

// Returns true when the deletion went through, so that callers remove their item after that and
// not before. A refusal and an error both give false, and the error has been shown by then.
bool deleteWithQuestion(const std::string& path, const std::string& what, bool permanent) {
  const std::string text = permanent ? "Delete " + what + " for good?" : "Move " + what + " to the trash?";
  if (ui::question(kAppName, text) != ui::Answer::Yes) return false;
  const std::string target = withoutTrailingSlash(path);
  if (permanent) {
    std::error_code ec;
    // A path that is already gone is no error for remove_all and counts as deleted.
    std::filesystem::remove_all(target, ec);
    if (ec) {
      ui::error(kAppName, ec.message());
      return false;
    }
    return true;
  }
  if (!QFile::moveToTrash(q(target))) {
    ui::error(kAppName, "The trash does not take " + what + "; nothing was deleted.");
    return false;
  }
  return true;
}

// ---- label edits ------------------------------------------------------------------------------

LabelDelegate::LabelDelegate(QTreeWidget* view, Handler handler)
    : QStyledItemDelegate(view), view_(view), handler_(std::move(handler)) {
  // The view closes the editor after a commit as well as after a cancel. committed_ tells the two
  // apart, so that the handler hears of an edit once.
  connect(this, &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) { onClose(editor, hint); });
}

QWidget* LabelDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  // Both members are set anew for every edit. onClose gets no index from the signal and depends on
  // editing_.
  editing_ = index;
  committed_ = false;
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void LabelDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  // Set before the handler runs, so that an editor closing in the meantime is not reported as a
  // cancel.
  committed_ = true;
  auto* line = qobject_cast<QLineEdit*>(editor);
  const QString text = line ? line->text() : QString();
  // The handler may remove the row or move it by sorting. A persistent index follows the move and
  // turns invalid on removal, where a plain one would go stale.
  const QPersistentModelIndex keep(index);
  // The label changes when the handler accepts the text; otherwise the old one stays.
  if (handler_(index, text, false) && keep.isValid()) model->setData(keep, text);
}

void LabelDelegate::onClose(QWidget* editor, QAbstractItemDelegate::EndEditHint) {
  if (committed_) return;  // taken (or refused) by setModelData
  committed_ = true;
  auto* line = qobject_cast<QLineEdit*>(editor);
  // The cancel path: the handler gets true as its last argument and its result is ignored. If the
  // row has gone by now, nothing is reported.
  if (editing_.isValid()) handler_(editing_, line ? line->text() : QString(), true);
}

// ---- style tree -------------------------------------------------------------------------------

CPatternsTreeCtrl::CPatternsTreeCtrl(CycletPageView* page, QWidget* parent) : QTreeWidget(parent), page_(page) {
  setHeaderHidden(true);
  // Clicks and keys don't open an editor by themselves; edits start with editItem in AddStyle and
  // RenameStyle.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The style's own icons, not the desktop theme's: pictures stay the same everywhere.
  QStyle* st = style();
  const int size = st->pixelMetric(QStyle::PM_SmallIconSize);
  folderIcon_.addPixmap(st->standardIcon(QStyle::SP_DirClosedIcon).pixmap(size), QIcon::Normal);
  folderIcon_.addPixmap(st->standardIcon(QStyle::SP_DirOpenIcon).pixmap(size), QIcon::Selected);
  // Without an item or a page the handler answers false, which leaves the label unchanged.
  setItemDelegate(new LabelDelegate(this, [this](const QModelIndex& index, const QString& text, bool cancelled) {
    QTreeWidgetItem* item = itemFromIndex(index);
    return item && page_ && page_->OnStyleLabelEdited(item, text, cancelled);
  }));
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
    const auto sel = selectedItems();
    // An empty selection, as after clear(), is not passed on, so the page keeps its last style.
    if (!sel.isEmpty() && page_) page_->OnStyleSelected(sel.front());
  });
  // This and the next two are replaceable callables. Their callers test them first, so an empty
  // one turns the step into a no-op.
  browseFolder = [](QWidget* owner) {
    return QFileDialog::getExistingDirectory(owner, QStringLiteral("Select root folder for your Pattern List"));
  };
  runDialog = [](QDialog& d) { d.exec(); };
  openInfo = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

QTreeWidgetItem* CPatternsTreeCtrl::newItem(const QString& label) {
  auto* item = new QTreeWidgetItem(QStringList{label});
  item->setIcon(0, folderIcon_);
  // Items are not editable by default, and editItem would not open an editor on them.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  return item;
}

// Rebuilds the tree from disk and selects the item for styleFolder, or the top item if there is no
// match. Signals stay blocked while it is built, so the page hears of the final selection and not
// of the steps before it. Without a filter the tree stays empty.
void CPatternsTreeCtrl::FillTree(const std::string& styleFolder) {
  QSignalBlocker block(this);
  clear();
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  if (!f) return;
  std::optional<std::string> root = f->GetRootFolderPath();
  struct stat st {};
  // A root that is unset, gone or not a folder is replaced by the default one. If that yields no
  // path either, the tree stays empty.
  if (!root || ::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    f->SetDefaultRoot();
    root = f->GetRootFolderPath();
    if (!root) return;
  }
  // The top item shows the last part of the path: "/data/styles" gives "styles". A path ending in
  // a slash would give an empty label, so the whole path is shown instead.
  const std::size_t cut = root->find_last_of('/');
  std::string label = cut == std::string::npos ? *root : root->substr(cut + 1);
  if (label.empty()) label = *root;
  QTreeWidgetItem* top = newItem(q(label));
  addTopLevelItem(top);
  int count = 0;
  bool tooMany = false;
  addSubfolders(*root, top, 1, count, tooMany);
  if (tooMany) ui::warning(kAppName, kTooManyFoldersText);
  // The search starts at the top item itself, so styleFolder has to begin with the root's label,
  // as in "styles/Rock".
  QTreeWidgetItem* found = styleFolder.empty() ? nullptr : FindStyleItem(top, styleFolder);
  // Must come before setCurrentItem, or the page would never learn which style is selected.
  block.unblock();
  if (found) {
    scrollToItem(found);
    setCurrentItem(found);
    // scrollToItem opens the parents of an item but not the item itself, so the top one is
    // expanded here.
    if (found == top) top->setExpanded(true);
  } else {
    top->setExpanded(true);
    setCurrentItem(top);
  }
  // Selecting an item that was selected already reports nothing: the page still needs its list.
  if (page_ && !selectedItems().isEmpty() && page_->currentListFolder().isEmpty())
    page_->OnStyleSelected(selectedItems().front());
  update();
}

// Adds folders depth first, starting with depth 1 for those directly under the root. count is
// shared by the whole recursion, so kMaxFolders limits the tree and not a single branch.
void CPatternsTreeCtrl::addSubfolders(const std::string& folder, QTreeWidgetItem* parent, int depth, int& count,
                                      bool& cut) {
  for (const Entry& e : listFolder(folder)) {
    if (!e.folder) continue;  // files, and links to folders (which may lead in a circle)
    // A folder at kMaxFolderDepth is still added; one below it sets cut. The return ends this
    // level alone: after a depth stop the callers go on with the next branch, while a full count
    // stops them at their next folder too.
    if (depth > kMaxFolderDepth || count >= kMaxFolders) {
      cut = true;
      return;
    }
    ++count;
    QTreeWidgetItem* item = newItem(q(e.name));
    parent->addChild(item);
    addSubfolders(folder + "/" + e.name, item, depth + 1, count, cut);
  }
}

// Matches the first part of the path against start and the siblings after it, then descends with
// the rest. For "styles/Rock" it finds "styles" at the top level, then looks for "Rock" from that
// item's first child on. An empty path returns start.
QTreeWidgetItem* CPatternsTreeCtrl::FindStyleItem(QTreeWidgetItem* start, const std::string& path) const {
  if (path.empty()) return start;
  const std::size_t sep = path.find_first_of("\\/");
  const std::string first = path.substr(0, sep);
  const std::string rest = sep == std::string::npos ? std::string() : path.substr(sep + 1);
  QTreeWidgetItem* parent = start ? start->parent() : nullptr;
  const int count = parent ? parent->childCount() : topLevelItemCount();
  // If start is null or unknown the index is -1 and the loop is skipped.
  int i = parent ? parent->indexOfChild(start) : indexOfTopLevelItem(start);
  for (; i >= 0 && i < count; ++i) {
    QTreeWidgetItem* item = parent ? parent->child(i) : topLevelItem(i);
    if (!equalsIgnoringCase(s(item->text(0)), first)) continue;
    // A path with one trailing separator ends here as well, so "styles/" finds "styles".
    if (rest.empty()) return item;
    // The first match decides. If the rest isn't found below it, later siblings that differ in
    // case alone are not tried.
    return item->childCount() ? FindStyleItem(item->child(0), rest) : nullptr;
  }
  return nullptr;
}

// Adds nothing but a tree item under the current one; no folder is made here. The outcome of the
// edit reaches the page through OnStyleLabelEdited.
void CPatternsTreeCtrl::AddStyle() {
  QTreeWidgetItem* parent = currentItem();
  if (!parent) return;
  QTreeWidgetItem* item = newItem(QStringLiteral("New Style"));
  parent->addChild(item);
  parent->setExpanded(true);
  setCurrentItem(item);
  // Set after the selection has been reported and before the editor opens, so it already holds
  // when the edit ends.
  if (page_) page_->adding = true;
  editItem(item);
}

void CPatternsTreeCtrl::DeleteStyle(bool permanent) {
  QTreeWidgetItem* item = currentItem();
  if (!item || !page_) return;
  page_->StopFolderWatch();
  const std::string path = page_->GetFolderPath(item->text(0));
  // The item goes, with its children, once the folder is gone from disk. After a refusal or an
  // error the tree stays as it was.
  if (deleteWithQuestion(path, "the folder \"" + s(item->text(0)) + "\" and all its contents", permanent)) delete item;
  page_->StartFolderWatch();
}

void CPatternsTreeCtrl::RenameStyle() {
  if (QTreeWidgetItem* item = currentItem()) editItem(item);
}

void CPatternsTreeCtrl::SetRootLocal() {
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  if (!f) return;
  page_->StopFolderWatch();
  // The dot stands for the process's current directory and is resolved anew at each use.
  f->setRootFolder(".");
  // With an empty list folder, FillTree makes the page load its list even when the new selection
  // raises no signal.
  page_->setCurrentListFolder({});
  FillTree(f->styleFolder());
  page_->StartFolderWatch();
}

void CPatternsTreeCtrl::SetRootDefault() {
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  if (!f) return;
  page_->StopFolderWatch();
  // FillTree reads the root from the filter, so the root has to change first.
  f->SetDefaultRoot();
  page_->setCurrentListFolder({});
  FillTree(f->styleFolder());
  page_->StartFolderWatch();
}

void CPatternsTreeCtrl::BrowseRoot() {
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  if (!f) return;
  page_->StopFolderWatch();
  // A cancelled dialog gives an empty string, which fails the test below and keeps the present
  // root.
  const QString picked = browseFolder ? browseFolder(this) : QString();
  struct stat st {};
  const std::string path = withoutTrailingSlash(s(picked));
  // Any existing folder but the file system's root.
  if (!path.empty() && path.size() <= 4096 && path != "/" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    f->setRootFolder(path);
    page_->setCurrentListFolder({});
    FillTree(f->styleFolder());
  }
  page_->StartFolderWatch();
}

void CPatternsTreeCtrl::ShowProperties() {
  QTreeWidgetItem* item = currentItem();
  if (!item || !page_) return;
  const std::string folder = page_->GetFolderPath(item->text(0));
  std::int64_t count = 0, bytes = 0;
  // Counts the "mid" files directly in the folder. stat follows links, so a linked pattern adds
  // the size of its target.
  for (const std::string& name : filesWithExtension(withoutTrailingSlash(folder), "mid")) {
    struct stat st {};
    if (::stat((withoutTrailingSlash(folder) + "/" + name).c_str(), &st) != 0) continue;
    ++count;
    bytes += st.st_size;
  }
  CPropertiesDlg dlg(item->text(0), q(folder), QString::number(bytes) + QStringLiteral(" byte(s)"),
                     QString::number(count) + QStringLiteral(" Pattern(s)"), this);
  if (runDialog) runDialog(dlg);
}

// The caller owns the menu and must keep it until RunCommand returns. Building it also sets
// infoPath_, so the View Info command belongs to the menu built last.
QMenu* CPatternsTreeCtrl::BuildMenu(QTreeWidgetItem* item, QWidget* parent) {
  if (!item) item = currentItem();
  auto* m = new QMenu(parent);
  m->setTitle(QStringLiteral("TreeCtrl"));
  addCommand(m, QStringLiteral("&Add Style"), kCmdAddStyle, "Add new style folder");
  addCommand(m, QStringLiteral("&Delete Style"), kCmdDeleteStyle, "Delete current style folder and all your contents");
  addCommand(m, QStringLiteral("&Rename Style"), kCmdRenameStyle, "Rename current style folder");
  m->addSeparator();
  QMenu* root = m->addMenu(QStringLiteral("Root &Folder"));
  QAction* local = addCommand(root, QStringLiteral("&Local"), kCmdRootLocal, "Set current directory as root folder");
  addCommand(root, QStringLiteral("&Default"), kCmdRootDefault, "Set default plug-in folder as root folder");
  root->addSeparator();
  addCommand(root, QStringLiteral("&Browse.."), kCmdRootBrowse, "Set any folder as root folder");
  m->addSeparator();
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  std::string song;
  const bool hasSong = f && f->GetHostSongPath(song);
  // Without a filter the entry stays enabled, but SetRootLocal then returns at once.
  if (f && !hasSong) local->setEnabled(false);

  const std::string folder = item && page_ ? withoutTrailingSlash(page_->GetFolderPath(item->text(0))) : std::string();
  std::vector<std::string> demos = folder.empty() ? std::vector<std::string>{} : filesWithExtension(folder, "wrk");
  // The cap keeps the numbers inside the range that RunCommand accepts for demo songs.
  if (demos.size() > kMaxDemoSongs) demos.resize(kMaxDemoSongs);
  struct Demo {
    std::string title;
    int id;
    bool current;
  };
  std::vector<Demo> sorted;
  for (std::size_t i = 0; i < demos.size(); ++i) {
    // The number is the position in file name order, fixed before the titles are sorted. "a b.wrk"
    // comes before "a.wrk", since a space sorts before a dot, and gets offset 0; the menu then
    // shows "a" with offset 1 first.
    Demo d{titleOf(demos[i]), kCmdDemoFirst + static_cast<int>(i), hasSong && folder + "/" + demos[i] == song};
    // Inserts before the first greater title, so equal titles keep their file order.
    auto at = std::find_if(sorted.begin(), sorted.end(), [&](const Demo& x) { return x.title > d.title; });
    sorted.insert(at, d);
  }
  if (sorted.size() >= 2) {
    QMenu* sub = m->addMenu(QStringLiteral("Demo &songs"));
    sub->menuAction()->setData(kCmdDemoSong);
    // The song already open in the host is shown but can't be chosen.
    for (const Demo& d : sorted) addCommand(sub, q(d.title), d.id)->setEnabled(!d.current);
  } else {
    QAction* demo = addCommand(m, QStringLiteral("Demo &song"), kCmdDemoSong);
    if (sorted.empty()) demo->setEnabled(false);
    else {
      // A single song has a fixed menu text, so its title travels in a property, where RunCommand
      // picks it up.
      demo->setProperty("title", q(sorted.front().title));
      demo->setEnabled(!sorted.front().current);
    }
  }
  const std::vector<std::string> infos =
      folder.empty() ? std::vector<std::string>{} : filesWithExtension(folder, "txt");
  QAction* info = addCommand(m, QStringLiteral("&View Info..."), kCmdViewInfo);
  infoPath_.clear();
  if (infos.empty()) info->setEnabled(false);
  else infoPath_ = q(folder + "/" + infos.front());
  m->addSeparator();
  addCommand(m, QStringLiteral("&Properties..."), kCmdProperties);
  return m;
}

void CPatternsTreeCtrl::RunCommand(int id, QMenu* menu) {
  switch (id) {
    case kCmdAddStyle: AddStyle(); return;
    // Holding Shift while choosing the entry deletes for good instead of using the trash, as with
    // the Delete key.
    case kCmdDeleteStyle: DeleteStyle(QApplication::keyboardModifiers() & Qt::ShiftModifier); return;
    case kCmdRenameStyle: RenameStyle(); return;
    case kCmdRootLocal: SetRootLocal(); return;
    case kCmdRootDefault: SetRootDefault(); return;
    case kCmdRootBrowse: BrowseRoot(); return;
    case kCmdProperties: ShowProperties(); return;
    case kCmdViewInfo:
      if (!infoPath_.isEmpty() && openInfo) openInfo(infoPath_);
      return;
    default: break;
  }
  // What remains must be a demo song: the single entry, or a number from kCmdDemoFirst up to but
  // not including kCmdDemoFirst + kMaxDemoSongs.
  if (id != kCmdDemoSong && (id < kCmdDemoFirst || id >= kCmdDemoFirst + kMaxDemoSongs)) return;
  // The title is stored in the menu's action, so demo commands do nothing when no menu is given.
  QAction* a = menu ? findCommand(menu, id) : nullptr;
  if (!a || !page_) return;
  const QString title = id == kCmdDemoSong ? a->property("title").toString() : a->text();
  const std::string path = page_->GetPatternPath(title, 0);
  // Without an active host integration the command ends here with no effect.
  if (shared::HostIntegrationActive())
    if (mfx::IHostIntegration* host = shared::HostIntegrationV2()) host->openDocument(path);
}

void CPatternsTreeCtrl::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Insert: AddStyle(); return;
    case Qt::Key_Delete: DeleteStyle(e->modifiers() & Qt::ShiftModifier); return;
    case Qt::Key_F2: RenameStyle(); return;
    case Qt::Key_F5:
      // Reads the tree again from disk under the same root, in the order of steps that the root
      // commands use.
      if (const com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr) {
        page_->StopFolderWatch();
        page_->setCurrentListFolder({});
        FillTree(f->styleFolder());
        page_->StartFolderWatch();
      }
      return;
    default: QTreeWidget::keyPressEvent(e);
  }
}

void CPatternsTreeCtrl::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::RightButton) {
    QTreeWidget::mousePressEvent(e);
    return;
  }
  QTreeWidgetItem* hit = itemAt(e->position().toPoint());
  // A click on empty space brings up the menu for the current item, which is scrolled into view to
  // show what it applies to.
  if (!hit) {
    hit = currentItem();
    if (hit) scrollToItem(hit);
  } else {
    // The commands work on currentItem(), so the item under the mouse must become current before
    // the menu opens.
    setCurrentItem(hit);
  }
  // The menu is freed at the end of this scope, after RunCommand has searched it, and does not
  // pile up under its parent.
  std::unique_ptr<QMenu> m(BuildMenu(hit, this));
  QAction* chosen = m->exec(e->globalPosition().toPoint());
  if (chosen) RunCommand(chosen->data().toInt(), m.get());
}

// ---- pattern list -----------------------------------------------------------------------------

CPatternsListCtrl::CPatternsListCtrl(CycletPageView* page, QWidget* parent) : QTreeWidget(parent), page_(page) {
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Length")});
  setItemDelegate(new LabelDelegate(this, [this](const QModelIndex& index, const QString& text, bool cancelled) {
    QTreeWidgetItem* item = itemFromIndex(index);
    return item && page_ && page_->OnPatternLabelEdited(item, text, cancelled);
  }));
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
    const auto sel = selectedItems();
    if (!sel.isEmpty() && page_) page_->OnPatternSelected(sel.front());
  });
  connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    if (page_) page_->OnPatternActivated(item);
  });
  // Writes to name when the dialog is accepted; on cancel the caller's text is untouched.
  askNewName = [this](QString& name) {
    CNewNameDialog dlg(name, this);
    if (dlg.exec() != QDialog::Accepted) return false;
    name = dlg.name();
    return true;
  };
}

void CPatternsListCtrl::setCurrent(QTreeWidgetItem* item) {
  current_ = item;
  // The text is kept beside the pointer because items may be freed when the list is refilled.
  // ReselectCurrent finds the row again by it.
  currentText_ = item ? item->text(0) : QString();
}

QTreeWidgetItem* CPatternsListCtrl::findText(const QString& text) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (topLevelItem(i)->text(0).compare(text, Qt::CaseInsensitive) == 0) return topLevelItem(i);
  return nullptr;
}

QTreeWidgetItem* CPatternsListCtrl::insertPattern(const QString& title, int length, int kind) {
  auto* item = new QTreeWidgetItem(QStringList{title});
  item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
  // DeletePattern reads this value back and hands it to GetPatternPath, so it must fit the file
  // behind the item.
  item->setData(0, Qt::UserRole, kind);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  SetLengthText(item, length);
  // Comes last because sorting is on: the row is placed with its texts complete.
  addTopLevelItem(item);
  return item;
}

void CPatternsListCtrl::SetLengthText(QTreeWidgetItem* item, int value) {
  // Keeps the first seven characters, so 12345678 shows as 1234567.
  item->setText(1, QString::number(value).left(7));
}

// Points current_ at the row with the remembered text, as the old pointer may be stale. If no row
// matches, current_ becomes null but the text stays, so a later call can still succeed. Signals
// are blocked, so the page doesn't take this for a new choice.
void CPatternsListCtrl::ReselectCurrent() {
  QTreeWidgetItem* item = currentText_.isEmpty() ? nullptr : findText(currentText_);
  current_ = item;
  if (!item) return;
  const QSignalBlocker block(this);
  setCurrentItem(item);
  item->setSelected(true);
  scrollToItem(item);
}

// Saves the page's pattern under a name that is free or that the user agrees to overwrite, asking
// again until one fits or the user gives up. Each way out of the loop is a break, so that the
// lines after it reset adding and restart the watch.
void CPatternsListCtrl::AddPattern() {
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  if (!f) return;
  page_->StopFolderWatch();
  CPatternsTreeCtrl* tree = page_->tree();
  // An empty tree has no folder for the pattern, so a first style is made on disk and selected.
  if (tree->topLevelItemCount() == 0) {
    const std::string folder = page_->GetFolderPath(QStringLiteral("New Style"));
    // A folder that is already there is used as it is.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      ui::error(kAppName, errorText(errno));
      page_->StartFolderWatch();
      return;
    }
    auto* item = new QTreeWidgetItem(QStringList{QStringLiteral("New Style")});
    item->setIcon(0, tree->folderIcon());
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    tree->addTopLevelItem(item);
    tree->setCurrentItem(item);
  }
  page_->adding = true;
  const std::string own = patternName(*f->pattern());
  QString name = own.empty() ? QStringLiteral("New Pattern") : q(own);
  for (;;) {
    if (!validName(name)) {
      ui::error(kAppName, kBadNameText);
      if (!askNewName || !askNewName(name)) break;
      continue;
    }
    struct stat st {};
    const std::string path = page_->GetPatternPath(name, 1);
    // A failing lstat is taken to mean that the name is free.
    if (::lstat(path.c_str(), &st) != 0) {
      setFocus();
      // The row goes in before the file is written and is taken out again if saving fails.
      QTreeWidgetItem* item = insertPattern(name, f->PatternLengthMeasures(), 1);
      setCurrent(item);
      {
        // The file doesn't exist yet, so the page must not be told that its row was selected.
        const QSignalBlocker block(this);
        setCurrentItem(item);
        item->setSelected(true);
      }
      if (!page_->SavePatternFile(name)) {
        // The index has to be read before the item is deleted. The row above becomes current; if
        // the first row failed, none does.
        const int at = indexOfTopLevelItem(item);
        delete item;
        forgetCurrent();
        if (at > 0) setCurrent(topLevelItem(at - 1));
      }
      break;
    }
    // Any answer but Yes leads to the name prompt and another round.
    if (ui::question(kAppName, "Pattern '" + s(name) + "' already exists. Overwrite?") == ui::Answer::Yes) {
      setFocus();
      if (page_->SavePatternFile(name)) {
        QTreeWidgetItem* item = nullptr;
        // Looks for the exact spelling, unlike findText: names that differ in case can be separate
        // files.
        for (int i = 0; i < topLevelItemCount() && !item; ++i)
          if (topLevelItem(i)->text(0) == name) item = topLevelItem(i);
        // The length 0 holds the place until the real one is set below.
        if (!item) item = insertPattern(name, 0, 1);
        setCurrent(item);
        SetLengthText(item, f->PatternLengthMeasures());
        const QSignalBlocker block(this);
        setCurrentItem(item);
        item->setSelected(true);
      }
      break;
    }
    if (!askNewName || !askNewName(name)) break;
  }
  if (current_) scrollToItem(current_);
  page_->adding = false;
  page_->StartFolderWatch();
}

// Removes the file first and its row after that, then moves to the row above. Deleting row 3
// selects row 2; deleting row 0 leaves nothing current, even if other rows remain.
void CPatternsListCtrl::DeletePattern(bool permanent) {
  setFocus();
  const com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  if (!f || !current_) return;
  page_->StopFolderWatch();
  const int kind = current_->data(0, Qt::UserRole).toInt();
  const std::string path = page_->GetPatternPath(current_->text(0), kind);
  if (deleteWithQuestion(path, "the pattern file \"" + s(current_->text(0)) + "\"", permanent)) {
    const int at = indexOfTopLevelItem(current_);
    QTreeWidgetItem* gone = current_;
    // current_ is cleared before its item is freed, so it never points at a deleted row.
    forgetCurrent();
    {
      // The view may pick a new row by itself during the removal; the page should not hear of that
      // one.
      const QSignalBlocker block(this);
      delete gone;
      clearSelection();
    }
    if (at > 0 && at - 1 < topLevelItemCount()) {
      QTreeWidgetItem* before = topLevelItem(at - 1);
      setCurrentItem(before);
      // Here signals are on again: the page follows the selection, so the row must be selected and
      // not just current.
      if (!before->isSelected()) before->setSelected(true);
    } else {
      const QSignalBlocker block(this);
      // NoUpdate clears the current row and leaves the selection alone.
      setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
  }
  page_->StartFolderWatch();
}

void CPatternsListCtrl::RenamePattern() {
  if (!current_) return;
  setFocus();
  editItem(current_, 0);
}

QMenu* CPatternsListCtrl::BuildMenu(QWidget* parent) {
  auto* m = new QMenu(parent);
  m->setTitle(QStringLiteral("ListCtrl"));
  addCommand(m, QStringLiteral("&Add Pattern"), kCmdAddPattern);
  // Goes by current_, which the commands use, and not by what the view shows as selected.
  addCommand(m, QStringLiteral("&Delete Pattern"), kCmdDeletePattern)->setEnabled(current_ != nullptr);
  addCommand(m, QStringLiteral("&Rename Pattern"), kCmdRenamePattern)->setEnabled(current_ != nullptr);
  return m;
}

void CPatternsListCtrl::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Insert: AddPattern(); return;
    case Qt::Key_Delete: DeletePattern(e->modifiers() & Qt::ShiftModifier); return;
    case Qt::Key_F2: RenamePattern(); return;
    default: QTreeWidget::keyPressEvent(e);
  }
}

void CPatternsListCtrl::mousePressEvent(QMouseEvent* e) {
  // A right click is not passed to the base class, so it doesn't change the selection; the menu
  // acts on current_.
  if (e->button() != Qt::RightButton) {
    QTreeWidget::mousePressEvent(e);
    return;
  }
  std::unique_ptr<QMenu> m(BuildMenu(this));
  QAction* chosen = m->exec(e->globalPosition().toPoint());
  if (chosen) {
    switch (chosen->data().toInt()) {
      case kCmdAddPattern: AddPattern(); break;
      case kCmdDeletePattern: DeletePattern(QApplication::keyboardModifiers() & Qt::ShiftModifier); break;
      case kCmdRenamePattern: RenamePattern(); break;
      default: break;
    }
  }
  // Runs after a dismissed menu as well.
  if (page_) page_->update();
}

// The base class is not called, so the view's own drag of item data never starts; the page
// supplies the drag.
void CPatternsListCtrl::startDrag(Qt::DropActions) {
  if (page_) page_->OnPatternBeginDrag();
}

// ---- dialogs ----------------------------------------------------------------------------------

CPropertiesDlg::CPropertiesDlg(const QString& styleName, const QString& loc, const QString& sizeText,
                               const QString& contentsText, QWidget* parent)
    : QDialog(parent), style(styleName), location(loc), size(sizeText), contents(contentsText) {
  setObjectName(QStringLiteral("CPropertiesDlg144"));
  setWindowTitle(QStringLiteral("Properties"));
  setFont(dialogFont());
  // The base units are measured from the font, so setFont has to come first. Sizes and positions
  // below are in dialog units.
  const frame::DialogBaseUnits u = frame::dialogBaseUnits(font());
  setFixedSize(frame::dialogSize(231, 86, u));
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(frame::dialogRect(x, y, cx, cy, u)); };
  const std::pair<const char*, int> labels[] = {{"Style :", 12}, {"Location :", 26}, {"Size :", 40}, {"Contains:", 54}};
  for (const auto& [t, y] : labels) place(new QLabel(QString::fromLatin1(t), this), 15, y, 36, 8);
  auto* styleLabel = new QLabel(style, this);
  styleLabel->setObjectName(QStringLiteral("style1023"));
  // Keeps a folder name that looks like markup from being shown as rich text.
  styleLabel->setTextFormat(Qt::PlainText);
  place(styleLabel, 52, 12, 166, 8);
  // A read-only line edit lets a long path be scrolled and copied, which a plain label would not.
  auto* where = new QLineEdit(location, this);
  where->setObjectName(QStringLiteral("location1027"));
  where->setReadOnly(true);
  place(where, 52, 25, 166, 12);
  auto* sizeLabel = new QLabel(size, this);
  sizeLabel->setObjectName(QStringLiteral("size1025"));
  place(sizeLabel, 52, 40, 166, 8);
  auto* contentsLabel = new QLabel(contents, this);
  contentsLabel->setObjectName(QStringLiteral("contents1026"));
  place(contentsLabel, 52, 54, 166, 8);
  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  ok->setDefault(true);
  place(ok, 180, 65, 36, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

CNewNameDialog::CNewNameDialog(const QString& name, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CNewNameDialog142"));
  setWindowTitle(QStringLiteral("New Pattern Name"));
  setFont(dialogFont());
  const frame::DialogBaseUnits u = frame::dialogBaseUnits(font());
  setFixedSize(frame::dialogSize(97, 39, u));
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(frame::dialogRect(x, y, cx, cy, u)); };
  edit_ = new QLineEdit(name, this);
  edit_->setObjectName(QStringLiteral("name1004"));
  place(edit_, 4, 3, 90, 14);
  edit_->selectAll();
  edit_->setCursorPosition(static_cast<int>(name.size()));
  // setCursorPosition drops the selection, so it is made again; typing then replaces the proposed
  // name.
  edit_->selectAll();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  place(ok, 26, 20, 32, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  place(cancel, 62, 20, 32, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns the text unchecked; AddPattern tests it with validName on its next round.
QString CNewNameDialog::name() const { return edit_->text(); }

}  // namespace zk::cyclet
