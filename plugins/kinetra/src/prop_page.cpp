/*
 * Shows a velocity filter's settings in a property page and keeps the two in step. KinetraPropPage
 * holds a reference to one filter and gives it a Link, which queues the filter's notices to the
 * page's thread, where KinetraPageView updates the selector, buttons, parameter controls and
 * editor. Clicks on the selector and buttons go the other way, straight to the filter. A new
 * processor means a new editor and parameter panel, since both are bound to the processor they
 * were built for. On detaching, the widgets go before the filter is released.
 */
#include "zk/kinetra/prop_page.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QSignalBlocker>

#include "zk/frame/server.h"
#include "zk/kinetra/about_picture.h"
#include "zk/kinetra/ids.h"
#include "zk/shared/dialog_font.h"

namespace zk::kinetra {

namespace {

QFont TahomaPixels(int px) {
  QFont f = shared::TahomaFont();
  f.setPixelSize(px);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

void Place(QWidget* w, QRect r) { w->setGeometry(r); }

// (left, top, right, bottom) as a QRect.
QRect Ltrb(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

}  // namespace

// ---- widgets

EdgeFrame::EdgeFrame(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(2);
}

// The group's ids are row numbers in ProcessorTypeTable, so a click finds its type by index alone.
ProcessorSelector::ProcessorSelector(VelocityFilter* filter, QRect r, QWidget* parent)
    : EdgeFrame(parent), filter_(filter), group_(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("Selector"));
  Place(this, r);
  setFont(TahomaPixels(11));
  const auto& table = ProcessorTypeTable();
  const int n = static_cast<int>(table.size());
  const QRect c = clientRect();
  const int h = c.height() / n;
  // The window loses the rows' remainder so the buttons fill it exactly.
  resize(width(), height() - c.height() % n);
  group_->setExclusive(true);
  for (int i = 0; i < n; ++i) {
    auto* b = new QPushButton(QString::fromLatin1(table[static_cast<std::size_t>(i)].name), this);
    b->setCheckable(true);
    b->setFocusPolicy(Qt::TabFocus);
    b->setGeometry(c.left(), c.top() + i * h, c.width(), h);
    group_->addButton(b, i);
    buttons_.push_back(b);
  }
  if (filter_)
    if (auto p = filter_->processor()) ShowType(p->fourcc());
  connect(group_, &QButtonGroup::idClicked, this, [this](int row) {
    if (filter_) filter_->SelectProcessorType(ProcessorTypeTable()[static_cast<std::size_t>(row)].fourcc);
  });
}

// setChecked moves the mark without emitting idClicked, so the filter is not asked to select
// anything.
void ProcessorSelector::ShowType(std::int32_t fourcc) {
  const auto& table = ProcessorTypeTable();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].fourcc == fourcc) buttons_[i]->setChecked(true);
}

// Unlike ShowType, click() takes the same path as the user's click, so the filter selects the type
// as well.
void ProcessorSelector::SyncSelector(std::int32_t fourcc) {
  const auto& table = ProcessorTypeTable();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].fourcc == fourcc) buttons_[i]->click();
}

ButtonsPanel::ButtonsPanel(VelocityFilter* filter, QRect r, QWidget* parent) : EdgeFrame(parent), filter_(filter) {
  setObjectName(QStringLiteral("Buttons"));
  Place(this, r);
  setFont(TahomaPixels(11));
  const QRect c = clientRect();
  const int w = c.width() / 3;
  const int rest = c.width() % 3;
  // The remainder is cut from the left, which keeps the right edge in place.
  setGeometry(x() + rest, y(), width() - rest, height());
  auto make = [&](const char* text, int i) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setCheckable(true);
    b->setGeometry(c.left() + i * w, c.top(), w, c.height());
    return b;
  };
  bypass_ = make("Bypass", 0);
  reset_ = make("Reset", 1);
  instant_ = make("Instant", 2);
  if (filter_) {
    bypass_->setChecked(filter_->bypass());
    instant_->setChecked(filter_->instant());
  }
  connect(bypass_, &QPushButton::clicked, this, [this](bool on) {
    if (!filter_) return;
    filter_->SetBypass(on);
    if (afterBypass) afterBypass();
  });
  connect(reset_, &QPushButton::clicked, this, [this] {
    reset_->setChecked(false);  // a momentary button
    if (!filter_) return;
    // setChecked emits no clicked signal, so the filter and the button have to be switched off
    // separately.
    filter_->SetBypass(false);
    bypass_->setChecked(false);
    filter_->ResetProcessor();
    if (afterReset) afterReset();
  });
  connect(instant_, &QPushButton::clicked, this, [this](bool on) {
    if (filter_) filter_->SetInstant(on);
  });
}

