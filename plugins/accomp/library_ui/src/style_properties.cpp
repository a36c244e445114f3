/*
 * Edits one style record of the styles database in a modal dialog, with helper dialogs for linking
 * kinds or patches and for choosing a demo song, and a split push button that opens songs. The
 * style dialog keeps a working copy of the record: loadRow() fills it from the database,
 * toControls() shows it, fromControls() reads the edits back and saveRow() writes them. Anything
 * that reloads the record must first run fromControls() and saveRow(), or the edits in the
 * controls are lost. Links to kinds and patches bypass this copy and go straight to their link
 * tables. Widgets are found by numeric id, held as the object name. Database errors are caught and
 * reported where they occur, so a dialog stays usable after a failed query.
 */
#include "zk/accomp/library_ui/style_properties.h"

#include <QApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <fstream>
#include <optional>

#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/library/demo_songs.h"
#include "zk/accomp/library_ui/library_dialogs.h"
#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

namespace {

db::Value num(std::int64_t v) { return db::Value(v); }
// An empty optional becomes a default-constructed value, so a blank tempo or an unset attribute is
// bound as "no value" instead of 0.
db::Value optNum(const std::optional<std::int32_t>& v) { return v ? db::Value(std::int64_t{*v}) : db::Value(); }

// The id becomes the object name, which is what CStyleProperties::control() searches for.
// Auto-default is switched off because Qt otherwise lets a focused button in a dialog take over
// the Enter key from OK.
QPushButton* button(QWidget* parent, int id, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::number(id));
  b->setAutoDefault(false);
  return b;
}

// Hands the widget back with its own type, so that creating and naming it fit into one expression
// or a member initialiser.
template <class W>
W* named(W* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}

// Turns a closed database into a db::Error, so callers need no null check of their own: the catch
// block around their queries reports this case too.
db::Database& stylesDb() {
  db::Database* db = StylesDatabase();
  if (!db) throw db::Error("The styles database is not open.");
  return *db;
}

// The combo box per attribute index (meter, feel, texture, volume, collection).
int comboOfAttribute(int attribute) {
  // The result 0 means that the attribute has no combo box. Kinds (6) and patches (9) end there,
  // which sends OnAttribute() on to the link tables.
  switch (attribute) {
    case 0: return 1009;
    case 1: return 1010;
    case 2: return 1008;
    case 4: return 1007;
    case 5: return 1035;
    default: return 0;
  }
}

}  // namespace

// ---- StyleAttributePicker

StyleAttributePicker::StyleAttributePicker(CStyleNKindsRecordSet* choices, TwoLongRecordset* link, std::int32_t styleId,
                                           QWidget* parent)
    : QDialog(parent), choices_(choices), link_(link), styleId_(styleId), list_(named(new QListWidget(this), 1023)) {
  // The same dialog serves both link types; the id column of the recordset decides which title it
  // gets.
  setWindowTitle(choices_ && choices_->idColumn == "PatchID" ? tr("Add Patches") : tr("Add Kinds"));
  // In this mode each click toggles one entry without a modifier key, so several links can be
  // added in one go.
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  auto* ok = button(this, 1, tr("OK"));
  auto* cancel = button(this, 2, tr("Cancel"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &StyleAttributePicker::accept);
  connect(cancel, &QPushButton::clicked, this, &StyleAttributePicker::reject);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch();
  auto* l = new QHBoxLayout(this);
  l->addWidget(list_);
  l->addLayout(buttons);
  try {
    choices_->Open();
    for (; !choices_->IsEOF(); choices_->MoveNext()) {
      auto* it = new QListWidgetItem(QString::fromStdString(choices_->name), list_);
      // The id travels with the item, and accept() reads it back from there; the visible text
      // plays no part in what is stored.
      it->setData(Qt::UserRole, choices_->id);
    }
    choices_->Close();
  } catch (const db::Error& e) { ReportDaoException(e); }
}

// Closes the dialog first and writes afterwards, so the dialog result is Accepted even when the
// database refuses a row. Success is told by changed_, which turns true after the whole loop and
// Close() have passed without an error; runPicker() checks both.
void StyleAttributePicker::accept() {
  QDialog::accept();
  try {
    link_->Open();
    for (const QListWidgetItem* it : list_->selectedItems()) {
      link_->AddNew();
      link_->Field<0>() = styleId_;
      link_->Field<1>() = it->data(Qt::UserRole).toInt();
      // Both halves of the link hold a value now, so the null flags of the new row are reset
      // before Update() writes it.
      link_->isNull = {};
      link_->Update();
    }
    link_->Close();
    changed_ = true;
  } catch (const db::Error& e) { ReportDaoException(e); }
}

// ---- StyleSongChooser

StyleSongChooser::StyleSongChooser(std::string sql, std::string idColumn, std::string nameColumn,
                                   std::string styleColumn, QWidget* parent)
    : QDialog(parent),
      sql_(std::move(sql)),
      id_(std::move(idColumn)),
      name_(std::move(nameColumn)),
      style_(std::move(styleColumn)),
      list_(named(new QTreeWidget(this), 1035)),
      open_(button(this, 1033, tr("Open Song"))) {
  setWindowTitle(tr("Demo Songs"));
  list_->setRootIsDecorated(false);
  list_->setColumnCount(2);
  list_->setHeaderLabels({tr("Song Name"), tr("Style Name")});
  list_->setMinimumSize(300, 160);
  // Both column widths are set explicitly in showEvent(); a stretching last section would override
  // the second one.
  list_->header()->setStretchLastSection(false);
  open_->setEnabled(false);
  auto* ok = button(this, 1, tr("OK"));
  auto* cancel = button(this, 2, tr("Cancel"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &StyleSongChooser::accept);
  connect(cancel, &QPushButton::clicked, this, &StyleSongChooser::reject);
  // A chosen_ below zero means that no song is selected. The button is disabled in that state as
  // well, see onSelection().
  connect(open_, &QPushButton::clicked, this, [this] {
    if (chosen_ >= 0) OpenDemoSong(chosen_);
  });
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &StyleSongChooser::onSelection);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addSpacing(12);
  buttons->addWidget(open_);
  buttons->addStretch();
  auto* l = new QHBoxLayout(this);
  l->addWidget(list_, 1);
  l->addLayout(buttons);
  try {
    // The field numbers below follow this column list: 0 is the song id, 1 the song name, 2 the
    // style name. They don't follow the order of the SELECT, where runSongChooser() puts the style
    // name first.
    SongListRecordset rs(sql_, {id_, name_, style_}, stylesDb());
    rs.Open();
    for (; !rs.IsEOF(); rs.MoveNext()) {
      auto* it =
          new QTreeWidgetItem(list_, {QString::fromStdString(rs.Field<1>()), QString::fromStdString(rs.Field<2>())});
      it->setData(0, Qt::UserRole, rs.Field<0>());
    }
    rs.Close();
  } catch (const db::Error& e) { ReportDaoException(e); }
}

// The widths are worked out on the first show, when the layout has given the list its real size.
// sized_ keeps a later show from undoing column widths that the user has dragged.
void StyleSongChooser::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (sized_) return;
  sized_ = true;
  // "Song Name" takes 40 % of the list's client width less the scroll bar, "Style Name" the rest.
  const int rest = list_->contentsRect().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The second width is the remainder and not a separate 60 %, so that integer division loses no
  // pixel: with rest = 283 the columns get 113 and 170, which add up to 283 again.
  list_->setColumnWidth(0, rest * 40 / 100);
  list_->setColumnWidth(1, rest - rest * 40 / 100);
}

