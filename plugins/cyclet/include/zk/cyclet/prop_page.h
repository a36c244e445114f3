#pragma once
// CCycletPropPage: the property page's COM side over the page window.
#include <QPointer>

#include "zk/cyclet/page_view.h"
#include "zk/frame/page_base.h"

namespace zk::cyclet {

class CCyclet;

class CCycletPropPage final : public frame::PageBase {
 public:
  CCycletPropPage();
  CycletPageView* view() const { return view_.data(); }
  // The bound filter, counted while the answer is held.
  com::ComPtr<CCyclet> cyclet() const;

 protected:
  QWidget* createWindow(QWidget* parent) override;
  std::string title() const override { return "Cyclet"; }
  std::filesystem::path helpFile() const override;
  void filterBound() override;
  // The measured window, 4 pixels taller.
  QSize pageInfoSize() override;

 private:
  ~CCycletPropPage() override;
  void linkView();

  QPointer<CycletPageView> view_;
};

}  // namespace zk::cyclet
