/*
 * Builds the panel window and ties it to the host's page calls and to the ITabrix filter.
 * SetObjects takes the filter and makes the slice views and the browser, Activate puts them in a
 * TabrixPanel, Deactivate only hides and unparents it, and detach destroys them before releasing
 * the filter. In the window, button clicks, accelerator keys and signals from the slice views meet
 * in OnCommand, which keeps the focus on the current slice and calls the filter. In the other
 * direction pad changes come through Link as queued calls, and a timer has the filter update the
 * play cursors.
 */
#include "zk/tabrix/ui/panel.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

#include "zk/files.h"
#include "zk/frame/server.h"
#include "zk/shared/mime_data.h"
#include "zk/tabrix/ids.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/ui/options_dlg.h"
#include "zk/tabrix/ui/texts.h"
#include "zk/ui/messages.h"

namespace zk::tabrix::ui {

namespace {
// A rectangle given by its edges (right and bottom exclusive).
QRect edges(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }
}  // namespace

// ---------------------------------------------------------------- buttons

TabrixPanel::QSButton::QSButton(int pad, QWidget* parent) : FlatButton(parent), pad_(pad) {
  // The picture is a grid of 4 columns and 10 rows, one row per pad: pad 3 starts at 3 * rowHeight
  // and reads 4. The object name carries the command id, 7003 for that pad.
  const QPixmap& pic = picture(kPicPads);
  const int rowHeight = pic.height() / 10;
  SetBitmap(&pic, pic.width() / 4, rowHeight * pad, rowHeight);
  setText(QString::number(pad + 1));
  setObjectName(idName(7000 + pad));
}

TabrixPanel::DragButton::DragButton(TabrixPanel* page, QWidget* parent)
    : QPushButton(QStringLiteral("Drag from here"), parent), page_(page) {
  setObjectName(idName(3005));
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
}

void TabrixPanel::DragButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    pressedAt_ = e->position().toPoint();
    armed_ = true;
  }
  QPushButton::mousePressEvent(e);
}

void TabrixPanel::DragButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) armed_ = false;
  QPushButton::mouseReleaseEvent(e);
}

void TabrixPanel::DragButton::mouseMoveEvent(QMouseEvent* e) {
  if (armed_) {
    const QPoint d = e->position().toPoint() - pressedAt_;
    const int threshold = QApplication::startDragDistance();
    // Each axis is measured alone: with a threshold of 10, a move of 10 by 10 starts nothing and
    // 11 by 0 does.
    if (std::abs(d.x()) > threshold || std::abs(d.y()) > threshold) {
      // Both are reset before DragOut, which can block while the drag runs and take the mouse
      // release with it; otherwise the button would stay down and a later move could start a
      // second drag.
      armed_ = false;
      setDown(false);
      page_->DragOut();
      return;
    }
  }
  QPushButton::mouseMoveEvent(e);
}

// ---------------------------------------------------------------- page window

TabrixPanel::TabrixPanel(CTabrixPanel* owner, QWidget* parent, const QRect& r) : QWidget(parent), owner_(owner) {
  setObjectName(QStringLiteral("2002"));
  setFont(templateFont());
  setFocusPolicy(Qt::ClickFocus);
  accelerators_.Load(2050);
  Layout(r);
}

TabrixPanel::~TabrixPanel() {
  if (timer_) killTimer(timer_);
}