// Keeps chosen_, chosenText_ and the state of the open button in step with the list. An emptied
// selection puts all three back, so a song that was selected earlier can't be opened or returned.
void StyleSongChooser::onSelection() {
  const auto items = list_->selectedItems();
  if (items.isEmpty()) {
    chosen_ = -1;
    chosenText_.clear();
    open_->setEnabled(false);
    return;
  }
  chosen_ = items.front()->data(0, Qt::UserRole).toInt();
  chosenText_ = items.front()->text(1);
  open_->setEnabled(true);
}

// Forgets the selection, so the chooser reports no song after a cancel even if one was
// highlighted.
void StyleSongChooser::reject() {
  chosen_ = -1;
  QDialog::reject();
}

// ---- CStyleProperties

struct CStyleProperties::Row {
  // Working copy of one style between database and controls. An empty optional stands for a null
  // column and is shown as an empty field. The song id and song name are not read back from the
  // controls: the id changes through OnSelectFile(), and the name comes from loadRow().
  std::string name, comment, songName;
  std::optional<std::int32_t> tempo1, tempo2, tempo, meter, feel, texture, volume, collection, song;
  // Tells an existing style from an id without a record; Initialize() starts a new style when it
  // stays false.
  bool found = false;
};

// Builds and connects the widgets without touching the database; the contents arrive with the
// first exec(). The navigation recordset may be null, in which case the arrows do nothing and the
// position reads "new style". Its pointer is kept, so it has to live as long as the dialog uses
// it.
CStyleProperties::CStyleProperties(CStylesRecordSet* navigation, QWidget* parent)
    : QDialog(parent), nav_(navigation), row_(std::make_unique<Row>()) {
  setWindowTitle(tr("Style Properties"));
  setObjectName(QStringLiteral("101"));
  auto* name = named(new QLineEdit(this), 1013);
  auto* comment = named(new QPlainTextEdit(this), 1014);
  comment->setFixedHeight(60);
  auto* t1 = named(new QLineEdit(this), 1011);
  auto* t2 = named(new QLineEdit(this), 1012);
  auto* t = named(new QLineEdit(this), 1028);
  for (QLineEdit* e : {t1, t2, t}) {
    // Without a validator any text can be typed here. What isn't a whole number turns into an
    // empty value in fromControls().
    e->setValidator(nullptr);
    e->setMaximumWidth(60);
  }
  auto* song = named(new QLineEdit(this), 1032);
  auto* pos = named(new QLabel(this), 1031);
  auto* count = named(new QLabel(tr("Patterns qty:"), this), 1016);
  auto* kinds = named(new QListWidget(this), 1015);
  auto* patches = named(new QListWidget(this), 1017);
  for (QListWidget* l : {kinds, patches}) {
    l->setSelectionMode(QAbstractItemView::MultiSelection);
    l->setMinimumHeight(90);
  }
  // Pairs an attribute button with its combo box. The button ids are laid out so that id minus
  // 1050 is the attribute index: 1054 gives 4, which comboOfAttribute() maps back to combo 1007. A
  // new row has to keep both numberings in line.
  auto attrRow = [&](int comboId, int buttonId, const QString& text) {
    auto* h = new QHBoxLayout;
    auto* c = named(new RecordsetComboBox(this), comboId);
    c->setMinimumWidth(140);
    auto* b = button(this, buttonId, text);
    b->setMaximumWidth(70);
    // The button id is captured by value because the parameters of attrRow are long gone when the
    // click arrives.
    connect(b, &QPushButton::clicked, this, [this, buttonId] { OnAttribute(buttonId - 1050); });
    h->addWidget(b);
    h->addWidget(c, 1);
    return h;
  };
  auto* form = new QGridLayout;
  form->addWidget(new QLabel(tr("Name:"), this), 0, 0);
  form->addWidget(name, 0, 1, 1, 3);
  form->addWidget(new QLabel(tr("Comment:"), this), 1, 0, Qt::AlignTop);
  form->addWidget(comment, 1, 1, 1, 3);
  auto* tempos = new QHBoxLayout;
  tempos->addWidget(new QLabel(tr("Tempos from"), this));
  tempos->addWidget(t1);
  tempos->addWidget(new QLabel(tr("to"), this));
  tempos->addWidget(t2);
  tempos->addWidget(new QLabel(tr("normal"), this));
  tempos->addWidget(t);
  tempos->addStretch();
  form->addLayout(tempos, 2, 0, 1, 4);
  form->addLayout(attrRow(1009, 1050, tr("Meter")), 3, 0, 1, 2);
  form->addLayout(attrRow(1010, 1051, tr("Feel")), 3, 2, 1, 2);
  form->addLayout(attrRow(1008, 1052, tr("Texture")), 4, 0, 1, 2);
  form->addLayout(attrRow(1007, 1054, tr("Volume")), 4, 2, 1, 2);
  form->addLayout(attrRow(1035, 1055, tr("Collect")), 5, 0, 1, 2);
  // Same id rule as attrRow: 1056 yields attribute 6 for kinds and 1059 yields 9 for patches. The
  // plus and minus buttons are not connected here but at the end of the constructor.
  auto linkBox = [&](QListWidget* list, int attrButton, const QString& text, int plus, int minus) {
    auto* v = new QVBoxLayout;
    auto* h = new QHBoxLayout;
    auto* b = button(this, attrButton, text);
    connect(b, &QPushButton::clicked, this, [this, attrButton] { OnAttribute(attrButton - 1050); });
    auto* p = button(this, plus, QStringLiteral("+"));
    auto* m = button(this, minus, QStringLiteral("-"));
    p->setMaximumWidth(28);
    m->setMaximumWidth(28);
    h->addWidget(b, 1);
    h->addWidget(p);
    h->addWidget(m);
    v->addLayout(h);
    v->addWidget(list);
    return v;
  };
  auto* links = new QHBoxLayout;
  links->addLayout(linkBox(kinds, 1056, tr("Kinds"), 1022, 1023));
  links->addLayout(linkBox(patches, 1059, tr("Patches"), 1024, 1025));
  auto* songRow = new QHBoxLayout;
  songRow->addWidget(new QLabel(tr("Demo song:"), this));
  songRow->addWidget(song, 1);
  auto* openSong = button(this, 1033, tr("Open Song"));
  auto* select = button(this, 1034, tr("Select file..."));
  select->setToolTip(QString::fromUtf8(kSelectFileTip));
  songRow->addWidget(openSong);
  songRow->addWidget(select);
  auto* bottom = new QHBoxLayout;
  auto* prev = button(this, 1029, QStringLiteral("<<"));
  auto* next = button(this, 1030, QStringLiteral(">>"));
  prev->setMaximumWidth(36);
  next->setMaximumWidth(36);
  bottom->addWidget(prev);
  bottom->addWidget(pos);
  bottom->addWidget(next);
  bottom->addSpacing(12);
  bottom->addWidget(count);
  bottom->addStretch();
  auto* ok = button(this, 1, tr("OK"));
  auto* cancel = button(this, 2, tr("Cancel"));
  ok->setDefault(true);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  auto* v = new QVBoxLayout(this);
  v->addLayout(form);
  v->addLayout(links);
  v->addLayout(songRow);
  v->addLayout(bottom);

  connect(ok, &QPushButton::clicked, this, &CStyleProperties::accept);
  connect(cancel, &QPushButton::clicked, this, &CStyleProperties::reject);
  connect(prev, &QPushButton::clicked, this, &CStyleProperties::OnPrevious);
  connect(next, &QPushButton::clicked, this, &CStyleProperties::OnNext);
  connect(openSong, &QPushButton::clicked, this, &CStyleProperties::OnOpenSong);
  // The clicked signal carries no modifier keys, so they are queried from the window system at the
  // moment of the click; OnSelectFile() picks its action by them.
  connect(select, &QPushButton::clicked, this, [this] { OnSelectFile(QGuiApplication::queryKeyboardModifiers()); });
  // The plus and minus buttons were local to linkBox, so they are fetched again by id. These four
  // lines must therefore stay below the linkBox calls, as control() would return null before that.
  connect(static_cast<QPushButton*>(control(1022)), &QPushButton::clicked, this, &CStyleProperties::OnAddKinds);
  connect(static_cast<QPushButton*>(control(1023)), &QPushButton::clicked, this, &CStyleProperties::OnRemoveKinds);
  connect(static_cast<QPushButton*>(control(1024)), &QPushButton::clicked, this, &CStyleProperties::OnAddPatches);
  connect(static_cast<QPushButton*>(control(1025)), &QPushButton::clicked, this, &CStyleProperties::OnRemovePatches);
}

