/*
 * Shows the filter's settings for editing and writes them back only on OK. The constructor builds
 * the controls and fills them from the filter; the drum map is edited in drumMap_, the dialog's
 * own object, through Adjust, LoadMap and DeleteMap, with refreshRows bringing the list in step.
 * Apply checks the number fields and then hands the values to the filter, so Cancel leaves the
 * filter as it was. Saving and deleting maps act on the folder at once and are not undone by
 * Cancel.
 */
#include "zk/tabrix/ui/options_dlg.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>

#include "zk/frame/server.h"
#include "zk/tabrix/ids.h"
#include "zk/tabrix/ui/texts.h"
#include "zk/ui/messages.h"

namespace zk::tabrix::ui {

namespace {
// Empty text, trailing letters and numbers beyond the range of int give nullopt; blanks around the
// number do not matter.
std::optional<int> parseInt(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}
}  // namespace

void openHelp() {
  QDesktopServices::openUrl(
      QUrl::fromLocalFile(QString::fromStdString((frame::moduleDir() / "TabrixLite.html").string())));
}

QSize OptionsDlg::TemplateSize() { return templateSize(186, 269); }

OptionsDlg::OptionsDlg(ITabrix* filter, QWidget* parent)
    : QDialog(parent), filter_(filter), folder_(filter->GetDrumMapsFolder()) {
  setWindowTitle(QStringLiteral("Tabrix Settings"));
  setFont(templateFont());
  setFixedSize(TemplateSize());

  std::int32_t channel = -1, port = 0;
  filter_->GetOutput(channel, port);
  filter_->GetDrumMap(drumMap_);

  auto place = [](QWidget* w, int id, int x, int y, int cx, int cy) {
    if (id) w->setObjectName(idName(id));
    w->setGeometry(templateRect(x, y, cx, cy));
    return w;
  };
  auto label = [&](const char* text, int x, int y, int cx, int cy, Qt::Alignment a = Qt::AlignLeft) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setAlignment(a | Qt::AlignVCenter);
    place(l, 0, x, y, cx, cy);
    return l;
  };
  auto line = [&](int x, int y, int cx, int cy) {
    auto* f = new QFrame(this);
    f->setFrameStyle((cx > cy ? QFrame::HLine : QFrame::VLine) | QFrame::Sunken);
    place(f, 0, x, y, cx, std::max(cy, 2));
  };
  auto list = [&](int id, int x, int y, int cx, int cy, QStringList items) {
    auto* c = new QComboBox(this);
    c->addItems(items);
    place(c, id, x, y, cx, 12);
    (void)cy;
    return c;
  };
  QStringList numbers;
  for (int i = 1; i <= 16; ++i) numbers << QString::number(i);