// Runs from the constructor and creates the child widgets, so a second call would add a second
// set; later size changes go through setGeometry alone.
void TabrixPanel::Layout(const QRect& r) {
  const int W = r.width(), H = r.height(), right = r.left() + r.width();
  setGeometry(r);

  random_ = new FlatButton(this);
  random_->setObjectName(idName(3000));
  random_->setText(QStringLiteral("Randomize"));
  random_->setGeometry(edges(2, 2, 10, 10));
  random_->SetBitmap(&picture(kPicRandom), picture(kPicRandom).width() / 4, 0);
  random_->SizeToBitmap();
  connect(random_, &QAbstractButton::clicked, this, [this] { OnCommand(3000); });

  const int h = LoopBrowser::TemplateSize().height();
  for (int i = 0; i < kPadCount; ++i) {
    const int row = i / 5, col = i % 5;
    auto* b = new QSButton(i, this);
    // Rows of five, two of them centred in the browser's height: with h 26, pad 7 is row 1, column
    // 2 and gets x 62 to 77 and y 13 to 23.
    b->setGeometry(edges(32 + 15 * col, (h - 20) / 2 + 10 * row, 47 + 15 * col, (h - 20) / 2 + 10 * row + 10));
    b->SizeToBitmap();
    connect(b, &QAbstractButton::clicked, this, [this, i] { OnCommand(7000 + i); });
    pads_[static_cast<std::size_t>(i)] = b;
  }
  if (ITabrix* f = owner_->tabrix()) {
    const int current = f->GetCurrentPad();
    if (current >= 0 && current < kPadCount) pads_[static_cast<std::size_t>(current)]->SetSelected(true);
  }

  if (LoopBrowser* b = owner_->browser()) b->Create(this, edges(109, 0, W - 120, h));

  options_ = new FlatButton(this);
  options_->setObjectName(idName(3001));
  options_->setText(QStringLiteral("Options"));
  options_->move(W - 118, 3);
  options_->SetBitmap(&picture(kPicOptions), picture(kPicOptions).width() / 4, 0);
  options_->SizeToBitmap();
  connect(options_, &QAbstractButton::clicked, this, [this] { OnCommand(3001); });

  drag_ = new DragButton(this, this);
  drag_->setGeometry(edges(W - 94, 3, W - 2, h));

  // 25 pixels at the bottom are kept for the logo and status line. With H 295 and h 30 a slice
  // gets (295 - 30 - 25) / 6 = 40; a remainder of the division stays unused. The 6 has to agree
  // with kSliceCount.
  const int v = (H - h - 25) / 6;
  for (int k = 0; k < kSliceCount; ++k)
    if (LoopSliceView* view = owner_->view(k)) {
      view->Create(this, edges(0, h + k * v, W, h + (k + 1) * v));
      connect(view, &LoopSliceView::command, this, [this](int id, LoopSliceView* from) { OnCommand(id, from); });
    }

  const int y6 = h + 6 * v;
  logo_ = new BmpButton(this);
  logo_->setObjectName(idName(3002));
  logo_->setText(QStringLiteral("Logo"));
  logo_->SetBitmap(&picture(kPicLogo));
  logo_->setGeometry(edges(right - 79, y6 + 2, right - 3, y6 + 23));
  connect(logo_, &QAbstractButton::clicked, this, [this] { OnCommand(3002); });
  status_ = new QLabel(this);
  status_->setObjectName(idName(3003));
  status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  status_->setGeometry(edges(3, y6 + 3, right - 83, y6 + 21));

  // Comes after the children are made, since installTips looks through those that exist now,
  // including the ones inside the views and the browser.
  installTips(this);
  setWindowTitle(QString::fromUtf8(texts::kHelpPrompt));
  status_->setText(windowTitle());
  Focus(5);
  if (!timer_) timer_ = startTimer(10);
}

void TabrixPanel::installTips(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const int id = controlId(w);
    if (id <= 0 || id == shared::kTreeComboButtonId || id == shared::kTreeComboEditId) continue;
    const auto [tip, description] = texts::toolTexts(id);
    w->setToolTip(QString::fromStdString(tip));
    w->installEventFilter(this);
  }
}

// Only watches: returning the base class result lets the event through, so the tool tip still
// appears while the status line shows the description.
bool TabrixPanel::eventFilter(QObject* watched, QEvent* e) {
  if ((e->type() == QEvent::Enter || e->type() == QEvent::ToolTip) && status_) {
    const auto [tip, description] = texts::toolTexts(controlId(watched));
    status_->setText(QString::fromStdString(description));
  }
  return QWidget::eventFilter(watched, e);
}

void TabrixPanel::changeEvent(QEvent* e) {
  if (e->type() == QEvent::WindowTitleChange && status_) status_->setText(windowTitle());
  QWidget::changeEvent(e);
}

QString TabrixPanel::statusText() const { return status_ ? status_->text() : QString(); }

void TabrixPanel::keyPressEvent(QKeyEvent* e) {
  if (const auto cmd = accelerators_.Translate(e)) OnCommand(*cmd);
  // Accepted even when the table has no command, so an unused key does not travel on to the host's
  // window.
  e->accept();
}

void TabrixPanel::timerEvent(QTimerEvent* e) {
  if (e->timerId() != timer_) return QWidget::timerEvent(e);
  if (ITabrix* f = owner_->tabrix()) f->UpdatePlayCursors();
}

void TabrixPanel::Focus(int i) {
  i = std::clamp(i, 0, kSliceCount - 1);
  if (i == current_) return;
  current_ = i;
  if (LoopSliceView* v = owner_->view(i)) v->setFocus(Qt::OtherFocusReason);
  update();
}