// Defined here, where Row is a complete type, because the unique_ptr to it can't be destroyed with
// a mere forward declaration.
CStyleProperties::~CStyleProperties() = default;

// Looks at direct children and goes no deeper. The picker and the song chooser are children of
// this dialog and reuse ids such as 1023 and 1035 for their own widgets; a recursive search could
// return one of those. Gives null for an unknown id, and callers use the result unchecked, so each
// id they pass must exist.
QWidget* CStyleProperties::control(int id) const {
  // 1023 names both the picker's list and the "-" kinds button; here it is the button.
  for (QWidget* w : findChildren<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly)) return w;
  return nullptr;
}

RecordsetComboBox* CStyleProperties::combo(int id) const { return qobject_cast<RecordsetComboBox*>(control(id)); }
QString CStyleProperties::positionText() const { return position_; }
QString CStyleProperties::countText() const { return count_; }

// Makes a copy and points the dialog at it. Has to be called before the first exec(), since
// Initialize() loads whichever style styleId_ names at that time. On failure styleId_ keeps its
// old value.
bool CStyleProperties::EditDuplicateOf(std::int32_t id) {
  const std::int32_t copy = DuplicateStyle(id);
  if (copy <= 0) return false;
  styleId_ = copy;
  return true;
}

// The contents are loaded once per dialog object; running it again shows what the controls already
// hold.
int CStyleProperties::exec() {
  if (!initialized_) Initialize();
  return QDialog::exec();
}