  label("Drum Map", 8, 8, 34, 8);
  map_ = new QComboBox(this);
  map_->setEditable(true);
  // Typing a name adds nothing to the list; SaveMap adds the entry once the file is written.
  map_->setInsertPolicy(QComboBox::NoInsert);
  place(map_, 5006, 48, 6, 92, 12);
  save_ = new FlatButton(this);
  place(save_, 5007, 146, 6, 14, 12);
  save_->SetBitmap(&picture(kPicSave), 21, 0);
  save_->SizeToBitmap();
  delete_ = new FlatButton(this);
  place(delete_, 5008, 164, 6, 14, 12);
  delete_->SetBitmap(&picture(kPicDelete), 21, 0);
  // Joined to the save button, which must have its final size by now; QRect::right is the last
  // pixel inside, hence + 1.
  delete_->setGeometry(QRect(save_->geometry().right() + 1, save_->y(), delete_->width(), save_->height()));
  delete_->SizeToBitmap();
  list_ = new QTreeWidget(this);
  place(list_, 5004, 8, 22, 170, 112);
  label("Use '+' and '-' keys to change the mapping", 9, 136, 168, 8, Qt::AlignRight);
  line(8, 150, 172, 1);
  label("Output Options", 8, 152, 50, 8);
  line(85, 153, 1, 45);
  label("Drag'n'Drop Options", 94, 152, 65, 8);
  QLabel* portLabel = label("&Port: ", 16, 166, 32, 8, Qt::AlignRight);
  port_ = list(5005, 48, 164, 30, 107, numbers);
  portLabel->setBuddy(port_);
  label("Measures: ", 104, 166, 48, 8, Qt::AlignRight);
  measures_ = new QLineEdit(this);
  measures_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), measures_));
  place(measures_, 5009, 152, 164, 26, 12);
  QLabel* channelLabel = label("&Channel: ", 16, 182, 32, 8, Qt::AlignRight);
  channel_ = list(5000, 48, 180, 30, 107, QStringList{QStringLiteral("---")} + numbers);
  channelLabel->setBuddy(channel_);
  dragMode_ = list(5010, 94, 180, 84, 32, {QStringLiteral("Single track"), QStringLiteral("Multiple tracks")});
  line(8, 199, 172, 1);
  label("Remote control base key:", 8, 208, 83, 8);
  key_ = new QLineEdit(this);
  place(key_, 5011, 94, 206, 30, 12);
  label("Instant/Buffered mode:", 8, 225, 77, 8);
  mode_ = list(5012, 94, 223, 84, 32,
               {QStringLiteral("Instant (via Stop/Start)"), QStringLiteral("Buffered (Cakewalk default)")});
  line(8, 241, 172, 1);
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  place(help, 9, 8, 247, 50, 14);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  place(ok, 1, 74, 247, 50, 14);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  place(cancel, 2, 128, 247, 50, 14);

  // Fields into the controls.
  channel_->setCurrentIndex(std::clamp(channel + 1, 0, 16));
  port_->setCurrentIndex(std::clamp(port, 0, 15));
  measures_->setText(QString::number(filter_->GetDragLength()));
  dragMode_->setCurrentIndex(std::clamp(filter_->GetMultiTrack(), 0, 1));
  key_->setText(QString::number(filter_->GetRemoteBase()));
  mode_->setCurrentIndex(filter_->GetInstant() ? 0 : 1);

  // Under host integration the track decides channel and port.
  if (!filter_->IsHostLinkInactive()) {
    // Disabled boxes keep their index, so Apply still passes their values to SetOutput.
    channel_->setEnabled(false);
    port_->setEnabled(false);
  }

  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Instrument"), QStringLiteral("MIDI Note")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setAllColumnsShowFocus(true);
  list_->header()->setStretchLastSection(false);
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
  // What the scroll bar, both frame edges and the 70 pixels of the note column leave: a list 340
  // wide with a frame of 1 and a scroll bar of 16 gives 340 - 2 - 16 - 70 = 252.
  list_->setColumnWidth(0, list_->width() - 2 * list_->frameWidth() - scroll - 70);
  list_->setColumnWidth(1, 70);
  std::vector<std::pair<std::string, std::string>> rows;
  // A list row's index is the row number that Adjust and RowText are called with, so the list must
  // keep the order FillList gave and must not be sorted.
  const int shown = drumMap_.FillList(rows);
  for (const auto& [instrument, note] : rows)
    list_->addTopLevelItem(
        new QTreeWidgetItem(QStringList{QString::fromStdString(instrument), QString::fromStdString(note)}));
  // The named drums are the rows above the returned one: it goes to the bottom, they into view.
  if (QTreeWidgetItem* r = list_->topLevelItem(shown)) list_->scrollToItem(r, QAbstractItemView::PositionAtBottom);
  // The filter sees the keys before the tree does, which would take + and - for expanding and
  // collapsing.
  list_->installEventFilter(this);

  for (const std::string& name : folder_.FillCombo()) map_->addItem(QString::fromStdString(name));
  map_->model()->sort(0);
  map_->setEditText(QString::fromStdString(drumMap_.name.empty() ? kDefaultDrumMapName : drumMap_.name));

  connect(map_, &QComboBox::activated, this, [this](int) { LoadMap(); });
  connect(save_, &QAbstractButton::clicked, this, [this] { SaveMap(); });
  connect(delete_, &QAbstractButton::clicked, this, [this] { DeleteMap(); });
  connect(help, &QPushButton::clicked, this, [] { openHelp(); });
  connect(ok, &QPushButton::clicked, this, &OptionsDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

OptionsDlg::~OptionsDlg() {
  // The children outlive the members: a combo losing its focus on the way out must not reach them.
  for (QObject* c : children()) QObject::disconnect(c, nullptr, this, nullptr);
  if (list_) list_->removeEventFilter(this);
}

bool OptionsDlg::eventFilter(QObject* watched, QEvent* e) {
  if (watched == list_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (Adjust(k->key(), k->modifiers())) return true;
  }
  return QDialog::eventFilter(watched, e);
}

// Changes the selected row by one step and returns true if the key was used; false lets
// eventFilter pass it to the list. Only keypad keys count, so + and - on the main block go on to
// the tree.
bool OptionsDlg::Adjust(int key, Qt::KeyboardModifiers modifiers) {
  if (!(modifiers & Qt::KeypadModifier) || (key != Qt::Key_Plus && key != Qt::Key_Minus)) return false;
  QTreeWidgetItem* item = list_->currentItem();
  if (!item || !item->isSelected()) return false;
  const int row = list_->indexOfTopLevelItem(item);
  drumMap_.Adjust(row, key == Qt::Key_Plus ? 1 : -1);
  item->setText(1, QString::fromStdString(drumMap_.RowText(row)));
  return true;
}

// Rewrites the note column only; the instrument names stay as the constructor filled them. Needed
// whenever drumMap_ is replaced as a whole.
void OptionsDlg::refreshRows() {
  for (int row = 0; row < list_->topLevelItemCount(); ++row)
    list_->topLevelItem(row)->setText(1, QString::fromStdString(drumMap_.RowText(row)));
}

void OptionsDlg::LoadMap() {
  const std::string name = map_->currentText().toStdString();
  // A failed load with no error text stays silent; the rows are refreshed either way, to show what
  // drumMap_ now holds.
  if (!folder_.Load(name, drumMap_) && !folder_.lastError().empty()) zk::ui::error(kAppName, folder_.lastError());
  refreshRows();
}

void OptionsDlg::SaveMap() {
  const QString name = map_->currentText();
  if (!folder_.Save(name.toStdString(), drumMap_)) {
    zk::ui::error(kAppName, folder_.lastError());
    return;
  }
  // The list gains no entry unless the file was written, and saving under a listed name adds no
  // second one. The name is put back last because adding and sorting can alter the edit text.
  if (map_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
    map_->addItem(name);
    map_->model()->sort(0);
    map_->setEditText(name);
  }
}

// The default map's name and an empty name end here without a message. For others the file goes
// before the entry, so a failed delete leaves the list as it was.
void OptionsDlg::DeleteMap() {
  const QString name = map_->currentText();
  if (name.toStdString() == kDefaultDrumMapName || name.isEmpty()) return;
  if (zk::ui::question(kAppName, texts::format(texts::kDeleteMapPrompt, name.toStdString())) != zk::ui::Answer::Yes)
    return;
  if (!folder_.Delete(name.toStdString())) {
    if (!folder_.lastError().empty()) zk::ui::error(kAppName, folder_.lastError());
    return;
  }
  const int i = map_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i >= 0) map_->removeItem(i);
  // The box and the list show one map: the one the box now names, else the default.
  const int shown = map_->currentIndex();
  // With no entry left shown is -1 and the short circuit skips Load; lastError is then not asked,
  // as it would belong to an earlier call. In both failing cases the default map takes over.
  if (shown < 0 || !folder_.Load(map_->itemText(shown).toStdString(), drumMap_)) {
    if (shown >= 0 && !folder_.lastError().empty()) zk::ui::error(kAppName, folder_.lastError());
    drumMap_.Reset();
    map_->setEditText(QString::fromUtf8(kDefaultDrumMapName));
  } else {
    map_->setEditText(map_->itemText(shown));
  }
  refreshRows();
}

