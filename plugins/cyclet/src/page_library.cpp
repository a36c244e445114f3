// The page's side of the pattern library: folder paths, the style selection, label edits, and
// loading, saving and measuring pattern files.
#include <sys/stat.h>

#include <QFileInfo>
#include <QTreeWidgetItem>
#include <cerrno>

#include "zk/cyclet/cyclet.h"
#include "zk/cyclet/ids.h"
#include "zk/cyclet/library.h"
#include "zk/cyclet/page_view.h"
#include "zk/files.h"
#include "zk/mfx/host_integration.h"
#include "zk/shared/qt_text.h"
#include "zk/shared/host_integration.h"
#include "zk/ui/messages.h"

namespace zk::cyclet {

namespace {

using shared::s;

// The filter's pattern with other names; the play cursor starts over.
void renamePattern(CCyclet& f, const std::optional<std::string>& name, const std::optional<std::string>& second) {
  // The pattern is held through a pointer to const, so the names go on a copy that then replaces
  // it. A name given as nullopt stays as it was.
  auto copy = std::make_shared<CMidiTrack>(*f.pattern());
  if (name) copy->SetName(*name);
  if (second) copy->SetSecondName(*second);
  f.setPattern(std::move(copy));
}

// A pattern file's contents; nullopt when it is missing, unreadable, too large or no pattern. The
// reason goes to error.
PatternPtr readPatternFile(const std::string& path, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // Folders and devices are turned away before anything is opened. The limit goes to readFile as
  // well, because the size seen here can be out of date by the time of the read.
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxPatternFileBytes) {
    error = "\"" + path + "\" is not a pattern file of at most 64 MiB.";
    return nullptr;
  }
  try {
    const Bytes bytes = readFile(path, static_cast<std::uint64_t>(kMaxPatternFileBytes));
    PatternPtr p = loadPatternImage(std::span(bytes.data(), bytes.size()));
    if (!p) error = "\"" + path + "\" is not a Standard MIDI File.";
    return p;
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace

// Takes name as the last folder and the parents of the tree's current item as the way to it. With
// root "/lib" and "Slow" current under "Rock", the name "Fast" gives "/Fast", then "/Rock/Fast",
// then "/lib/Rock/Fast". With the top item current, name is ignored and the result is "/lib/",
// with its slash.
std::string CycletPageView::GetFolderPath(const QString& name) const {
  QTreeWidgetItem* selected = tree_->currentItem();
  QTreeWidgetItem* top = tree_->topItem();
  std::string path = "/";
  if (selected != top || !selected) path += s(name);
  if (selected)
    for (QTreeWidgetItem* i = selected->parent(); i && i != top; i = i->parent()) path = "/" + s(i->text(0)) + path;
  // A root of "/" counts as empty here, or the path would begin with two slashes. Without a filter
  // or a root, the path stays relative to the library's top.
  if (com::ComPtr<CCyclet> f = filter())
    if (auto root = f->GetRootFolderPath()) path = (*root == "/" ? std::string() : *root) + path;
  return path;
}

// The folder comes from the tree's current item, not from listFolder_. A kind other than 0 gives
// ".mid", 0 gives ".wrk".
std::string CycletPageView::GetPatternPath(const QString& name, int kind) const {
  std::string path = GetFolderPath(tree_->currentItem() ? tree_->currentItem()->text(0) : QString());
  // Only the top folder's path ends in a slash already; "/lib/Rock" needs one before the file
  // name.
  if (path.empty() || path.back() != '/') path += '/';
  return path + s(name) + (kind ? ".mid" : ".wrk");
}

// The watch is stopped first because StartFolderWatch returns at once while one is running, which
// would leave the watcher on the folder listed before.
void CycletPageView::OnStyleSelected(QTreeWidgetItem* item) {
  StopFolderWatch();
  com::ComPtr<CCyclet> f = filter();
  if (f && item) {
    const bool top = item == tree_->topItem();
    FillPatternList(top ? QString() : item->text(0));
    const std::string folder = GetFolderPath(item->text(0));
    const std::string root = f->GetRootFolderPath().value_or(std::string());
    std::string setting;
    if (top) {
      setting = s(item->text(0)) + "\\";
    } else if (folder != root) {
      // The setting starts with the root's own last folder and uses backslashes: root
      // "/home/a/Styles" and folder "/home/a/Styles/Rock/Slow" give "Styles\Rock\Slow".
      const std::size_t cut = root.find_last_of('/');
      setting = folder.substr(cut == std::string::npos ? 0 : cut + 1);
      std::replace(setting.begin(), setting.end(), '/', '\\');
    }
    f->setStyleFolder(setting);
  }
  StartFolderWatch();
}

// Ends both adding and renaming a style folder. The item takes its new text only after the disk
// operation has worked, and the result is true only then. A cancelled rename changes nothing,
// while a cancelled add still makes the folder if the text is a valid name.
bool CycletPageView::OnStyleLabelEdited(QTreeWidgetItem* item, const QString& text, bool cancelled) {
  StopFolderWatch();
  bool ok = false;
  const bool wasAdding = adding;
  adding = false;
  if (!validName(text) && (wasAdding || !cancelled)) {
    ui::error(kAppName, kBadNameText);
    if (wasAdding) delete item;
  } else if (wasAdding) {
    const std::string path = GetFolderPath(text);
    // mkdir fails when the name already exists, so a duplicate also ends with the message and the
    // new item removed.
    if (::mkdir(path.c_str(), 0777) == 0) {
      ok = true;
      item->setText(0, text);
      OnStyleSelected(item);
    } else {
      ui::error(kAppName, errorText(errno));
      delete item;
    }
  } else if (!cancelled && text != item->text(0)) {
    // Both paths share the same parents and differ only in the last folder, since GetFolderPath
    // takes that from its argument and not from the item.
    const std::string from = GetFolderPath(item->text(0));
    const std::string to = GetFolderPath(text);
    if (const int e = moveNoReplace(from, to); e == 0) {
      ok = true;
      item->setText(0, text);
      // The pattern's second name holds the style folder's name, as OnPatternSelected sets it, so
      // it has to follow the rename.
      if (com::ComPtr<CCyclet> f = filter()) renamePattern(*f.get(), std::nullopt, s(text));
      // The filter's style folder and the list follow the folder to its new place.
      if (item == tree_->currentItem()) OnStyleSelected(item);
      RefreshPattern();
    } else {
      ui::error(kAppName, errorText(e));
    }
  }
  // OnStyleSelected may have started the watch already; this call then does nothing.
  StartFolderWatch();
  return ok;
}

// An empty name stands for the root folder. The folder is kept in listFolder_, which
// SyncPatternList and the folder watch use afterwards.
void CycletPageView::FillPatternList(const QString& name) {
  list_->clear();
  list_->forgetCurrent();
  com::ComPtr<CCyclet> f = filter();
  if (!f) return;
  std::string folder = name.isEmpty() ? f->GetRootFolderPath().value_or(std::string()) : GetFolderPath(name);
  listFolder_ = QString::fromStdString(folder);
  if (!folder.empty() && folder.back() == '/' && folder.size() > 1) folder.pop_back();
  // Filling the list and moving its current row must not pass for a choice by the user, so the
  // list's signals are held back until the end.
  const QSignalBlocker block(list_);
  for (const std::string& file : filesWithExtension(folder, "mid"))
    list_->insertPattern(QString::fromStdString(titleOf(file)), GetPatternFileLength(folder + "/" + file), 1);
  // The row is found by the pattern's name, which LoadPatternFile sets to the file's title.
  // NoUpdate makes it current without selecting it.
  const std::string own = patternName(*f->pattern());
  if (!own.empty())
    if (QTreeWidgetItem* item = list_->findText(QString::fromStdString(own))) {
      list_->scrollToItem(item);
      list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
}

// Brings the rows in line with the folder without refilling the list, so rows that stay keep their
// item. Rows A and B against files B and C: B is struck from both sides, A is deleted and C is
// added.
void CycletPageView::SyncPatternList() {
  std::string folder = s(listFolder_);
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::vector<QString> titles;
  for (const std::string& file : filesWithExtension(folder, "mid"))
    titles.push_back(QString::fromStdString(titleOf(file)));
  std::vector<QTreeWidgetItem*> items;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) items.push_back(list_->topLevelItem(i));
  // Each match removes one title and one row, so what remains in titles is new and what remains in
  // items is gone. Erasing invalidates the iterator, hence the one taken from erase.
  for (auto t = titles.begin(); t != titles.end();) {
    auto it = std::find_if(items.begin(), items.end(), [&](QTreeWidgetItem* x) { return x->text(0) == *t; });
    if (it != items.end()) {
      items.erase(it);
      t = titles.erase(t);
    } else {
      ++t;
    }
  }
  const QSignalBlocker block(list_);
  for (QTreeWidgetItem* gone : items) {
    // The list must let go of its current row before the item is deleted, or it would keep a
    // dangling pointer.
    if (gone == list_->current()) list_->setCurrent(nullptr);
    delete gone;
  }
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // Files kept may have been rewritten (or were still being copied when first listed).
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (item->data(0, Qt::UserRole).toInt() == 1)
      list_->SetLengthText(item, GetPatternFileLength(prefix + s(item->text(0)) + ".mid"));
  }
  for (const QString& title : titles) list_->insertPattern(title, GetPatternFileLength(prefix + s(title) + ".mid"), 1);
  // New rows may be unreadable so far. They are watched only while a watch is on, so that a
  // stopped watcher stays empty.
  if (watching_) watchUnmeasured();
}

// A length of "-1" marks a file that could not be read as a pattern, perhaps because it is still
// being written. The folder's watch reports files that come and go, not later writes to one, so
// such a file is watched itself.
void CycletPageView::watchUnmeasured() {
  std::string folder = s(listFolder_);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (item->data(0, Qt::UserRole).toInt() != 1 || item->text(1) != QStringLiteral("-1")) continue;
    const QString path = QString::fromStdString(folder + s(item->text(0)) + ".mid");
    if (!watcher_.files().contains(path) && QFileInfo(path).isFile()) watcher_.addPath(path);
  }
}

// Unlike FillPatternList, this also selects the row. When the pattern has no name or no row
// carries it, the list is left with no current row.
void CycletPageView::selectPlaying() {
  com::ComPtr<CCyclet> f = filter();
  if (!f) return;
  const QString own = QString::fromStdString(patternName(*f->pattern()));
  QTreeWidgetItem* item = own.isEmpty() ? nullptr : list_->findText(own);
  const QSignalBlocker block(list_);
  list_->clearSelection();
  if (item) {
    list_->setCurrentItem(item);
    item->setSelected(true);
    list_->setCurrent(item);
  } else {
    list_->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    list_->forgetCurrent();
  }
}

bool CycletPageView::LoadPatternFile(QTreeWidgetItem* item) {
  com::ComPtr<CCyclet> f = filter();
  if (!f || !item) return false;
  const std::string path = GetPatternPath(item->text(0), 1);
  // The time is taken before the read: a write during the read then leaves a later time on disk,
  // and OnFileChange loads the file again.
  patternFileTime_ = QFileInfo(QString::fromStdString(path)).lastModified();
  patternFile_ = QString::fromStdString(path);
  std::string error;
  PatternPtr p = readPatternFile(path, error);
  if (!p) {
    ui::error(kAppName, error);
    return false;
  }
  list_->SetLengthText(item, f->PatternLengthMeasures(p.get()));
  // The title replaces any name stored in the file, so that a later search by patternName finds
  // this row.
  auto named = std::make_shared<CMidiTrack>(*p);
  named->SetName(s(item->text(0)));
  f->setPattern(std::move(named));  // the play cursor starts at its first event
  return true;
}

bool CycletPageView::SavePatternFile(const QString& name) {
  com::ComPtr<CCyclet> f = filter();
  if (!f) return false;
  std::vector<std::uint8_t> image;
  std::string error;
  // The file gets a single repetition, whatever the repetitions field says.
  if (!f->PatternImage(1, image, error)) {
    ui::error(kAppName, error);
    return false;
  }
  try {
    writeFileAtomic(GetPatternPath(name, 1), image);  // the old file stays until the new one is whole
  } catch (const std::exception& e) {
    ui::error(kAppName, e.what());
    return false;
  }
  return true;
}

// Gives 0 without a filter and -1 for a file that cannot be read as a pattern. The error text is
// dropped, since this runs for row after row.
int CycletPageView::GetPatternFileLength(const std::string& path) {
  com::ComPtr<CCyclet> f = filter();
  if (!f) return 0;
  std::string error;
  PatternPtr p = readPatternFile(path, error);
  return p ? f->PatternLengthMeasures(p.get()) : -1;
}

// While adding, the filter's pattern is saved under the new name; otherwise the current row's file
// is renamed. An unchanged name returns false without a message.
bool CycletPageView::NamePatternFile(const QString& name) {
  com::ComPtr<CCyclet> f = filter();
  if (!f) return false;
  if (!validName(name)) {
    ui::error(kAppName, kBadNameText);
    return false;
  }
  if (adding) {
    if (!SavePatternFile(name)) return false;
    renamePattern(*f.get(), s(name), std::nullopt);
    RefreshPattern();
    return true;
  }
  QTreeWidgetItem* current = list_->current();
  if (!current || name == current->text(0)) return false;
  const int kind = current->data(0, Qt::UserRole).toInt();
  // The kind is passed for both paths, so the file keeps its extension.
  if (const int e = moveNoReplace(GetPatternPath(current->text(0), kind), GetPatternPath(name, kind)); e != 0) {
    ui::error(kAppName, errorText(e));
    return false;
  }
  current->setText(0, name);
  list_->setCurrent(current);
  patternFile_ = QString::fromStdString(GetPatternPath(name, kind));
  renamePattern(*f.get(), s(name), std::nullopt);
  RefreshPattern();
  return true;
}

// While adding, the new row has no file yet, so its selection is ignored. A row of kind 0 becomes
// current but is not loaded.
void CycletPageView::OnPatternSelected(QTreeWidgetItem* item) {
  if (!item || !item->isSelected() || adding) return;
  list_->setCurrent(item);
  if (item->data(0, Qt::UserRole).toInt() == 0) return;
  StopFolderWatch();
  if (!LoadPatternFile(item)) {
    // The pattern before plays on: the list shows that one.
    selectPlaying();
    StartFolderWatch();
    RefreshPattern();
    return;
  }
  if (com::ComPtr<CCyclet> f = filter(); f && tree_->currentItem())
    renamePattern(*f.get(), std::nullopt, s(tree_->currentItem()->text(0)));
  StartFolderWatch();
  RefreshPattern();
}

void CycletPageView::OnPatternActivated(QTreeWidgetItem* item) {
  if (!item || !shared::HostIntegrationActive()) return;
  if (mfx::IHostIntegration* host = shared::HostIntegrationV2())
    host->openDocument(GetPatternPath(item->text(0), item->data(0, Qt::UserRole).toInt()));
}

// NamePatternFile reads adding to choose between saving and renaming, so the flag is cleared only
// after that call. A new row whose file was not saved is removed again.
bool CycletPageView::OnPatternLabelEdited(QTreeWidgetItem* item, const QString& text, bool cancelled) {
  (void)item;
  StopFolderWatch();
  // A cancelled edit takes the text still in the edit box.
  (void)cancelled;
  const bool ok = NamePatternFile(text);
  if (!ok && adding) delete item;
  adding = false;
  StartFolderWatch();
  return ok;
}

void CycletPageView::OnPatternBeginDrag() {
  QTreeWidgetItem* current = list_->current();
  const com::ComPtr<CCyclet> f = filter();
  if (!f || !current || current->data(0, Qt::UserRole).toInt() == 0) return;
  StartPatternDrag();
}

void CycletPageView::ClearPattern() {
  com::ComPtr<CCyclet> f = filter();
  if (!f) return;
  // Only the filter's pattern is emptied, on a copy; the file it came from is not touched.
  auto cleared = std::make_shared<CMidiTrack>(*f->pattern());
  cleared->Clear();
  f->setPattern(std::move(cleared));
  {
    const QSignalBlocker block(list_);
    list_->clearSelection();
    list_->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
  }
  list_->forgetCurrent();
  RefreshPattern();
}

}  // namespace zk::cyclet
