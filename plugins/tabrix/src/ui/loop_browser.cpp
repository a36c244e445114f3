/*
 * A row with a tree of loop files and two buttons, through which the filter's loop is saved to
 * disk, loaded and deleted. Button clicks and keys both end in OnCommand(), and a changed
 * selection in the tree calls Load(). Loop data passes through a string in memory between filter
 * and file, and a failed save or load is reported in a message box. The constructor prepares the
 * folder, a hidden tree and the keys; Create() must follow to build the visible row.
 */
#include "zk/tabrix/ui/loop_browser.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <filesystem>

#include "zk/files.h"
#include "zk/tabrix/ids.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/ui/texts.h"
#include "zk/ui/messages.h"

namespace zk::tabrix::ui {

namespace {
// Loop files hold a few hundred bytes; anything far larger is no loop.
constexpr std::uint64_t kMaxLoopBytes = 1u << 20;

std::filesystem::path pathOf(const QString& s) { return std::filesystem::path(s.toStdString()); }
}  // namespace

LoopBrowser::LoopBrowser(ITabrix* filter, const QString& loopsFolder, const QString& extension)
    : filter_(filter), folder_(loopsFolder), extension_(extension) {
  std::error_code ec;
  // An existing folder is no error, and with the error code a failure doesn't throw out of the
  // constructor.
  std::filesystem::create_directories(pathOf(loopsFolder), ec);
  tree_ = new shared::CTreeCombo(loopsFolder, extension, this);
  tree_->hide();
  accelerators_.Load(2052);
}

QSize LoopBrowser::TemplateSize() { return templateSize(292, 16); }

void LoopBrowser::Create(QWidget* parent, const QRect& placement) {
  placement_ = placement;
  setParent(parent);
  setFont(templateFont());
  setGeometry(placement);

  // The tree gets only the number 4012 and this widget, so the combo box must exist under that
  // name, with its size and drop-down measures set, before CreateFromCombo() runs.
  auto* placeholder = new QComboBox(this);
  placeholder->setObjectName(idName(4012));
  const QRect full = templateRect(0, 2, 240, 133);
  placeholder->setGeometry(templateRect(0, 2, 240, 12));
  placeholder->setProperty("droppedWidth", full.width());
  placeholder->setProperty("droppedHeight", full.height());
  auto flat = [this](int id, int pic, int x) {
    auto* b = new FlatButton(this);
    b->setObjectName(idName(id));
    // 21 is the cell width with which both strips are drawn; another value would cut into the
    // neighbouring state.
    b->SetBitmap(&picture(pic), 21, 0);
    b->setGeometry(templateRect(x, 2, 14, 14));
    return b;
  };
  save_ = flat(4013, kPicSave, 242);
  delete_ = flat(4016, kPicDelete, 256);
  // Keep both buttons flush with the right edge; the tree takes the rest.
  const int d = (delete_->geometry().right() + 1) - placement.width();
  save_->move(save_->pos() - QPoint(d, 0));
  delete_->move(delete_->pos() - QPoint(d, 0));
  placeholder->resize(placeholder->width() - d, placeholder->height());
  connect(save_, &QAbstractButton::clicked, this, [this] { OnCommand(4013); });
  connect(delete_, &QAbstractButton::clicked, this, [this] { OnCommand(4016); });

  tree_->CreateFromCombo(4012, this);
  connect(tree_, &shared::CTreeCombo::notify, this, [this](int code) {
    if (code == shared::CBN_SELCHANGE) Load();
  });
  // setParent() hides a widget, so it has to be shown again.
  show();
}

bool LoopBrowser::OnCommand(int id) {
  switch (id) {
    case 4013:
      // Takes the focus back to this widget, so that its keys work after a click.
      setFocus(Qt::OtherFocusReason);
      // Shift turns the button's Save As into a plain Save. The keyboard is asked for its present
      // state, since clicked() doesn't carry modifiers.
      if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) Save();
      else SaveAs();
      return true;
    case 4016:
      setFocus(Qt::OtherFocusReason);
      Delete();
      return true;
    case 4100: Save(); return true;
    case 4101: SaveAs(); return true;
    case 4102: SaveNew(); return true;
    case 4103: Delete(); return true;
    default: return false;
  }
}