void CStyleProperties::Initialize() {
  initialized_ = true;
  // Override cursors form a stack, so this needs the restore call at the end of the method.
  // Database errors in between are caught and don't skip it.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct ComboSpec {
    int id;
    const char *table, *key, *name;
    bool any;
  };
  // The last column says whether the combo offers an "<any>" entry: meter, feel and texture do,
  // volume and collection don't.
  const ComboSpec specs[] = {{1009, "[Meters]", "MeterID", "Meter", true},
                             {1010, "[Feels]", "FeelID", "Feel", true},
                             {1008, "[Textures]", "TextureID", "Texture", true},
                             {1007, "[Volumes]", "VolumeID", "Volume", false},
                             {1035, "[Collections]", "CollectionID", "Collection", false}};
  try {
    for (const auto& s : specs) {
      auto* rs = new db::Recordset(stylesDb(), s.table);
      combo(s.id)->Setup(rs, s.key, s.name, s.any ? std::optional<QString>(QStringLiteral("<any>")) : std::nullopt,
                         false, true);
    }
  } catch (const db::Error& e) { ReportDaoException(e); }
  // A separate try block, so that a combo box that fails to fill doesn't keep the style itself
  // from loading.
  try {
    loadRow();
    if (!row_->found) {
      // No record has this id, so the dialog switches to a new style under a freshly allocated
      // one. Nothing is inserted yet; the first saveRow() does that, guided by newStyle_ and
      // rowSaved_.
      styleId_ = IdAllocator("[Styles]", false);
      *row_ = Row{};
      row_->name = "";
      newStyle_ = true;
    }
  } catch (const db::Error& e) { ReportDaoException(e); }
  // Runs after a failed load as well and then shows whatever the working copy holds.
  toControls();
  refresh();
  QApplication::restoreOverrideCursor();
}

// Starts from an empty Row, so a missing record leaves found at false and no values of the
// previous style behind. The id -1 stands for "no style" and skips the query.
void CStyleProperties::loadRow() {
  *row_ = Row{};
  if (styleId_ == -1) return;
  CSimpleStyleRS rs(stylesDb());
  rs.SetFilter("Styles.StyleID=?", {num(styleId_)});
  rs.Open();
  if (rs.IsEOF()) return;
  // The recordset lists its null columns by name next to plain integers. If "Tempo2" is in that
  // list, tempo2 becomes empty whatever number rs.tempo2 holds, and the field shows blank instead
  // of a stray value.
  auto opt = [&](const char* column, std::int32_t v) -> std::optional<std::int32_t> {
    for (const auto& c : rs.nullColumns)
      if (c == column) return std::nullopt;
    return v;
  };
  Row& r = *row_;
  r.found = true;
  r.name = rs.name;
  r.comment = rs.comment;
  r.songName = rs.songName;
  r.tempo1 = opt("Tempo1", rs.tempo1);
  r.tempo2 = opt("Tempo2", rs.tempo2);
  r.tempo = opt("Tempo", rs.tempo);
  r.meter = opt("MeterID", rs.meterId);
  r.feel = opt("FeelID", rs.feelId);
  r.texture = opt("TextureID", rs.textureId);
  r.volume = opt("VolumeID", rs.volumeId);
  r.collection = opt("CollectionID", rs.collectionId);
  r.song = opt("SongID", rs.songId);
  rs.Close();
}

// The inverse of fromControls(), except for the song, whose name is for display. The song field
// and its open button are enabled when a song id is present, even if its name is empty.
void CStyleProperties::toControls() {
  const Row& r = *row_;
  auto text = [](const std::optional<std::int32_t>& v) { return v ? QString::number(*v) : QString(); };
  static_cast<QLineEdit*>(control(1013))->setText(QString::fromStdString(r.name));
  static_cast<QPlainTextEdit*>(control(1014))->setPlainText(QString::fromStdString(r.comment));
  static_cast<QLineEdit*>(control(1011))->setText(text(r.tempo1));
  static_cast<QLineEdit*>(control(1012))->setText(text(r.tempo2));
  static_cast<QLineEdit*>(control(1028))->setText(text(r.tempo));
  try {
    // The combos exchange the record id as text, not the visible name: meter 3 is set as "3", and
    // an empty string stands for no value. fromControls() reads the same form back.
    combo(1009)->setWindowText(text(r.meter));
    combo(1010)->setWindowText(text(r.feel));
    combo(1008)->setWindowText(text(r.texture));
    combo(1007)->setWindowText(text(r.volume));
    combo(1035)->setWindowText(text(r.collection));
  } catch (const db::Error& e) { ReportDaoException(e); }
  auto* song = static_cast<QLineEdit*>(control(1032));
  song->setText(QString::fromStdString(r.songName));
  song->setEnabled(r.song.has_value());
  control(1033)->setEnabled(r.song.has_value());
}