ParameterPanel::ParameterPanel(VelocityFilter* filter, QRect r, QWidget* parent) : QWidget(parent), filter_(filter) {
  setObjectName(QStringLiteral("Parameters"));
  Place(this, r);
}

void ParameterPanel::BuildControls(std::shared_ptr<VelocityProcessor> processor, CurveView* view) {
  for (auto* c : controls_) delete c;
  controls_.clear();
  if (!processor) return;
  const std::int32_t n = processor->count();
  if (n == 0) return;
  const QRect c = rect();
  const Rect last = processor->GetColumnRect(n - 1);
  // The last column's right edge is the width of the whole row. In the page's 160 wide panel a
  // Compressor's three columns end at 114, which leaves 23 on either side.
  const int x0 = (c.width() - last.right) / 2;
  for (std::int32_t i = 0; i < n; ++i) {
    auto* pc = new ParameterControl(processor, i, x0, c.top(), c.top() + c.height(), this, filter_, view);
    pc->show();
    controls_.push_back(pc);
  }
}

void ParameterPanel::SetControlValue(std::int32_t index, std::int32_t value) {
  // A queued value can arrive after the panel was rebuilt for a type with fewer parameters, so the
  // index is checked against the present controls.
  if (index < 0 || index >= count()) return;
  controls_[static_cast<std::size_t>(index)]->SetValue(value);
}

// ---- page view

KinetraPageView::KinetraPageView(VelocityFilter* filter, QWidget* parent, MsClock clock)
    : QWidget(parent), filter_(filter), clock_(std::move(clock)) {
  setObjectName(QStringLiteral("KinetraPage"));
  setFixedSize(kPageWidth, kPageHeight);
  setFont(TahomaPixels(11));
  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("ZENTRIK"));
  logo_->setPixmap(DrawLogo());
  // Lets presses on the logo through to the page, whose mousePressEvent starts runAbout.
  logo_->setAttribute(Qt::WA_TransparentForMouseEvents);
  logo_->setGeometry(Ltrb(391, 250, 467, 271));
  runAbout = [](QWidget* page) {
    AboutPicture dlg(page);
    dlg.exec();
  };
  VelocityFilter* f = filter_;
  filter_ = nullptr;
  Attach(f);
}

// Starts from an empty page, so it serves both the first filter and a change of filter. A null
// filter leaves just the logo.
void KinetraPageView::Attach(VelocityFilter* filter) {
  Detach();
  filter_ = filter;
  if (filter_) {
    selector_ = new ProcessorSelector(filter_, Ltrb(1, 1, 79, 271), this);
    selector_->show();
    buttons_ = new ButtonsPanel(filter_, Ltrb(309, 1, 469, 26), this);
    buttons_->afterBypass = [this] {
      if (editor_) editor_->RepaintAll();
    };
    buttons_->afterReset = [this] {
      // RebuildEditor deletes the editor, so a drag in its graph view is ended first, while the
      // view still exists.
      if (editor_ && editor_->GetGraphView()) editor_->GetGraphView()->EndClueDrag();
      if (editor_) editor_->RepaintAll();
      RebuildEditor();
    };
    buttons_->show();
  }
  RebuildEditor();
}

KinetraPageView::~KinetraPageView() {
  // Must precede Detach, which clears filter_.
  if (filter_) filter_->SaveLastState();
  Detach();
}

// Replaces the editor and the parameter panel. The selector and buttons have to stay, because this
// also runs from within the Reset button's click, and that button must outlive its own handler.
void KinetraPageView::RebuildEditor() {
  if (editor_) {
    editor_->HideForRebuild();
    editor_->Detach();
    delete editor_.data();
  }
  if (!filter_) return;
  auto p = filter_->processor();
  if (!p) return;
  editor_ = new EditorDialog(p, filter_, this, QRect(0, 0, 200, 200), clock_);
  editor_->show();
  delete parameters_.data();
  parameters_ = new ParameterPanel(filter_, Ltrb(309, 27, 469, 245), this);
  // The controls take the new editor's graph view, so the editor has to be built before them.
  parameters_->BuildControls(p, editor_->GetGraphView());
  parameters_->show();
}

void KinetraPageView::Detach() {
  // The editor goes first: its view must not outlive the processor it draws.
  if (editor_) {
    editor_->Detach();
    delete editor_.data();
  }
  delete parameters_.data();
  delete selector_.data();
  delete buttons_.data();
  filter_ = nullptr;
  update();
}