bool OptionsDlg::Apply() {
  // Gives the number, or warns and selects the field's text so the user can type over it. Measures
  // of 0 parse but get the range message; an empty field gets the integer message.
  auto readRange = [](QLineEdit* edit, int low, int high) -> std::optional<int> {
    const std::optional<int> v = parseInt(edit->text());
    if (!v) {
      zk::ui::warning(kAppName, texts::kEnterInteger);
    } else if (*v < low || *v > high) {
      zk::ui::warning(kAppName, texts::format(texts::kEnterIntegerBetween, std::to_string(low), std::to_string(high)));
    } else {
      return v;
    }
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    return std::nullopt;
  };
  const std::optional<int> measures = readRange(measures_, 1, 9999);
  if (!measures) return false;
  const std::optional<int> key = readRange(key_, 0, 127);
  if (!key) return false;
  // No setter runs before both fields have passed, so a refused value leaves the filter untouched.
  // Index 0 of the channel list becomes channel -1.
  filter_->SetOutput(channel_->currentIndex() - 1, port_->currentIndex());
  filter_->SetDragLength(*measures);
  filter_->SetDrumMap(drumMap_);
  filter_->SetMultiTrack(dragMode_->currentIndex());
  filter_->SetRemoteBase(*key);
  filter_->SetInstant(mode_->currentIndex() != 1 ? 1 : 0);
  return true;
}

void OptionsDlg::accept() {
  if (Apply()) QDialog::accept();
}

}  // namespace zk::tabrix::ui