// Copies the edits into the working copy and leaves the song, the song name and found as they are.
void CStyleProperties::fromControls() {
  Row& r = *row_;
  // Accepts whole numbers with blanks around them: " 120 " gives 120, while "120.5", an empty
  // field or a number too large for int gives no value. Such input is stored as empty without a
  // message.
  auto number = [](const QString& t) -> std::optional<std::int32_t> {
    bool ok = false;
    const int v = t.trimmed().toInt(&ok);
    return ok ? std::optional<std::int32_t>(v) : std::nullopt;
  };
  r.name = static_cast<QLineEdit*>(control(1013))->text().toStdString();
  r.comment = static_cast<QPlainTextEdit*>(control(1014))->toPlainText().toStdString();
  r.tempo1 = number(static_cast<QLineEdit*>(control(1011))->text());
  r.tempo2 = number(static_cast<QLineEdit*>(control(1012))->text());
  r.tempo = number(static_cast<QLineEdit*>(control(1028))->text());
  r.meter = number(combo(1009)->windowText());
  r.feel = number(combo(1010)->windowText());
  r.texture = number(combo(1008)->windowText());
  r.volume = number(combo(1007)->windowText());
  r.collection = number(combo(1035)->windowText());
}

// Writes the working copy as it stands, so fromControls() has to run first. Returns false once the
// error has been reported; callers then stop, which keeps the edits on screen.
bool CStyleProperties::saveRow() {
  const Row& r = *row_;
  try {
    db::Database& db = stylesDb();
    // One value list serves both statements, so its order must match the placeholders of each. The
    // style id comes last, where it is the final INSERT column in one and the WHERE operand in the
    // other. Note that Tempo stands between Tempo1 and Tempo2.
    std::vector<db::Value> v{db::Value(r.name), optNum(r.volume), optNum(r.collection), optNum(r.texture),
                             optNum(r.meter),   optNum(r.feel),   optNum(r.tempo1),     optNum(r.tempo),
                             optNum(r.tempo2),  optNum(r.song),   db::Value(r.comment), num(styleId_)};
    if (newStyle_ && !rowSaved_)
      db.execute(
          {"INSERT INTO Styles(Name, VolumeID, CollectionID, TextureID, MeterID, FeelID, Tempo1, Tempo, Tempo2, "
           "SongID, Comment, StyleID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           std::move(v)});
    else
      db.execute(
          {"UPDATE Styles SET Name=?, VolumeID=?, CollectionID=?, TextureID=?, MeterID=?, FeelID=?, Tempo1=?, "
           "Tempo=?, Tempo2=?, SongID=?, Comment=? WHERE StyleID=?",
           std::move(v)});
    // From here on a new style has a record: the next save has to update it, and reject() has to
    // delete it.
    rowSaved_ = true;
    return true;
  } catch (const db::Error& e) {
    ReportDaoException(e);
    return false;
  }
}

// Rebuilds one link list for the current style. The item data carries the id of the kind or patch,
// which removeLinks() needs for its DELETE.
void CStyleProperties::fillLinks(QListWidget* list, const char* sql, const char* idColumn, const char* nameColumn) {
  list->clear();
  LookupRecordset rs(sql, idColumn, nameColumn, stylesDb());
  rs.SetFilter("StyleID=?", {num(styleId_)});
  rs.Open();
  for (; !rs.IsEOF(); rs.MoveNext()) {
    auto* it = new QListWidgetItem(QString::fromStdString(rs.text), list);
    it->setData(Qt::UserRole, rs.key);
  }
  rs.Close();
}

// Updates the link lists, the position and the pattern count. It leaves the working copy and the
// edit fields alone, so calling it doesn't discard unsaved edits.
void CStyleProperties::refresh() {
  try {
    if (styleId_ != -1) {
      // Because of the LEFT JOIN, a link whose patch record is gone still produces a row, so it
      // stays visible in the list and can be removed.
      fillLinks(static_cast<QListWidget*>(control(1017)),
                "SELECT StylePatch.PatchID, Patches.Patch FROM StylePatch LEFT JOIN Patches ON "
                "Patches.PatchID=StylePatch.PatchID",
                "PatchID", "Patch");
      fillLinks(static_cast<QListWidget*>(control(1015)),
                "SELECT StyleKind.KindID, Kinds.Kind FROM StyleKind LEFT JOIN Kinds ON Kinds.KindID=StyleKind.KindID",
                "KindID", "Kind");
    }
    if (!nav_) {
      position_ = tr("new style");
    } else {
      nav_->Open();
      int index = 0, count = 0;
      for (; !nav_->IsEOF(); nav_->MoveNext()) {
        ++count;
        // A style can occur in several navigation rows; its first one gives the position, while
        // count covers them all. With ids 7, 9, 9, 12 and style 9 the text is "#2 of 4"; a style
        // that isn't listed shows "#0 of 4".
        if (nav_->styleId == styleId_ && index == 0) index = count;
      }
      nav_->Close();
      position_ = QStringLiteral("#%1 of %2").arg(index).arg(count);
    }
    ColumnRecordset<std::int32_t> rs({"SELECT Count(PatternID) AS CPID FROM Patterns WHERE StyleID=?", {num(styleId_)}},
                                     {"CPID"}, stylesDb());
    rs.Open();
    if (!rs.IsEOF()) count_ = QStringLiteral("Patterns qty: %1").arg(rs.Field<0>());
    rs.Close();
  } catch (const db::Error& e) { ReportDaoException(e); }
  static_cast<QLabel*>(control(1031))->setText(position_);
  static_cast<QLabel*>(control(1016))->setText(count_);
}

// Saves the current style before leaving it, and stays put if that fails. The target is then
// looked up in a list of distinct ids in navigation order; with repeated rows, stepping by row
// would get stuck on the same style.
void CStyleProperties::step(bool next) {
  if (!nav_) return;
  fromControls();
  if (!saveRow()) return;
  try {
    std::vector<std::int32_t> ids;
    nav_->Open();
    for (; !nav_->IsEOF(); nav_->MoveNext())
      if (std::find(ids.begin(), ids.end(), nav_->styleId) == ids.end()) ids.push_back(nav_->styleId);
    nav_->Close();
    if (ids.empty()) return;
    auto at = std::find(ids.begin(), ids.end(), styleId_);
    // A style outside the list counts as position 0. With ids 4, 7, 9, going forward from 7 leads
    // to 9 and stays there on the next click; from an unlisted style, forward leads to 7 and back
    // to 4.
    std::ptrdiff_t i = at == ids.end() ? 0 : at - ids.begin();
    i = next ? std::min<std::ptrdiff_t>(i + 1, static_cast<std::ptrdiff_t>(ids.size()) - 1)
             : std::max<std::ptrdiff_t>(i - 1, 0);
    // newStyle_ and rowSaved_ describe the style on display, so they are reset when it changes. At
    // either end of the list the style stays the same, and a new one must keep its flags, or the
    // next save would not know that its row already exists.
    if (ids[static_cast<std::size_t>(i)] != styleId_) {
      styleId_ = ids[static_cast<std::size_t>(i)];
      newStyle_ = false;
      rowSaved_ = false;
    }
    loadRow();
  } catch (const db::Error& e) {
    ReportDaoException(e);
    return;
  }
  toControls();
  refresh();
}

void CStyleProperties::OnPrevious() { step(false); }
void CStyleProperties::OnNext() { step(true); }

void CStyleProperties::OnOpenSong() {
  if (row_->song) OpenDemoSong(*row_->song);
}

// Sets the demo song in one of three ways: Alt clears it after a question, Shift picks an existing
// song, and a plain click takes a file. Alt is tested first, so Alt and Shift together clear. All
// successful paths meet at the saveRow() below, which stores the other pending edits too; that is
// why fromControls() comes first.
void CStyleProperties::OnSelectFile(Qt::KeyboardModifiers modifiers) {
  fromControls();
  Row& r = *row_;
  if (modifiers & Qt::AltModifier) {
    if (ui::question("Style Properties", "Are you sure you want to clear the style demo song?") != ui::Answer::Yes)
      return;
    r.song.reset();
  } else if (modifiers & Qt::ShiftModifier) {
    const std::int32_t id = runSongChooser();
    // A negative id means that the chooser was cancelled or closed without a selection.
    if (id < 0) return;
    r.song = id;
  } else {
    const QString file = chooseSongFile();
    if (file.isEmpty()) return;
    // A file that can't be opened for reading ends the action without a message and without any
    // change.
    if (!std::ifstream(file.toStdString(), std::ios::binary).good()) return;
    std::filesystem::path module = GetDemoSongHost().moduleFolder;
    // The folder set in the song host takes precedence; the settings store is asked when that one
    // is empty.
    if (module.empty())
      if (SettingsStore* s = SettingsStore::Instance()) module = s->GetModuleFolder();
    const ChosenSong chosen = SongFromChosenFile(file.toStdString(), module);
    // Tested before the database is touched, so a refused name leaves the Songs table and the
    // linked song as they were.
    if (!IsSafeSongName(chosen.name)) {
      ui::warning("Style Properties", "The name of \"" + file.toStdString() + "\" cannot be used for a demo song.");
      return;
    }
    try {
      db::Database& db = stylesDb();
      // The style may still refer to a song whose record is gone, so having an id isn't enough;
      // the lookup decides between UPDATE and INSERT.
      bool exists = false;
      if (r.song) {
        ColumnRecordset<std::int32_t> rs({"SELECT SongID FROM Songs WHERE SongID=?", {num(*r.song)}}, {"SongID"}, db);
        rs.Open();
        exists = !rs.IsEOF();
      }
      if (exists) {
        // Reuses the song record under its old id, so any other style linked to that song gets the
        // new file as well. SongData is emptied in the same statement, so data of the earlier file
        // doesn't remain beside the new name and path.
        db.execute({"UPDATE Songs SET SongData=NULL, SongName=?, SongPath=? WHERE SongID=?",
                    {db::Value(chosen.name), db::Value(chosen.path), num(*r.song)}});
      } else {
        const std::int32_t id = IdAllocator("[Songs]", false);
        db.execute({"INSERT INTO Songs(SongID, SongName, SongPath, SongData) VALUES (?, ?, ?, NULL)",
                    {num(id), db::Value(chosen.name), db::Value(chosen.path)}});
        // Assigned after the insert has succeeded, so the style never points to a song id that
        // wasn't written.
        r.song = id;
      }
    } catch (const db::Error& e) {
      ReportDaoException(e);
      return;
    }
  }
  if (!saveRow()) return;
  try {
    const bool wasNew = newStyle_;
    // Reading the style back brings in the name of the song that is now linked; up to here the
    // working copy has its id but still the old name.
    loadRow();
    newStyle_ = wasNew;
  } catch (const db::Error& e) { ReportDaoException(e); }
  toControls();
  refresh();
}

// Both recordsets are locals declared before the picker, which keeps their addresses; they have to
// outlive it. The lists are refreshed if the picker has written its links.
void CStyleProperties::addLinks(bool kinds) {
  if (styleId_ == -1) return;
  try {
    CStyleNKindsRecordSet choices(kinds ? "[StyleNotMyKinds]" : "[StyleNotMyPatches]", kinds ? "Kind" : "Patch",
                                  kinds ? "KindID" : "PatchID", styleId_, stylesDb());
    TwoLongRecordset link(kinds ? "SELECT StyleKind.* FROM StyleKind" : "SELECT StylePatch.* FROM StylePatch",
                          {"StyleID", kinds ? "KindID" : "PatchID"}, stylesDb());
    StyleAttributePicker picker(&choices, &link, styleId_, this);
    if (runPicker(picker)) refresh();
  } catch (const db::Error& e) { ReportDaoException(e); }
}

// Deletes the selected links one by one. An error stops the loop, but the refresh follows in
// either case and shows which links are left. It must come after the loop, because it clears the
// list that is being walked.
void CStyleProperties::removeLinks(bool kinds) {
  if (styleId_ == -1) return;
  auto* list = static_cast<QListWidget*>(control(kinds ? 1015 : 1017));
  try {
    for (const QListWidgetItem* it : list->selectedItems())
      stylesDb().execute({kinds ? "DELETE FROM StyleKind WHERE StyleID=? AND KindID=?"
                                : "DELETE FROM StylePatch WHERE StyleID=? AND PatchID=?",
                          {num(styleId_), num(it->data(Qt::UserRole).toInt())}});
  } catch (const db::Error& e) { ReportDaoException(e); }
  refresh();
}

void CStyleProperties::OnAddKinds() { addLinks(true); }
void CStyleProperties::OnRemoveKinds() { removeLinks(true); }
void CStyleProperties::OnAddPatches() { addLinks(false); }
void CStyleProperties::OnRemovePatches() { removeLinks(false); }

// Opens the value list of an attribute and applies the chosen id. For an attribute with a combo
// box the choice goes into the working copy and the combo and waits for the next save. For kinds
// and patches a link row is written at once.
void CStyleProperties::OnAttribute(int attribute) {
  const std::int32_t id = runAttributeList(attribute);
  if (id <= 0) return;
  try {
    if (const int c = comboOfAttribute(attribute)) {
      fromControls();
      Row& r = *row_;
      // Indexed by attribute, so the order matters: 4 selects the volume. Slot 3 is a filler that
      // isn't dereferenced, since comboOfAttribute() returns 0 for it.
      std::optional<std::int32_t>* field[] = {&r.meter, &r.feel, &r.texture, nullptr, &r.volume, &r.collection};
      *field[attribute] = id;
      // Refills before selecting, so that the id is looked up in the current contents of the
      // table.
      combo(c)->Fill();
      combo(c)->setWindowText(QString::number(id));
      return;
    }
    const bool kinds = attribute == 6;
    if (!kinds && attribute != 9) return;
    const char* table = kinds ? "StyleKind" : "StylePatch";
    const char* column = kinds ? "KindID" : "PatchID";
    ColumnRecordset<std::int32_t> rs(
        {std::string("SELECT StyleID FROM ") + table + " WHERE StyleID=? AND " + column + "=?",
         {num(styleId_), num(id)}},
        {"StyleID"}, stylesDb());
    rs.Open();
    // Inserts when the style doesn't have this link yet, so picking the same kind or patch twice
    // creates no second row.
    if (rs.IsEOF())
      stylesDb().execute(
          {std::string("INSERT INTO ") + table + "(StyleID, " + column + ") VALUES (?, ?)", {num(styleId_), num(id)}});
    rs.Close();
  } catch (const db::Error& e) { ReportDaoException(e); }
  refresh();
}

// changed_ is set after a successful save, so it tells the caller that the record was really
// written.
void CStyleProperties::accept() {
  fromControls();
  if (!saveRow()) return;  // reported; the edits stay in the dialog
  changed_ = true;
  QDialog::accept();
}

// A new style may have been saved before the user cancels, for instance by OnSelectFile(); that
// record is removed here. For a style that existed before, intermediate saves stay in the
// database.
void CStyleProperties::reject() {
  if (newStyle_ && rowSaved_) {
    try {
      stylesDb().execute({"DELETE FROM Styles WHERE StyleID=?", {num(styleId_)}});
    } catch (const db::Error& e) { ReportDaoException(e); }
  }
  QDialog::reject();
}

QString CStyleProperties::chooseSongFile() {
  return QFileDialog::getOpenFileName(this, tr("Select file"), {}, tr("Demo Song (*.*);;All Files (*.*)"));
}

// The join starts from Songs, so a song without a style is listed too, with no style name, and a
// song shared by two styles appears twice. Cancelling gives -1.
std::int32_t CStyleProperties::runSongChooser() {
  StyleSongChooser c(
      "SELECT Styles.Name, Songs.SongID, Songs.SongName FROM Songs LEFT JOIN Styles ON "
      "Styles.SongID=Songs.SongID ORDER BY Songs.SongName",
      "SongID", "SongName", "Name", this);
  return c.exec() == QDialog::Accepted ? c.chosenSong() : -1;
}

// Both tests are needed: the picker closes as accepted before it writes, so changed() is what
// confirms the links.
bool CStyleProperties::runPicker(StyleAttributePicker& picker) {
  return picker.exec() == QDialog::Accepted && picker.changed();
}

// The answer is read from result() after the dialog closes, not from the return value of exec().
// OnAttribute() takes zero or less as no choice.
std::int32_t CStyleProperties::runAttributeList(int attribute) {
  AttributeListDlg d(attribute, this);
  d.exec();
  return d.result();
}

// ---- DemoSongButton

DemoSongButton::DemoSongButton(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, [this] {
    if (current_ != 0) OpenDemoSong(current_);
  });
}

// Resets the current id to -1, so that the next SetCurrentSong() isn't mistaken for a repeat, not
// even for id 0. The recordset pointer is kept and has to stay valid while the button uses it.
void DemoSongButton::SetRecordset(LookupRecordset* rs) {
  rs_ = rs;
  current_ = -1;
}

// The comparison looks at the id alone: a different name passed with an unchanged id is ignored.
void DemoSongButton::SetCurrentSong(std::int32_t songId, const QString& name) {
  if (songId == current_) return;
  current_ = songId;
  setText(name);
}

// Qt reads a single ampersand in a menu text as a shortcut mark. "Rock & Roll" becomes "Rock &&
// Roll" and is displayed with one ampersand again.
QString DemoSongButton::MenuText(const QString& name) {
  QString t = name;
  return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Returns a menu that the caller has to delete, or null when there is no recordset or nothing to
// list. After a database error the songs read so far are still offered. The current song becomes
// the default action, which Qt highlights.
QMenu* DemoSongButton::BuildMenu(QWidget* parent) {
  if (!rs_) return nullptr;
  auto* menu = new QMenu(parent);
  try {
    rs_->Open();
    for (; !rs_->IsEOF(); rs_->MoveNext()) {
      QAction* a = menu->addAction(MenuText(QString::fromStdString(rs_->text)));
      a->setData(rs_->key);
      if (rs_->key == current_) menu->setDefaultAction(a);
    }
    rs_->Close();
  } catch (const db::Error& e) { ReportDaoException(e); }
  if (menu->actions().isEmpty()) {
    delete menu;
    return nullptr;
  }
  return menu;
}

void DemoSongButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  // QRect::right() is left plus width minus 1, hence 17 for a strip 18 pixels wide: a button 100
  // wide has its arrow part at 82 to 99 and its main part at 0 to 81.
  const QRect arrow(r.right() - 17, r.top(), 18, r.height());
  const QRect main(r.left(), r.top(), r.width() - 18, r.height());
  // The two parts sink separately: the main part while the button is held down, the arrow part
  // while the menu is open.
  const bool pushed = isDown() && !menuOpen_;
  auto frame = [&](const QRect& rr, bool down) {
    QStyleOptionButton o;
    o.initFrom(this);
    o.rect = rr;
    o.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &o, &p, this);
  };
  frame(main, pushed);
  frame(arrow, menuOpen_);
  const int shift = menuOpen_ ? 1 : 0;
  // Centres a triangle 4 pixels high: at a height of 24 its top edge lies at 10 and its tip at 14.
  // An open menu moves it by one pixel to the right and down to match the sunken frame.
  const int y = r.top() + (r.height() - 4) / 2 + shift;
  const int x = arrow.left() + shift;
  const QPoint tri[3] = {{x + 4, y}, {x + 12, y}, {x + 8, y + 4}};
  p.setPen(Qt::NoPen);
  p.setBrush(palette().color(QPalette::ButtonText));
  p.drawPolygon(tri, 3);
  p.setPen(palette().color(QPalette::ButtonText));
  QRect text = r.adjusted(2, 2, -2, -2);
  if (pushed) text.translate(1, 1);
  p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
             fontMetrics().elidedText(this->text(), Qt::ElideRight, text.width()));
}

// A press on the right-hand strip opens the song menu and is not passed on, so no click follows
// from it. At a width of 100 the strip starts at x = 83. If there is no menu to show, the press
// falls through and acts like one on the main part.
void DemoSongButton::mousePressEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (rs_ && rect().contains(pt) && pt.x() >= rect().right() - 16) {
    if (QMenu* menu = BuildMenu(this)) {
      menuOpen_ = true;
      // Schedules a repaint, which the event loop of the open menu carries out, so the arrow part
      // appears pressed meanwhile.
      update();
      QAction* a = execMenu(*menu, mapToGlobal(QPoint(rect().right() - 18, rect().bottom())));
      // The action belongs to the menu, so its data has to be read before the menu is deleted.
      if (a) OpenDemoSong(a->data().toInt());
      menuOpen_ = false;
      delete menu;
      update();
      return;
    }
  }
  QPushButton::mousePressEvent(e);
}

QAction* DemoSongButton::execMenu(QMenu& menu, const QPoint& globalPos) { return menu.exec(globalPos); }

}  // namespace zk::accomp