void TabrixPanel::SetLoopIdx(int newPad, int oldPad) {
  // The old pad is cleared first, so newPad equal to oldPad ends selected; an index out of range,
  // such as -1, touches no pad.
  if (oldPad >= 0 && oldPad < kPadCount) pads_[static_cast<std::size_t>(oldPad)]->SetSelected(false);
  if (newPad >= 0 && newPad < kPadCount) pads_[static_cast<std::size_t>(newPad)]->SetSelected(true);
}

bool TabrixPanel::OnCommand(int id, QWidget* source) {
  // Done before the command runs, so a click on one of the panel's buttons does not leave the
  // keyboard there.
  if (current_ >= 0)
    if (LoopSliceView* v = owner_->view(current_)) v->setFocus(Qt::OtherFocusReason);
  ITabrix* f = owner_->tabrix();
  if (id == 4044 || id == 4045 || id == 4001) {
    for (int k = 0; k < kSliceCount; ++k)
      if (source && owner_->view(k) == source) {
        // Previous and next wrap around: with six slices 0 goes back to 5 and 5 goes on to 0.
        // Without a matching source nothing moves, yet the command counts as handled.
        if (id == 4045) Focus(k == 0 ? kSliceCount - 1 : k - 1);
        if (id == 4044) Focus(k == kSliceCount - 1 ? 0 : k + 1);
        if (id == 4001) Focus(k);
      }
    return true;
  }
  if (!f) return false;
  if (id == 3000) {
    f->Random();
  } else if (id == 4022) {
    f->RefreshHost();
  } else if (id == 3001) {
    if (runOptions) {
      runOptions(this);
    } else {
      OptionsDlg dialog(f, this);
      dialog.exec();
    }
  } else if (id >= 4025 && id <= 4035) {
    f->SelectPad(id - 4025, true);
  } else if (id >= 7000 && id <= 7100) {
    f->SelectPad(id - 7000, true);
  } else if (id >= 4100 && id <= 4103) {
    if (LoopBrowser* b = owner_->browser()) b->OnCommand(id);
  } else if (id == 3002) {
    if (runAbout) {
      runAbout(this);
    } else {
      CAboutDlg about(picture(kPicAbout), this);
      about.DoModal();
    }
  } else {
    return false;
  }
  return true;
}

// Renders the loop into memory, writes it to a temporary file and offers that file for the drag.
// The steps report failure through reason, so one place below removes the file and shows the
// message, and no drag starts.
void TabrixPanel::DragOut() {
  ITabrix* f = owner_->tabrix();
  if (!f) return;
  std::filesystem::path path;
  std::string reason;
  try {
    std::string bytes;
    shared::CUniString stream(bytes);
    if (com::FAILED(f->RenderLoop(stream)) || bytes.empty()) {
      reason = texts::kLoopNotRendered;
    } else {
      // A file of this drag's own: instances and drags never share one.
      path = makePrivateTempFile("Tabrix-", ".mid");
      writeFileAtomic(path, std::string_view(bytes));
    }
  } catch (const FileError& e) { reason = texts::fileErrorReason(e); } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!reason.empty()) {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
    zk::ui::error(kAppName, texts::format(texts::kLoopCannotBeWritten,
                                          path.empty() ? std::string("Tabrix.mid") : path.string(), reason));
    return;
  }
  QMimeData* data = shared::MakeFileMimeData(path);
  if (startDrag) {
    startDrag(data);
  } else {
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // exec returns when the drag is over; removing the file earlier would leave the target with a
    // dead path.
    drag->exec(Qt::CopyAction);
  }
  // The drop is done: the target has taken its copy.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// ---------------------------------------------------------------- COM side

class CTabrixPanel::Link final : public QObject, public ILoopSliceView {
 public:
  explicit Link(CTabrixPanel* owner) : owner_(owner) {}
  // Slice state and play cursors reach the LoopSliceView objects directly, so this view has work
  // only for pad changes.
  void ShowState(bool, bool, int, int) override {}
  void Repaint() override {}
  void SetPlayCursor(std::int32_t, std::int32_t) override {}
  void SetLoopIdx(int newPad, int oldPad) override {
    // Queued calls die with this object.
    QMetaObject::invokeMethod(
        this,
        [this, newPad, oldPad] {
          // Asked for when the call runs, since the window may have been made or destroyed after
          // it was queued.
          if (TabrixPanel* p = owner_->panel()) p->SetLoopIdx(newPad, oldPad);
        },
        Qt::QueuedConnection);
  }

 private:
  CTabrixPanel* owner_;
};

CTabrixPanel::CTabrixPanel() : PageBase(CLSID_Tabrix), link_(std::make_unique<Link>(this)) {}