void KinetraPageView::OnNotePlayed(std::int32_t output, std::int32_t input) {
  if (editor_) editor_->OnNotePlayed(output, input);
}

// The fourcc just moves the selector's mark. The editor is built from the filter's current
// processor, which may already be newer than this queued notice.
void KinetraPageView::OnProcessorReplaced(std::int32_t fourcc) {
  if (!filter_) return;
  if (selector_) {
    const QSignalBlocker block(selector_);
    selector_->ShowType(fourcc);
  }
  if (buttons_) buttons_->bypass()->setChecked(filter_->bypass());
  RebuildEditor();
}

void KinetraPageView::OnParameterValue(std::int32_t index, std::int32_t value) {
  if (parameters_) parameters_->SetControlValue(index, value);
  if (!editor_) return;
  auto* p = editor_->GetProcessor();
  if (p && index == p->gainIndex()) editor_->RefreshGainDisplays();
  editor_->RepaintAll();
}

void KinetraPageView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && logoRect().contains(e->position().toPoint()) && runAbout) runAbout(this);
  QWidget::mousePressEvent(e);
}

// ---- COM side

class KinetraPropPage::Link final : public QObject, public PageLink {
 public:
  explicit Link(KinetraPropPage* page) : page_(page) {}
  void NotePlayed(std::int32_t output, std::int32_t input) override {
    // The view is looked up when the call runs, not when it is posted, so a page without a view by
    // then ignores the notice.
    post([this, output, input] {
      if (auto* v = page_->view()) v->OnNotePlayed(output, input);
    });
  }
  void ProcessorReplaced(std::int32_t fourcc) override {
    post([this, fourcc] {
      if (auto* v = page_->view()) v->OnProcessorReplaced(fourcc);
    });
  }
  void ParameterValue(std::int32_t index, std::int32_t value) override {
    post([this, index, value] {
      if (auto* v = page_->view()) v->OnParameterValue(index, value);
    });
  }
  void DetachFilter() override {
    post([this] { page_->DetachFilter(); });
  }

 private:
  // Calls queued on this object die with it.
  template <class F>
  void post(F&& f) {
    // Queued even on the same thread: the caller does not wait, and the widgets are touched in the
    // thread this object lives in.
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
  }
  KinetraPropPage* page_;
};

KinetraPropPage::KinetraPropPage() : PageBase(CLSID_Kinetra), link_(std::make_unique<Link>(this)) {}

KinetraPropPage::~KinetraPropPage() {
  // Takes the link back from the filter before link_ is destroyed.
  DetachFilter();
  link_.reset();
}

// Takes one object, or none to let go of the filter. Arguments are checked before DetachFilter, so
// a bad call leaves the present filter attached; if the base then refuses, the page is left
// without one.
com::HRESULT KinetraPropPage::SetObjects(com::ULONG count, com::IUnknown** objects) {
  if (count == 0) {
    DetachFilter();
    return com::S_OK;
  }
  if (count != 1) return com::E_UNEXPECTED;
  if (!objects || !objects[0]) return com::E_POINTER;
  auto* f = dynamic_cast<VelocityFilter*>(objects[0]);
  if (!f) return com::E_INVALIDARG;
  DetachFilter();
  const com::HRESULT hr = PageBase::SetObjects(count, objects);
  if (hr != com::S_OK) return hr;
  AttachFilter(f);
  return com::S_OK;
}

void KinetraPropPage::AttachFilter(VelocityFilter* f) {
  f->AddRef();
  filter_ = f;
  f->SetPageLink(link_.get());
  if (view_) view_->Attach(f);  // a window already open shows the new filter
}

// The widgets go first because they call into the filter. filter_ is cleared before the calls on
// f, so a nested DetachFilter stops at the null test. Release comes last, since it may destroy the
// filter.
void KinetraPropPage::DetachFilter() {
  if (view_) view_->Detach();
  if (!filter_) return;
  VelocityFilter* f = filter_;
  filter_ = nullptr;
  f->SetPageLink(nullptr);
  unbind();
  f->Release();
}

com::HRESULT KinetraPropPage::Deactivate() {
  if (!window()) return com::E_UNEXPECTED;
  DetachFilter();
  return PageBase::Deactivate();
}

QWidget* KinetraPropPage::createWindow(QWidget* parent) {
  // Without a parent the view gets no filter, so it sets up just its fixed size and the logo.
  auto* v = new KinetraPageView(parent ? filter_ : nullptr, parent);
  if (parent) view_ = v;  // a window made only for measuring is not the page's
  return v;
}

std::filesystem::path KinetraPropPage::helpFile() const { return frame::moduleDir() / "KinetraLite.html"; }

}  // namespace zk::kinetra
