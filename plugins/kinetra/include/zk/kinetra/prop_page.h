#pragma once
// The velocity page: processor selector, editor dialog, buttons, parameter panel and logo on a
// 468 x 272 window, and its COM side holding the filter as a counted reference.
#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>
#include <vector>

#include "zk/frame/page_base.h"
#include "zk/kinetra/editor_dialog.h"
#include "zk/kinetra/parameter_control.h"
#include "zk/kinetra/velocity_filter.h"

namespace zk::kinetra {

inline constexpr int kPageWidth = 468;
inline constexpr int kPageHeight = 272;

// A sunken frame whose children lie in its client area (2 pixels in).
class EdgeFrame : public QFrame {
 public:
  explicit EdgeFrame(QWidget* parent);
  QRect clientRect() const { return contentsRect(); }
};

class ProcessorSelector : public EdgeFrame {
  Q_OBJECT
 public:
  ProcessorSelector(VelocityFilter* filter, QRect r, QWidget* parent);
  QPushButton* button(int row) const { return buttons_.at(static_cast<std::size_t>(row)); }
  int rows() const { return static_cast<int>(buttons_.size()); }
  // Checks the row of the type and goes through the same path as a click.
  void SyncSelector(std::int32_t fourcc);
  // Checks the row of the type without selecting it.
  void ShowType(std::int32_t fourcc);
  void SetFilter(VelocityFilter* f) { filter_ = f; }

 private:
  VelocityFilter* filter_;
  std::vector<QPushButton*> buttons_;
  QButtonGroup* group_;
};

class ButtonsPanel : public EdgeFrame {
  Q_OBJECT
 public:
  ButtonsPanel(VelocityFilter* filter, QRect r, QWidget* parent);
  QPushButton* bypass() const { return bypass_; }
  QPushButton* reset() const { return reset_; }
  QPushButton* instant() const { return instant_; }
  void SetFilter(VelocityFilter* f) { filter_ = f; }
  std::function<void()> afterReset;
  std::function<void()> afterBypass;

 private:
  VelocityFilter* filter_;
  QPushButton* bypass_;
  QPushButton* reset_;
  QPushButton* instant_;
};

class ParameterPanel : public QWidget {
  Q_OBJECT
 public:
  ParameterPanel(VelocityFilter* filter, QRect r, QWidget* parent);
  void BuildControls(std::shared_ptr<VelocityProcessor> processor, CurveView* view);
  void SetControlValue(std::int32_t index, std::int32_t value);
  int count() const { return static_cast<int>(controls_.size()); }
  ParameterControl* control(int i) const { return controls_.at(static_cast<std::size_t>(i)); }

 private:
  VelocityFilter* filter_;
  std::vector<ParameterControl*> controls_;
};

// The page window. It keeps no values: every handler acts on the filter it was given.
class KinetraPageView : public QWidget {
  Q_OBJECT
 public:
  explicit KinetraPageView(VelocityFilter* filter, QWidget* parent = nullptr, MsClock clock = SystemMsClock());
  ~KinetraPageView() override;

  // Builds the selector, buttons, editor and parameters for the filter (nullptr: none).
  void Attach(VelocityFilter* filter);
  void RebuildEditor();
  // Lets go of the filter: the editor is detached and deleted first, then the widgets.
  void Detach();
  void OnNotePlayed(std::int32_t output, std::int32_t input);
  void OnProcessorReplaced(std::int32_t fourcc);
  void OnParameterValue(std::int32_t index, std::int32_t value);

  VelocityFilter* filter() const { return filter_; }
  ProcessorSelector* selector() const { return selector_; }
  ButtonsPanel* buttons() const { return buttons_; }
  ParameterPanel* parameters() const { return parameters_; }
  EditorDialog* editor() const { return editor_; }
  QLabel* logo() const { return logo_; }
  static QRect logoRect() { return QRect(QPoint(391, 250), QPoint(466, 270)); }

  // What a click on the logo opens; tests replace it.
  std::function<void(QWidget* page)> runAbout;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  VelocityFilter* filter_;
  MsClock clock_;
  QPointer<ProcessorSelector> selector_;
  QPointer<ButtonsPanel> buttons_;
  QPointer<ParameterPanel> parameters_;
  QPointer<EditorDialog> editor_;
  QLabel* logo_;
};

class KinetraPropPage final : public frame::PageBase {
 public:
  KinetraPropPage();

  com::HRESULT SetObjects(com::ULONG count, com::IUnknown** objects) override;
  com::HRESULT Deactivate() override;
  com::HRESULT TranslateAccelerator(com::MSG*) override { return com::S_FALSE; }

  void AttachFilter(VelocityFilter* f);
  void DetachFilter();
  VelocityFilter* velocityFilter() const { return filter_; }
  KinetraPageView* view() const { return view_.data(); }

 protected:
  QWidget* createWindow(QWidget* parent) override;
  std::string title() const override { return "Kinetra"; }
  std::filesystem::path helpFile() const override;

 private:
  ~KinetraPropPage() override;

  // Queues each call of the filter to the GUI thread.
  class Link;
  std::unique_ptr<Link> link_;
  VelocityFilter* filter_ = nullptr;  // counted while attached
  QPointer<KinetraPageView> view_;
};

}  // namespace zk::kinetra
