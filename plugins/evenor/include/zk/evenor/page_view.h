#pragma once
// The Evenor page's window: units list, note list or edit with up-down, slider and logo. It keeps
// no values of its own: every handler reads the controls and writes the bound parameters.
#include <QWidget>
#include <functional>
#include <memory>

#include "zk/evenor/params.h"

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace zk::evenor {

class EvenorPageView : public QWidget {
  Q_OBJECT
 public:
  explicit EvenorPageView(QWidget* parent = nullptr);

  // Where the handlers find the bound filter's parameters each time; nullptr (or a source that
  // answers nullptr) means no filter is bound and the handlers change nothing. A source's answer
  // keeps the parameters alive while a handler holds it.
  using ParamsRef = std::shared_ptr<EvenorParams>;
  void bind(EvenorParams* params) {
    source_ = [params] { return ParamsRef(ParamsRef(), params); };
  }
  void bindSource(std::function<ParamsRef()> source) { source_ = std::move(source); }
  ParamsRef params() const { return source_ ? source_() : nullptr; }

  // Selects the filter's units and shows its length.
  void refreshFromFilter();

  // Size of the page in pixels.
  static QSize templateSize(const QFont& font);

  QComboBox* unitsList() const { return units_; }
  QComboBox* noteList() const { return notes_; }
  QSpinBox* edit() const { return edit_; }
  QSlider* slider() const { return slider_; }
  QLabel* logo() const { return logo_; }
  QRect logoRect() const;

  // The dialogs a click on the logo opens; tests replace them.
  std::function<void(QWidget* page)> runAbout;
  std::function<void()> runCredits;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void onUnitsChanged();
  void onEditChanged();
  void onNoteChanged();
  void onSliderMoved(int position);
  void showEditValue(std::int32_t v);
  void moveSlider(std::int32_t v);
  std::int32_t unitsSelection() const;

  std::function<ParamsRef()> source_;
  QComboBox* units_;
  QComboBox* notes_;
  QSpinBox* edit_;
  QSlider* slider_;
  QLabel* logo_;
};

}  // namespace zk::evenor
