#pragma once
// The style properties dialog (one Styles row), its kind/patch picker, its demo song chooser and
// the demo song drop-down button. Controls carry their ids as object names.
#include <QDialog>
#include <QPushButton>
#include <cstdint>
#include <memory>
#include <string>

#include "zk/accomp/library/library_recordsets.h"
#include "zk/accomp/library/pattern_recordsets.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QTreeWidget;

namespace zk::accomp {

class RecordsetComboBox;

// Adds kinds or patches to a style: one multiple-selection list (1023) of the choices.
class StyleAttributePicker : public QDialog {
  Q_OBJECT
 public:
  StyleAttributePicker(CStyleNKindsRecordSet* choices, TwoLongRecordset* link, std::int32_t styleId,
                       QWidget* parent = nullptr);
  QListWidget* list() const { return list_; }
  bool changed() const { return changed_; }
  void accept() override;

 private:
  CStyleNKindsRecordSet* choices_;
  TwoLongRecordset* link_;
  std::int32_t styleId_;
  bool changed_ = false;
  QListWidget* list_;
};

// Picks a stored demo song: a report list (1035) of song and style names and "Open Song" (1033).
class StyleSongChooser : public QDialog {
  Q_OBJECT
 public:
  StyleSongChooser(std::string sql, std::string idColumn, std::string nameColumn, std::string styleColumn,
                   QWidget* parent = nullptr);
  std::int32_t chosenSong() const { return chosen_; }
  QString chosenStyleText() const { return chosenText_; }
  QTreeWidget* list() const { return list_; }
  QPushButton* openButton() const { return open_; }
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void onSelection();
  bool sized_ = false;
  std::string sql_, id_, name_, style_;
  std::int32_t chosen_ = -1;
  QString chosenText_;
  QTreeWidget* list_;
  QPushButton* open_;
};

class CStyleProperties : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kSelectFileTip =
      "Click: choose a song file. Shift+click: choose a stored demo song. Alt+click: clear the demo song.";

  explicit CStyleProperties(CStylesRecordSet* navigation = nullptr, QWidget* parent = nullptr);
  ~CStyleProperties() override;

  void SetStyleId(std::int32_t id) { styleId_ = id; }
  // Duplicates the style and edits the copy; false when it could not be duplicated.
  bool EditDuplicateOf(std::int32_t id);
  std::int32_t styleId() const { return styleId_; }
  bool changed() const { return changed_; }
  bool isNewStyle() const { return newStyle_; }

  // Sets the dialog up for its style (exec() does this first).
  void Initialize();
  QWidget* control(int id) const;
  RecordsetComboBox* combo(int id) const;
  QString positionText() const;
  QString countText() const;

  // The buttons' actions.
  void OnPrevious();
  void OnNext();
  void OnSelectFile(Qt::KeyboardModifiers modifiers);
  void OnAddKinds();
  void OnRemoveKinds();
  void OnAddPatches();
  void OnRemovePatches();
  void OnAttribute(int attribute);
  void OnOpenSong();
  void accept() override;
  void reject() override;
  int exec() override;

 protected:
  // Seams for the modal parts.
  virtual QString chooseSongFile();
  virtual std::int32_t runSongChooser();                 // chosen song id, -1 none
  virtual bool runPicker(StyleAttributePicker& picker);  // true after OK
  virtual std::int32_t runAttributeList(int attribute);  // chosen value id, else 0 or below

 private:
  struct Row;
  void loadRow();
  void toControls();
  void fromControls();
  bool saveRow();
  void refresh();
  void fillLinks(QListWidget* list, const char* sql, const char* idColumn, const char* nameColumn);
  void addLinks(bool kinds);
  void removeLinks(bool kinds);
  void step(bool next);

  CStylesRecordSet* nav_;
  std::int32_t styleId_ = -1;
  bool newStyle_ = false, rowSaved_ = false, changed_ = false, initialized_ = false;
  std::unique_ptr<Row> row_;
  QString position_, count_;
};

// The compact form's demo song button: the main part opens the current song, the arrow part (the
// right 18 pixels) drops a menu of the recordset's songs.
class DemoSongButton : public QPushButton {
  Q_OBJECT
 public:
  explicit DemoSongButton(QWidget* parent = nullptr);
  void SetRecordset(LookupRecordset* rs);
  void SetCurrentSong(std::int32_t songId, const QString& name);
  std::int32_t currentSong() const { return current_; }
  bool menuOpen() const { return menuOpen_; }
  // The songs menu; null without a recordset or rows.
  QMenu* BuildMenu(QWidget* parent);
  static QString MenuText(const QString& name);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  virtual QAction* execMenu(QMenu& menu, const QPoint& globalPos);

 private:
  LookupRecordset* rs_ = nullptr;
  std::int32_t current_ = 0;
  bool menuOpen_ = false;
};

}  // namespace zk::accomp
