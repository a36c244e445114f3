#pragma once
// The chart's small modal dialogs and the floating rename edit. A dialog's members are public:
// the opener sets them, calls DoModal and reads them after OK. OK checks every field against its
// range; a value outside it shows the range message and the dialog stays open.
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <string>

class QButtonGroup;
class QCheckBox;

namespace zk::accomp {

// Control ids are the widgets' object names.
QWidget* FindDialogControl(QWidget* dialog, int id);

// Room a window title needs: its text in a bold title font and the title bar's icon and buttons.
inline constexpr int kTitleBarAllowance = 120;
int TitleWidth(const QString& title);

class ChartDialog : public QDialog {
 public:
  // Loads the members into the controls and moves a placed dialog to its point, then runs it.
  int DoModal();
  // The first half of DoModal: tests and screenshots show the dialog without a modal loop.
  void Prepare();
  void accept() override;

  std::int32_t x = 0, y = 0;

 protected:
  ChartDialog(int templateId, int width, int height, const char* title, bool placed, QWidget* parent);
  virtual void LoadControls() = 0;
  // False when a field is refused (its message was shown).
  virtual bool SaveControls() = 0;

  QLineEdit* addEdit(int id, int x, int y, int w, bool digitsOnly);
  void addLabel(int x, int y, int w, const char* text);
  // OK and Cancel at the dialog's bottom right.
  void addButtons(int width, int height);
  // Reads an integer field in [low, high]; shows the range message and focuses the field when not.
  bool readInt(QLineEdit* edit, int low, int high, int& out);
  bool readInt16(QLineEdit* edit, int low, int high, std::int16_t& out);

 private:
  int templateId_;
  bool placed_;
};

class MeterDlg final : public ChartDialog {
 public:
  explicit MeterDlg(QWidget* parent = nullptr);
  std::int16_t beatValue = 4;
  std::int16_t beats = 4;
  std::int16_t division = 1;

 protected:
  void LoadControls() override;
  bool SaveControls() override;

 private:
  QLineEdit *beats_, *beatValue_, *division_;
};

class MeasureDivisionDlg final : public ChartDialog {
 public:
  explicit MeasureDivisionDlg(QWidget* parent = nullptr);
  std::int16_t division = 4;
  std::int16_t measures = 1;

 protected:
  void LoadControls() override;
  bool SaveControls() override;

 private:
  QLineEdit *division_, *measures_;
};

class BankNameDlg final : public ChartDialog {
 public:
  explicit BankNameDlg(QWidget* parent = nullptr);
  static constexpr const char* kDefaultName = "User Bank";
  std::string name = kDefaultName;
  // Longest name taken; a longer one is refused with a message.
  static constexpr int kMaxLength = 40;

 protected:
  void LoadControls() override;
  bool SaveControls() override;

 private:
  QLineEdit* name_;
};

class StaffMeasuresDlg final : public ChartDialog {
 public:
  explicit StaffMeasuresDlg(QWidget* parent = nullptr);
  std::int32_t applyToEnd = 1;
  std::int16_t measures = 2;

 protected:
  void LoadControls() override;
  bool SaveControls() override;

 private:
  QCheckBox* applyToEnd_;
  QLineEdit* measures_;
};

class SongLengthDlg final : public ChartDialog {
 public:
  explicit SongLengthDlg(QWidget* parent = nullptr);
  std::int16_t length = 0;

 protected:
  void LoadControls() override;
  bool SaveControls() override;

 private:
  QLineEdit* length_;
};

class MeasureCountDlg final : public ChartDialog {
 public:
  explicit MeasureCountDlg(QWidget* parent = nullptr);
  std::int16_t count = 1;
  bool insert = true;

 protected:
  void LoadControls() override;
  bool SaveControls() override;

 private:
  QLineEdit* count_;
};

class LayoutDlg final : public ChartDialog {
 public:
  explicit LayoutDlg(QWidget* parent = nullptr);
  // -1: no button of the group is selected.
  std::int32_t partNumbering = -1;
  std::int32_t measureNumbering = -1;

 protected:
  void LoadControls() override;
  bool SaveControls() override;

 private:
  QButtonGroup *parts_, *measures_;
};

class TransposeDlg final : public ChartDialog {
 public:
  explicit TransposeDlg(QWidget* parent = nullptr);
  std::int16_t steps = 1;

 protected:
  void LoadControls() override;
  bool SaveControls() override;

 private:
  QLineEdit* steps_;
};

// "SVCW_CLOSE_EDIT": the rename edit closed. accepted -1 carries the text, 0 nothing.
class CloseEditEvent final : public QEvent {
 public:
  CloseEditEvent(int accepted, QString text) : QEvent(eventType()), accepted_(accepted), text_(std::move(text)) {}
  static QEvent::Type eventType();
  int accepted() const { return accepted_; }
  const QString& text() const { return text_; }

 private:
  int accepted_;
  QString text_;
};

// The floating one-line edit that renames a user chord. It posts its result to its parent once
// per close reason and deletes itself when closed. It keeps Space and W from the host.
class InPlaceEdit final : public QLineEdit {
 public:
  static constexpr int kControlId = 220;
  static constexpr int kMaxLength = 12;
  explicit InPlaceEdit(QWidget* parent);
  // Width of the text in the chart's suffix font + 20 pixels, at least 30.
  int WidthForText(const QString& text) const;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void finish(int accepted, const QString& text);
  void fitWidth();
  bool closing_ = false;
};

}  // namespace zk::accomp
