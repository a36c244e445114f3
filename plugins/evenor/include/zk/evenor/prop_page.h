#pragma once
// CEvenorPropPage: the property page's COM side over the page window.
#include <QPointer>

#include "zk/evenor/page_view.h"
#include "zk/frame/page_base.h"

namespace zk::evenor {

class CEvenor;

class CEvenorPropPage final : public frame::PageBase {
 public:
  CEvenorPropPage();

  // Shows the bound filter's units and length (after the filter loaded a state).
  void refreshFromFilter();
  EvenorPageView* view() const { return view_.data(); }

 protected:
  QWidget* createWindow(QWidget* parent) override;
  std::string title() const override { return "Evenor"; }
  std::filesystem::path helpFile() const override;
  void filterBound() override;

 private:
  ~CEvenorPropPage() override;
  EvenorPageView::ParamsRef boundParams() const;

  QPointer<EvenorPageView> view_;
};

}  // namespace zk::evenor