void LoopBrowser::keyPressEvent(QKeyEvent* e) {
  if (const auto cmd = accelerators_.Translate(e)) {
    OnCommand(*cmd);
    e->accept();
    return;
  }
  e->ignore();  // on to the page
}

// The loop is first written to memory, and the file is touched only if that worked, so a filter
// that fails leaves an existing file as it was. A null filter counts as such a failure. The user
// has already been told when this returns false.
bool LoopBrowser::writeLoop(const QString& path) {
  std::string bytes;
  shared::CUniString stream(bytes);
  std::string reason;
  const com::HRESULT hr = filter_ ? filter_->SaveLoop(stream) : com::E_POINTER;
  if (com::FAILED(hr)) {
    reason = texts::kLoopNotStored;
  } else {
    try {
      writeFileAtomic(pathOf(path), std::string_view(bytes));
      return true;
    } catch (const FileError& e) { reason = texts::fileErrorReason(e); } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  zk::ui::error(kAppName, texts::format(texts::kLoopCannotBeSaved, path.toStdString(), reason));
  return false;
}

void LoopBrowser::Save() {
  // With no file selected there is nothing to overwrite, so a name is asked for.
  if (!tree_->IsFileSelected()) return SaveAs();
  writeLoop(tree_->GetSelectedFilePath());
}

QString LoopBrowser::runSaveDialog(const QString& folder, const QString& name) {
  QFileDialog dialog(nullptr, QString(), QDir(folder).filePath(name + extension_));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog wants the suffix without its dot, so the first character is dropped; extension_
  // must begin with one.
  dialog.setDefaultSuffix(extension_.mid(1));
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters({QStringLiteral("Tabrix Loops (*%1)").arg(extension_), QStringLiteral("All Files (*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void LoopBrowser::SaveAs() {
  const QString folder = tree_->GetSelectedFolderPath();
  const QString name = tree_->GetSelectedName();
  // A chooseSavePath function, if set, takes the place of the dialog. Either one cancels by
  // returning an empty path.
  const QString path = chooseSavePath ? chooseSavePath(folder, name) : runSaveDialog(folder, name);
  if (path.isEmpty()) return;
  if (!writeLoop(path)) return;
  selectSaved(path);
}

void LoopBrowser::SaveNew() {
  const QString path = tree_->GetNewFilePath();
  if (!writeLoop(path)) return;
  selectSaved(path);
}

void LoopBrowser::selectSaved(const QString& path) {
  // The tree must be read again first, or a newly written file couldn't be found in it.
  tree_->Refresh();
  const QString root = tree_->rootFolder();
  if (!path.startsWith(root) || !path.endsWith(extension_)) return;
  // Entries are looked up by their path below the root without the extension: root + "rock/one" +
  // extension is searched as "rock/one". Files saved elsewhere or under another ending leave the
  // selection alone.
  if (auto* item = tree_->FindString(path.mid(root.size()).chopped(extension_.size()))) tree_->SetCurSel(item);
}

void LoopBrowser::Delete() {
  if (tree_->IsFileSelected()) {
    const std::string text = texts::format(texts::kDeleteLoopPrompt, tree_->GetWindowText().toStdString());
    if (zk::ui::question(kAppName, text) == zk::ui::Answer::Yes) {
      std::error_code ec;
      std::filesystem::remove(pathOf(tree_->GetSelectedFilePath()), ec);
      // Read again whether or not the removal worked, so the tree shows what is really on disk.
      tree_->Refresh();
    }
  }
  setFocus(Qt::OtherFocusReason);
}

void LoopBrowser::Load() {
  if (!tree_->IsFileSelected() || !filter_) return;
  const QString path = tree_->GetSelectedFilePath();
  bool ok = false;
  // Reading errors and a refusal by the filter both end in the same message. The size limit passed
  // to readFile() is 1,048,576 bytes.
  try {
    const Bytes data = readFile(pathOf(path), kMaxLoopBytes);
    std::string bytes(data.begin(), data.end());
    shared::CUniString stream(bytes);
    ok = com::SUCCEEDED(filter_->LoadLoop(stream, true));
  } catch (const std::exception&) { ok = false; }
  if (!ok) zk::ui::error(kAppName, texts::format(texts::kNotALoop, path.toStdString()));
}

}  // namespace zk::tabrix::ui