CTabrixPanel::~CTabrixPanel() {
  // detach hands link_ to RemoveView, so the link must still exist; only then is it destroyed.
  detach();
  link_.reset();
}

std::filesystem::path CTabrixPanel::helpFile() const { return frame::moduleDir() / "TabrixLite.html"; }

QSize CTabrixPanel::PageSize() {
  const QSize view = LoopSliceView::TemplateSize();
  // The 25 is the strip Layout keeps free, so at this size Layout's division gives each of six
  // slices exactly its template height.
  return QSize(view.width(), 25 + kSliceCount * view.height() + LoopBrowser::TemplateSize().height());
}

void CTabrixPanel::detach() {
  // The window (and its timer) goes before the filter is let go.
  delete panel_.data();
  // Views that went through Create belong to the window and died with it, leaving these guarded
  // pointers null; this deletes those of a page that was never activated.
  for (auto& v : views_) delete v.data();
  delete browser_.data();
  attached_ = false;
  if (filter_) {
    ITabrix* f = filter_;
    // Cleared before the calls, so whatever they trigger finds the page already without a filter.
    filter_ = nullptr;
    f->RemoveView(link_.get());
    f->Release();
  }
}

com::HRESULT CTabrixPanel::SetPageSite(com::IPropertyPageSite* site) {
  if (!site && !this->site()) return com::S_OK;
  return PageBase::SetPageSite(site);
}

com::HRESULT CTabrixPanel::SetObjects(com::ULONG count, com::IUnknown** objects) {
  if (count == 0) {
    detach();
    return com::S_OK;
  }
  // One object at a time: a second filter is refused until SetObjects with count 0 has detached
  // the first.
  if (count != 1 || filter_) return com::E_UNEXPECTED;
  if (!objects || !objects[0]) return com::E_POINTER;
  void* out = nullptr;
  if (com::FAILED(objects[0]->QueryInterface(IID_ITabrix, &out)) || !out) return com::E_NOINTERFACE;
  // QueryInterface has added a reference, which detach gives back with Release.
  filter_ = static_cast<ITabrix*>(out);
  filter_->AddView(link_.get());
  for (int k = 0; k < kSliceCount; ++k) views_[static_cast<std::size_t>(k)] = new LoopSliceView(filter_->GetSlice(k));
  browser_ = new LoopBrowser(filter_, QString::fromStdString(filter_->GetLoopsFolder()), QStringLiteral(".tbl"));
  attached_ = true;
  return com::S_OK;
}

com::HRESULT CTabrixPanel::Activate(QWidget* parent, const com::RECT* rect, com::BOOL) {
  if (!attached_) return com::E_UNEXPECTED;
  if (!rect) return com::E_POINTER;
  const QRect r = edges(rect->left, rect->top, rect->right, rect->bottom);
  if (panel_) {
    // Activated again without a detach: the same windows come back.
    if (panel_->parentWidget() != parent) panel_->setParent(parent);
    panel_->setGeometry(r);
  } else {
    panel_ = new TabrixPanel(this, parent, r);
  }
  // setParent hides a widget, so a window that comes back has to be shown again.
  panel_->show();
  return com::S_OK;
}

com::HRESULT CTabrixPanel::Deactivate() {
  if (!attached_) return com::E_UNEXPECTED;
  // Nothing is destroyed; the window leaves the host's frame so that it outlives it.
  if (panel_) {
    panel_->hide();
    panel_->setParent(nullptr);
  }
  return com::S_OK;
}

com::HRESULT CTabrixPanel::GetPageInfo(com::PROPPAGEINFO* info) {
  if (!attached_) return com::E_UNEXPECTED;
  return PageBase::GetPageInfo(info);
}

// Everything but SW_HIDE makes the window visible. Before the first Activate there is no window,
// and the call still succeeds.
com::HRESULT CTabrixPanel::Show(std::int32_t cmd) {
  if (!attached_) return com::E_UNEXPECTED;
  if (panel_) panel_->setVisible(cmd != com::SW_HIDE);
  return com::S_OK;
}

com::HRESULT CTabrixPanel::Move(const com::RECT* rect) {
  if (!attached_) return com::E_UNEXPECTED;
  if (!rect) return com::E_POINTER;
  // A move before the first Activate is accepted without effect, since Activate brings its own
  // rectangle.
  if (panel_) {
    panel_->setGeometry(edges(rect->left, rect->top, rect->right, rect->bottom));
    panel_->update();
  }
  return com::S_OK;
}

}  // namespace zk::tabrix::ui
