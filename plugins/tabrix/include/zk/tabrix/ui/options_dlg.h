#pragma once
// The settings dialog: the drum map (with named map files), output port and channel, drag-out
// length and mode, remote base key and instant/buffered mode, all handed to the filter on OK.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTreeWidget>

#include "zk/tabrix/drum_map.h"
#include "zk/tabrix/tabrix.h"
#include "zk/tabrix/ui/kit.h"

namespace zk::tabrix::ui {

class OptionsDlg : public QDialog {
  Q_OBJECT
 public:
  OptionsDlg(ITabrix* filter, QWidget* parent);
  ~OptionsDlg() override;

  static QSize TemplateSize();

  // Keypad + / - on the selected row; false when it does not act.
  bool Adjust(int key, Qt::KeyboardModifiers modifiers);
  void LoadMap();
  void SaveMap();
  void DeleteMap();
  // Reads the controls back and applies them; false (and the dialog stays) on a bad value.
  bool Apply();

  QComboBox* mapCombo() const { return map_; }
  QTreeWidget* mapList() const { return list_; }
  QComboBox* channelCombo() const { return channel_; }
  QComboBox* portCombo() const { return port_; }
  QComboBox* dragModeCombo() const { return dragMode_; }
  QComboBox* modeCombo() const { return mode_; }
  QLineEdit* measuresEdit() const { return measures_; }
  QLineEdit* keyEdit() const { return key_; }
  FlatButton* saveButton() const { return save_; }
  FlatButton* deleteButton() const { return delete_; }
  const DrumMap& workingMap() const { return drumMap_; }

 public slots:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void refreshRows();
  ITabrix* filter_;
  DrumMap drumMap_;
  DrumMapFolder folder_;
  QComboBox* map_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QComboBox* channel_ = nullptr;
  QComboBox* port_ = nullptr;
  QLineEdit* measures_ = nullptr;
  QComboBox* dragMode_ = nullptr;
  QLineEdit* key_ = nullptr;
  QComboBox* mode_ = nullptr;
  FlatButton* save_ = nullptr;
  FlatButton* delete_ = nullptr;
};

// Opens the plug-in's help document.
void openHelp();

}  // namespace zk::tabrix::ui
