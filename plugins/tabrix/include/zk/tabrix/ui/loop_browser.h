#pragma once
// The loop browser: a tree combo over the loops folder with Save and Delete buttons. Choosing a
// loop file loads it into the filter; saving writes the filter's loop to a file.
#include <QString>
#include <QWidget>
#include <functional>

#include "zk/shared/tree_combo.h"
#include "zk/tabrix/tabrix.h"
#include "zk/tabrix/ui/kit.h"

namespace zk::tabrix::ui {

class LoopBrowser : public QWidget {
  Q_OBJECT
 public:
  // Creates the loops folder when missing.
  LoopBrowser(ITabrix* filter, const QString& loopsFolder, const QString& extension);

  void Create(QWidget* parent, const QRect& placement);
  static QSize TemplateSize();

  bool OnCommand(int id);
  void Save();
  void SaveAs();
  void SaveNew();
  void Delete();
  void Load();

  shared::CTreeCombo* tree() const { return tree_; }
  FlatButton* saveButton() const { return save_; }
  FlatButton* deleteButton() const { return delete_; }

  // The save dialog: (folder, file name) -> chosen path, empty on Cancel. Tests replace it.
  std::function<QString(const QString& folder, const QString& name)> chooseSavePath;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // Writes the loop through a temporary and a rename; reports a failure.
  bool writeLoop(const QString& path);
  QString runSaveDialog(const QString& folder, const QString& name);
  // Selects the tree's item of a file just written.
  void selectSaved(const QString& path);

  ITabrix* filter_;
  QString folder_;
  QString extension_;
  shared::CTreeCombo* tree_;
  FlatButton* save_ = nullptr;
  FlatButton* delete_ = nullptr;
  QRect placement_;
  AcceleratorTable accelerators_;
};

}  // namespace zk::tabrix::ui
