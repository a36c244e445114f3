#pragma once
// The kit controls the parameter views wrap bound controls in.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zk::accomp::ui {

// An owner-drawn push button: frame and one centred line of text. In glyph mode the characters
// "3", "4", "5", "6" and "9" draw left, right, up, down and drop-down arrows.
class QXButton : public QPushButton {
  Q_OBJECT
 public:
  explicit QXButton(const QString& text, QWidget* parent = nullptr);
  void setGlyphMode(bool on) {
    glyph_ = on;
    update();
  }
  bool glyphMode() const { return glyph_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool glyph_ = false;
};

// A line edit that turns keys into steps: Enter 0, Page Up/Down +-10, Home +32767, End -32768,
// arrows and keypad plus/minus +-1. Keypad "+"/"-" and Enter are not typed.
class QXArrowEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit QXArrowEdit(QWidget* parent = nullptr);

 Q_SIGNALS:
  void arrowStep(int step);
  void focusLost();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool event(QEvent* e) override;
};

// A combo bound to a parameter; a preset combo shows an unknown name in italics and a name whose
// values departed from the preset in grey.
class QXParamComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit QXParamComboBox(QWidget* parent = nullptr);
  void setItalic(bool on);
  bool isItalic() const { return italic_; }
  void setMatchesPreset(bool on);
  bool matchesPreset() const { return matches_; }
  // Change counts the preset state was computed at.
  std::int32_t seenSetChanges = -1;
  std::int32_t seenListChanges = -1;

 private:
  bool italic_ = false;
  bool matches_ = true;
};

// Values and names of an enumeration.
class IEnumProvider {
 public:
  virtual ~IEnumProvider() = default;
  virtual std::vector<std::pair<int, std::string>> Items() const = 0;
};

// A combo filled from a provider; items carry their values.
class QXEnumComboBox : public QXParamComboBox {
  Q_OBJECT
 public:
  explicit QXEnumComboBox(QWidget* parent = nullptr) : QXParamComboBox(parent) {}
  void setProvider(std::unique_ptr<IEnumProvider> p) { provider_ = std::move(p); }
  void Fill();
  // Selects the item of a value (none when absent).
  void SelectData(int value);
  // The value of the selection, -1 when none.
  int SelectedData() const;

 private:
  std::unique_ptr<IEnumProvider> provider_;
};

}  // namespace zk::accomp::ui
