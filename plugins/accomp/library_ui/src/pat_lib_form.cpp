/*
 * Runs the rhythm library page, where filters narrow a tree of styles, the chosen style selects a
 * list of patterns, and the chosen pattern is shown, auditioned and handed to the host. A change
 * flows one way: RebuildStyleTree puts the filters into the query and refills the tree,
 * OnStyleChanged turns the tree path into SQL, a timer fills the pattern combo in portions, and
 * OnPatternChanged loads the row. The member pattern_ holds both query and pattern, and is
 * published to the host after each stage. Nothing is wired up until OnInitialUpdate has found the
 * controls.
 */
#include "zk/accomp/library_ui/pat_lib_form.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "zk/accomp/core/texts.h"
#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/accomp/library_ui/style_properties.h"
#include "zk/accomp/library_ui/style_tree.h"
#include "zk/accomp/ui/controls.h"
#include "zk/accomp/ui/library_form_flag.h"
#include "zk/shared/tree_combo.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

namespace {

constexpr const char* kMoreStylesInfo =
    "Further style sets are installed as a styles database; the registry value StylesDB of the plug-in names its file.";
constexpr const char* kNoDemoSong = "<no demo song>";
// Attributes that may not be a tree level of this page: tempo group, collection, bank, tempo.
constexpr std::uint32_t kNotGroupable = 0x1A8;

// Describes the page's controls as position and size under their ids. Entries of class Custom need
// a case in CreateControl, and the ids are what OnInitialUpdate uses to find the widgets again.
ui::DialogTemplate makeTemplate() {
  using ui::ControlClass;
  using ui::kNoId;
  ui::DialogTemplate t{kPageRhythmLibrary, 398, 104, {}};
  auto add = [&](int id, ControlClass c, int x, int y, int w, int h, std::string text = {}, std::uint32_t style = 0) {
    t.controls.push_back({id, c, x, y, w, h, std::move(text), style, {}});
  };
  constexpr std::uint32_t tab = ui::kStyleTabStop;
  add(kNoId, ControlClass::GroupBox, 4, 2, 160, 60, "Style Filter");
  add(kNoId, ControlClass::Static, 10, 16, 26, 8, "Meter:");
  add(CPatLibForm::kMeterCombo, ControlClass::ComboBox, 38, 14, 44, 80, {}, tab);
  add(kNoId, ControlClass::Static, 88, 16, 26, 8, "Tempo:");
  add(CPatLibForm::kTempoCombo, ControlClass::ComboBox, 116, 14, 44, 80, {}, tab);
  add(kNoId, ControlClass::Static, 10, 31, 26, 8, "Feel:");
  add(CPatLibForm::kFeelCombo, ControlClass::ComboBox, 38, 29, 44, 80, {}, tab);
  add(kNoId, ControlClass::Static, 88, 31, 28, 8, "Texture:");
  add(CPatLibForm::kTextureCombo, ControlClass::ComboBox, 116, 29, 44, 80, {}, tab);
  add(kNoId, ControlClass::Static, 10, 46, 26, 8, "Name:");
  add(CPatLibForm::kNameFilter, ControlClass::Edit, 38, 44, 94, 12, {}, tab);
  add(CPatLibForm::kFilterSwitch, ControlClass::Button, 136, 44, 24, 12, "ON", tab);
  add(kNoId, ControlClass::Static, 170, 6, 26, 8, "Styles:");
  add(CPatLibForm::kStyleTree, ControlClass::Custom, 198, 4, 182, 12, {}, tab);
  add(CPatLibForm::kGroupBy, ControlClass::Button, 382, 4, 12, 12, "9", ui::kStyleGlyph);
  add(kNoId, ControlClass::Static, 170, 20, 174, 8, "Rhythm pattern (drag from here to Rhythm track):");
  // Sample text; UpdateCounter replaces or clears it when the page is initialised.
  add(CPatLibForm::kCounter, ControlClass::Static, 346, 20, 50, 8, "1024 of 1999", ui::kStyleRight);
  add(CPatLibForm::kPatternCombo, ControlClass::Custom, 170, 30, 198, 12, {}, tab);
  add(CPatLibForm::kPrevious, ControlClass::Button, 370, 30, 12, 12, "5", ui::kStyleGlyph);
  add(CPatLibForm::kNext, ControlClass::Button, 384, 30, 12, 12, "6", ui::kStyleGlyph);
  add(CPatLibForm::kStrip, ControlClass::Custom, 170, 44, 226, 18, {}, tab);
  add(CPatLibForm::kMemoLabel, ControlClass::Static, 4, 66, 240, 8, "Info:");
  add(CPatLibForm::kMemo, ControlClass::Custom, 4, 76, 248, 26);
  add(kNoId, ControlClass::Static, 258, 66, 60, 8, "Demo song:");
  add(CPatLibForm::kDemoSong, ControlClass::Custom, 258, 76, 138, 14, kNoDemoSong, tab);
  return t;
}

const ui::DialogTemplate& pageTemplate() {
  // Built at first use and kept until the program ends, so the reference given to the base class
  // stays valid for every page.
  static const ui::DialogTemplate t = makeTemplate();
  return t;
}

void selectComboItemByData(QComboBox* combo, std::int32_t value) {
  // A stored value may no longer be in the lookup table. Row 0 is the "any" entry that
  // fillAttributeCombo adds first, so the filter then falls back to no restriction.
  const int i = combo->findData(value);
  combo->setCurrentIndex(i >= 0 ? i : 0);
}

bool isAttribute(std::int32_t a) { return a >= 0 && a < kAttributeCount; }

}  // namespace

// Lists the tree's levels: filters that are set come first with their value, then up to two
// grouping attributes open to any value. Here n counts these levels. Example: a meter filter and
// grouping by attribute 2 give attributes 0, 2 with f = 1, n = 2 and depth = max(1, 1) = 1. With a
// second grouping, n = 3 and depth = 2.
StyleGrouping CompactStyleGrouping(const std::array<std::int32_t, 4>& filters, std::int32_t first,
                                   std::int32_t second) {
  StyleGrouping g;
  auto add = [&](std::int32_t a, std::int32_t c) {
    g.attributes.push_back(a);
    g.choices.push_back(c);
  };
  // Meter, feel, texture, tempo group.
  constexpr std::int32_t filterAttributes[4] = {0, 1, 2, 3};
  for (int i = 0; i < 4; ++i)
    if (filters[std::size_t(i)] != AnyValue) add(filterAttributes[i], filters[std::size_t(i)]);
  // The number of filter levels has to be taken before the grouping attributes are appended.
  const auto f = static_cast<std::int32_t>(g.attributes.size());
  if (first >= 0) add(first, AnyValue);
  if (second >= 0) add(second, AnyValue);
  g.n = static_cast<std::int32_t>(g.attributes.size());
  // Depth never drops below the filter levels. With no filter and no grouping, max(0, -1) keeps it
  // at 0.
  g.depth = std::max(f, g.n - 1);
  // These four come after n is fixed, so they lie beyond the counted levels and may repeat
  // attributes already listed. The caller passes the full array size separately.
  for (std::int32_t a : {0, 2, 1, 4}) add(a, AnyValue);
  return g;
}

QString MemoLabelText(const std::string& styleName) {
  // A label with a buddy takes a single & as a shortcut marker. "Rock & Pop" becomes "Memo: Rock
  // && Pop" and is displayed with one ampersand.
  return QStringLiteral("Memo: ") + QString::fromStdString(styleName).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// ---- the page

bool CPatLibForm::Exists() { return ui::LibraryFormExists(); }

// Creates the recordsets and timers but starts neither timer. Without an open styles database all
// three recordsets stay null together, which is why a test of patterns_ also covers demoSongs_ in
// OnStyleChanged.
CPatLibForm::CPatLibForm(int dialogId, PatLibHost& host, QWidget* parent)
    : SvlParametersView(pageTemplate(), host, parent), host_(host) {
  (void)dialogId;  // the page has one template
  if (db::Database* db = StylesDatabase()) {
    styles_ = std::make_unique<CStylesRecordSet>(*db);
    patterns_ = std::make_unique<CPatternsRecordSet>(*db);
    demoSongs_ = std::make_unique<LookupRecordset>(std::string(), "SongID", "SongName", *db);
  }
  fillTimer_ = new QTimer(this);
  fillTimer_->setInterval(kFillInterval);
  connect(fillTimer_, &QTimer::timeout, this, [this] { OnFillTimer(); });
  stripTimer_ = new QTimer(this);
  stripTimer_->setInterval(kStripInterval);
  // Paired with the decrement in the destructor.
  ++ui::LibraryFormCount();
}

CPatLibForm::~CPatLibForm() {
  // Timers stop first, then the host drops its pointer to this page and goes back to auditioning
  // the song, so it does not call into a destroyed page.
  fillTimer_->stop();
  stripTimer_->stop();
  host_.SetLibraryForm(nullptr);
  host_.SetAuditionSource(kAuditionSong);
  --ui::LibraryFormCount();
}

// Makes the widgets that need a special class and leaves the rest to the base class. The types
// created here must agree with the casts in OnInitialUpdate, where a failed cast ends the setup
// early.
QWidget* CPatLibForm::CreateControl(const ui::ControlTemplate& c, QWidget* parent) {
  switch (c.id) {
    case kStyleTree: {
      auto combo = MakeStyleTreeCombo(parent);
      combo->SetDroppedWidth(280);
      combo->SetDroppedHeight(300);
      return combo.release();
    }
    case kPatternCombo: return new MultiColumnComboBox(MultiColumnComboBox::Style::DropDownList, parent);
    case kStrip: return new PatternStripWnd(parent);
    case kDemoSong: {
      auto* b = new DemoSongButton(parent);
      b->setText(QString::fromStdString(c.text));
      return b;
    }
    case kNameFilter: return new CSpaceEdit(parent);
    case kFilterSwitch: {
      auto* b = new QPushButton(QString::fromStdString(c.text), parent);
      b->setCheckable(true);
      return b;
    }
    case kMemo: {
      auto* e = new QPlainTextEdit(parent);
      e->setReadOnly(true);
      return e;
    }
    default: return SvlParametersView::CreateControl(c, parent);
  }
}

// The order is meter, feel, tempo group, texture. It differs from the attribute numbers, where
// texture is 2 and tempo group 3, so code that pairs the two has to swap the last two.
QComboBox* CPatLibForm::FilterCombo(int controlId) const {
  switch (controlId) {
    case kMeterCombo: return filters_[0];
    case kFeelCombo: return filters_[1];
    case kTempoCombo: return filters_[2];
    case kTextureCombo: return filters_[3];
    default: return nullptr;
  }
}

void CPatLibForm::OnInitialUpdate() {
  // A second call would connect every signal twice.
  if (initialised_) return;
  initialised_ = true;
  host_.SetAuditionSource(kAuditionLibrary);
  host_.SetLibraryForm(this);
  // Starts from the host's current pattern, so the page reopens with the query and pattern id used
  // last.
  pattern_ = host_.LibraryPattern();
  // The recordset gets the address of the query inside pattern_, not a separate query object, so
  // later changes are made to that same object.
  if (styles_) styles_->SetQuery(&pattern_.query);

  demoSong_ = qobject_cast<DemoSongButton*>(Control(kDemoSong));
  memo_ = qobject_cast<QPlainTextEdit*>(Control(kMemo));
  memoLabel_ = qobject_cast<QLabel*>(Control(kMemoLabel));
  next_ = qobject_cast<ui::QXButton*>(Control(kNext));
  previous_ = qobject_cast<ui::QXButton*>(Control(kPrevious));
  groupBy_ = qobject_cast<ui::QXButton*>(Control(kGroupBy));
  filterSwitch_ = qobject_cast<QPushButton*>(Control(kFilterSwitch));
  strip_ = qobject_cast<PatternStripWnd*>(Control(kStrip));
  styleCombo_ = qobject_cast<shared::CTreeCombo*>(Control(kStyleTree));
  patternCombo_ = qobject_cast<MultiColumnComboBox*>(Control(kPatternCombo));
  filters_ = {qobject_cast<QComboBox*>(Control(kMeterCombo)), qobject_cast<QComboBox*>(Control(kFeelCombo)),
              qobject_cast<QComboBox*>(Control(kTempoCombo)), qobject_cast<QComboBox*>(Control(kTextureCombo))};
  nameFilter_ = qobject_cast<CSpaceEdit*>(Control(kNameFilter));
  counter_ = qobject_cast<QLabel*>(Control(kCounter));
  // With any control missing, the page stops here: no signal is connected, the strip timer stays
  // off and no list is filled.
  if (!demoSong_ || !memo_ || !memoLabel_ || !next_ || !previous_ || !groupBy_ || !filterSwitch_ || !strip_ ||
      !styleCombo_ || !patternCombo_ || !nameFilter_ || !counter_ ||
      std::any_of(filters_.begin(), filters_.end(), [](QComboBox* c) { return !c; }))
    return;
  // With a buddy the label shows "&&" as one ampersand, as the memo label's text expects.
  memoLabel_->setBuddy(memo_);
  UpdateCounter();

  // The strip: the page's pattern on a light yellow ground, its play cursor on the strip's timer.
  strip_->SetCore(host_.StripCore());
  // The strip is given the address of pattern_, so loading another pattern changes what it points
  // to and OnPatternChanged has to ask for a redraw.
  strip_->SetPattern(&pattern_);
  strip_->SetBackgroundColor(QColor(255, 255, 128));
  // Lets eventFilter take the navigation keys while the strip has the focus.
  strip_->installEventFilter(this);
  connect(stripTimer_, &QTimer::timeout, strip_, &PatternStripWnd::OnTimer);
  stripTimer_->start();
  RefreshStripState();

  // Meter, feel, tempo group, texture.
  constexpr int attributes[4] = {0, 1, 3, 2};
  // The combos must be filled before the stored values are selected below, because the selection
  // searches their items.
  for (int i = 0; i < 4; ++i) fillAttributeCombo(filters_[std::size_t(i)], attributes[i]);

  // Back to the choices kept in the query.
  const StyleQuery& q = pattern_.query;
  filterSwitch_->setChecked(!q.filtersOff);
  for (int i = 0; i < 4; ++i)
    selectComboItemByData(filters_[std::size_t(i)], q.filterValue[std::size_t(attributes[i])]);
  setFiltersEnabled(!q.filtersOff);
  auto grouping = [&](std::size_t i) {
    return i < q.groupOrder.size() && isAttribute(q.groupOrder[i]) ? q.groupOrder[i] : -1;
  };
  // The stored level says how many entries of groupOrder count: at level 1 the first is used, at
  // level 2 the second as well. A missing entry or invalid attribute becomes -1, which stands for
  // no grouping.
  firstGrouping_ = q.styleLevel >= 1 ? grouping(0) : -1;
  secondGrouping_ = q.styleLevel >= 2 ? grouping(1) : -1;
  // Kept as the wanted row; the first tick of the fill looks for this id in the new list.
  currentPatternId_ = q.patternId;
  nameFilter_->setText(QString::fromStdString(q.nameFilter));

  // The signals used for the filters report user actions and not changes made by code, so
  // restoring values does not rebuild the tree. The single rebuild follows further down.
  for (QComboBox* c : filters_) connect(c, &QComboBox::activated, this, [this] { OnFilterComboChanged(); });
  connect(nameFilter_, &QLineEdit::textEdited, this, [this] { OnNameFilterChanged(); });
  connect(filterSwitch_, &QPushButton::clicked, this, [this] { OnFilterSwitch(); });
  connect(groupBy_, &QPushButton::clicked, this, [this] { OnGroupByButton(); });
  connect(next_, &QPushButton::clicked, this, [this] {
    patternCombo_->setFocus();
    StepPattern(1);
  });
  connect(previous_, &QPushButton::clicked, this, [this] {
    patternCombo_->setFocus();
    StepPattern(-1);
  });
  connect(patternCombo_, &QComboBox::activated, this, [this] { OnPatternChanged(); });
  connect(styleCombo_, &shared::CTreeCombo::notify, this, [this](int code) {
    // Filling the tree moves its selection; building_ keeps those changes from starting a pattern
    // query each time.
    if (code == shared::CBN_SELCHANGE && !building_) OnStyleChanged();
  });
  connect(strip_, &PatternStripWnd::clicked, this, [this] { OnStripClicked(); });
  connect(strip_, &PatternStripWnd::doubleClicked, this, [this] { OnStripDoubleClicked(); });

  RebuildStyleTree();
  demoSong_->SetRecordset(demoSongs_.get());
  patternCombo_->setFocus();
}

void CPatLibForm::RefreshStripState() {
  // The strip is active while the host auditions the library. The test covers calls made before
  // the controls are looked up.
  if (strip_) strip_->SetActive(host_.AuditionSource() == kAuditionLibrary);
}

void CPatLibForm::fillAttributeCombo(QComboBox* combo, int attribute) {
  combo->clear();
  // Added before the database is touched, so the combo has a valid row 0 even when the library is
  // closed or reading fails.
  combo->addItem(QStringLiteral("any"), AnyValue);
  db::Database* db = StylesDatabase();
  if (!db) return;
  const StyleAttribute& a = StyleAttributeTable[std::size_t(attribute)];
  try {
    LookupRecordset rs(a.lookupSource, a.lookupKey, a.lookupName, *db);
    rs.Open();
    for (; !rs.IsEOF(); rs.MoveNext()) combo->addItem(QString::fromStdString(rs.text), rs.key);
    rs.Close();
  } catch (const db::Error& e) { ReportDaoException(e); }
}

void CPatLibForm::setFiltersEnabled(bool on) {
  for (QComboBox* c : filters_) c->setEnabled(on);
  nameFilter_->setEnabled(on);
}

void CPatLibForm::publish() { host_.PublishLibraryPattern(pattern_); }

// ---- the style tree

void CPatLibForm::RebuildStyleTree() {
  if (!styleCombo_) return;
  // Meter, feel, texture, tempo group.
  auto value = [](QComboBox* c) { return c->currentIndex() >= 0 ? c->currentData().toInt() : AnyValue; };
  // CompactStyleGrouping expects texture before tempo group, hence filters_[3] ahead of
  // filters_[2]. A combo without a current row counts as AnyValue.
  const StyleGrouping g =
      CompactStyleGrouping({value(filters_[0]), value(filters_[1]), value(filters_[3]), value(filters_[2])},
                           firstGrouping_, secondGrouping_);
  // Filter values are passed even when the switch is off; the last argument tells the query that
  // they are not in force.
  pattern_.query.SetGrouping(nameFilter_->text().toStdString(), g.n, g.depth, g.attributes.data(), g.choices.data(),
                             static_cast<int>(g.attributes.size()), !filterSwitch_->isChecked());
  StyleTreeCtrl* tree = StyleTreeOf(*styleCombo_);
  // Covers both the fill and the restored selection, so neither reaches OnStyleChanged through the
  // combo's notification.
  building_ = true;
  if (styles_ && tree) {
    styles_->SetQuery(&pattern_.query);
    try {
      styles_->Open();
      tree->Fill(*styles_, kCompactAttributeMask);
      styles_->Close();
    } catch (const db::Error& e) {
      // Closed on the error path too, so the next rebuild can open the recordset again.
      styles_->Close();
      ReportDaoException(e);
    }
  }
  if (tree) pattern_.query.SelectStoredPath(*tree);
  building_ = false;
  publish();
  // Called directly because the notification was held back while building; it refreshes the
  // pattern list for the new tree.
  OnStyleChanged();
}

void CPatLibForm::OnStyleChanged() {
  if (!styleCombo_) return;
  StyleTreeCtrl* tree = StyleTreeOf(*styleCombo_);
  if (!tree) return;
  QTreeWidgetItem* item = styleCombo_->GetCurSel();
  const StyleTreeItem* d = StyleTreeCtrl::ItemData(item);
  // This entry is a notice and not a style. Its text is shown and the selection goes back to the
  // root with notifications held back, leaving the query and the pattern list as they were.
  if (d && d->kind == -3 && d->value == 1) {
    zk::ui::show(zk::ui::MessageKind::Information, kAppName, kMoreStylesInfo);
    building_ = true;
    tree->Select(tree->Root());
    building_ = false;
    return;
  }
  pattern_.query.SetPathFromTree(*tree, item);
  if (patterns_) {
    AttributeBits bits;
    db::Sql sql = pattern_.query.BuildPatternsSql(&bits);
    // A fill may still have the recordset open on the old SQL, so it is stopped and closed before
    // the statement is replaced.
    stopFill();
    patterns_->SetSql(std::move(sql), bits);
    demoSongs_->recordset().setSource(pattern_.query.BuildSongsSql());
  }
  publish();
  RestartPatternFill();
}

// ---- the pattern combo's fill

void CPatLibForm::stopFill() {
  // Does nothing when no fill is running; one that reached its end has already closed patterns_
  // and stopped the timer.
  if (!fillRunning_) return;
  fillTimer_->stop();
  fillRunning_ = false;
  if (patterns_ && patterns_->IsOpen()) patterns_->Close();
  if (demoSongs_ && demoSongs_->recordset().isOpen()) demoSongs_->Close();
}

void CPatLibForm::RestartPatternFill() {
  stopFill();
  // Zero marks the first tick, on which OnFillTimer opens the recordset.
  rowsFilled_ = 0;
  if (!patterns_ || !patternCombo_) return;
  fillRunning_ = true;
  fillTimer_->start();
}

// Loads the pattern list a portion per tick, so a long list does not block the window. The first
// tick opens the recordset, takes the total and settles the selected row; the tick that reaches
// the end closes it and stops the timer.
void CPatLibForm::OnFillTimer() {
  if (!fillRunning_ || !patterns_ || !patternCombo_) return;
  PatternComboFill combo(*patternCombo_);
  try {
    if (rowsFilled_ == 0) {
      patterns_->Open();
      totalPatterns_ = static_cast<std::int32_t>(patterns_->recordset().recordCount());
      // The search works on a copy, so the wanted id is kept unless StartComboFill reports
      // success.
      std::int32_t id = currentPatternId_;
      const bool put = patterns_->StartComboFill(combo, true, id, comboRows_);
      if (put) currentPatternId_ = id;
      // No pattern matches: the memo, the strip and the demo song of the last one go too.
      if ((put && patternCombo_->currentIndex() >= 0) || patternCombo_->count() == 0) OnPatternChanged();
    }
    // Two rows on the first tick, so something appears quickly, then 50 each: rowsFilled_ runs 0,
    // 2, 52, 102.
    const int n = rowsFilled_ == 0 ? 2 : 50;
    patterns_->FillComboRows(combo, n, currentPatternId_, comboRows_);
    UpdateCounter();
    // Counts rows requested, not rows found. It must leave zero even for an empty result, or the
    // next tick would open the recordset again.
    rowsFilled_ += n;
    if (patterns_->IsEOF()) {
      patterns_->Close();
      fillTimer_->stop();
      fillRunning_ = false;
    }
  } catch (const db::Error& e) {
    // Stopping the timer keeps the same error from being reported on every tick.
    fillTimer_->stop();
    fillRunning_ = false;
    ReportDaoException(e);
  }
}

// ---- the chosen pattern

void CPatLibForm::OnPatternChanged() {
  // Brings the page in line with the combo's current row. Without a row, the id, memo, demo song
  // and strip are cleared and nothing is published; otherwise the pattern is loaded, published,
  // played if the library is being auditioned, and drawn.
  if (!patternCombo_) return;
  if (patternCombo_->currentIndex() < 0) {
    currentPatternId_ = -1;
    memo_->clear();
    memoLabel_->setText(QStringLiteral("Memo:"));
    demoSong_->SetCurrentSong(0, QString::fromLatin1(kNoDemoSong));
    strip_->SetPattern(nullptr);
    UpdateCounter();
    return;
  }
  // Attached again each time, since the branch above may have detached it when the list was empty.
  strip_->SetPattern(&pattern_);
  pattern_.velocityOffset = 0;
  // Column 0 carries the pattern id as text; if it is missing or not a number, the id becomes -1.
  const std::optional<QString> key = patternCombo_->GetColumnText(0);
  bool ok = false;
  const int id = key ? key->toInt(&ok) : 0;
  currentPatternId_ = ok ? id : -1;
  pattern_.LoadById(currentPatternId_);
  pattern_.FreeBitmaps();
  publish();
  // Playback restarts after publish, so the host already has the new pattern. While the song is
  // being auditioned it is left undisturbed.
  if (host_.AuditionSource() == kAuditionLibrary) host_.RestartHostPlayback();
  strip_->Invalidate();
  if (strip_->isVisible()) strip_->repaint();
  showMemo();
  UpdateCounter();
}

void CPatLibForm::showMemo() {
  db::Database* db = StylesDatabase();
  if (!db) return;
  try {
    // The column order fixes the fields read below: Comment is text1, SongID long2, SongName text3
    // and Name text4.
    PatternMemoRecordset rs(kPatternMemoSql, "Comment", "SongID", "SongName", "Name", *db);
    rs.SetFilter("PatternID=?", {db::Value(std::int64_t{currentPatternId_})});
    rs.Open();
    if (!rs.IsEOF()) {
      memoLabel_->setText(MemoLabelText(rs.text4));
      memo_->setPlainText(QString::fromStdString(rs.text1));
      // A pattern need not have a demo song; a null SongID is shown as song 0 with the placeholder
      // text.
      if (rs.recordset().isNull(rs.c2)) demoSong_->SetCurrentSong(0, QString::fromLatin1(kNoDemoSong));
      else demoSong_->SetCurrentSong(rs.long2, QString::fromStdString(rs.text3));
    }
    rs.Close();
  } catch (const db::Error& e) { ReportDaoException(e); }
}

void CPatLibForm::UpdateCounter() {
  if (!counter_) return;
  // -1 means that no total is known yet. With 120 patterns, row index 2 shows as "#3 of 120", and
  // no selected row shows just "120".
  if (totalPatterns_ == -1) {
    counter_->clear();
    return;
  }
  const int row = patternCombo_->currentIndex();
  counter_->setText(row >= 0 ? QStringLiteral("#%1 of %2").arg(row + 1).arg(totalPatterns_)
                             : QString::number(totalPatterns_));
}

// Moves one row and wraps at both ends. With three rows, a step forward from row 2 gives 3 and
// becomes 0, and a step back from 0 gives -1 and becomes 2. Without a current row, forward starts
// at the first row and backward at the last. During a fill, the last row is the last one loaded so
// far.
void CPatLibForm::StepPattern(int direction) {
  if (!patternCombo_) return;
  const int last = patternCombo_->count() - 1;
  if (last < 0) return;
  const int current = patternCombo_->currentIndex();
  int row;
  if (current < 0) row = direction <= 0 ? last : 0;
  else row = direction < 0 ? current - 1 : direction == 0 ? current : current + 1;
  if (row > last) row = 0;
  if (row < 0) row = last;
  patternCombo_->setCurrentIndex(row);
  // A selection made by code does not emit activated, so the change is handled here.
  OnPatternChanged();
}

// Unlike StepPattern, the keys stop at the first and last row instead of wrapping. At the end of
// the list the row stays the same, so the pattern is not loaded again and playback does not
// restart.
void CPatLibForm::OnNavigateKey(int key) {
  if (!patternCombo_) return;
  const int last = patternCombo_->count() - 1;
  const int current = patternCombo_->currentIndex();
  int row = current;
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Left: row = std::max(current - 1, 0); break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_Down:
    case Qt::Key_Right: row = std::min(current + 1, last); break;
    case Qt::Key_End: row = last; break;
    default: break;
  }
  if (last < 0) return;
  patternCombo_->setCurrentIndex(row);
  // The strip and the audition follow the row the keys chose.
  if (row != current) OnPatternChanged();
}

bool CPatLibForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == strip_ && e->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(e)->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Home:
      // Returning true consumes the key, so the strip does not handle it as well.
      case Qt::Key_End: OnNavigateKey(static_cast<QKeyEvent*>(e)->key()); return true;
      default: break;
    }
  }
  return SvlParametersView::eventFilter(watched, e);
}

// ---- filters and grouping

void CPatLibForm::OnFilterSwitch() {
  // The combos and name field are merely enabled or disabled and keep their values. The effect on
  // the list comes from the rebuild, which reads the switch itself.
  setFiltersEnabled(filterSwitch_->isChecked());
  OnFilterComboChanged();
}

void CPatLibForm::OnFilterComboChanged() {
  OnNameFilterChanged();
  // Focus moves to the pattern list after a combo choice. The name field calls OnNameFilterChanged
  // directly, so it keeps the focus while the user types.
  patternCombo_->setFocus();
}

void CPatLibForm::OnNameFilterChanged() { RebuildStyleTree(); }

int CPatLibForm::ExecGroupByMenu(QMenu& menu, const QPoint& globalPos) {
  QAction* chosen = menu.exec(globalPos);
  // 0 stands for a dismissed menu and is also the title's value, so a click on the title changes
  // nothing.
  return chosen ? chosen->data().toInt() : 0;
}

void CPatLibForm::OnGroupByButton() {
  QMenu menu(this);
  QAction* title = menu.addAction(QStringLiteral("Group by"));
  title->setData(0);
  menu.setDefaultAction(title);
  menu.addSeparator();
  for (int a = 0; a < kAttributeCount; ++a) {
    // Bits 3, 5, 7 and 8 are set in the mask (8 + 32 + 128 + 256 = 0x1A8), so those attributes get
    // no menu entry.
    if (kNotGroupable & (1u << a)) continue;
    QAction* item = menu.addAction(QString::fromLatin1(StyleAttributeTable[std::size_t(a)].displayName));
    item->setData(kGroupByBase + a);
    item->setCheckable(true);
    item->setChecked(firstGrouping_ == a);
  }
  menu.addSeparator();
  QAction* none = menu.addAction(QStringLiteral("No grouping"));
  none->setData(kGroupByNone);
  none->setCheckable(true);
  none->setChecked(firstGrouping_ == -1);
  const int command = ExecGroupByMenu(menu, groupBy_->mapToGlobal(groupBy_->rect().bottomLeft()));
  if (command != 0) {
    // The command is turned back into an attribute number. For "No grouping" to give the -1
    // compared above, kGroupByNone has to lie one below kGroupByBase. The second grouping level is
    // left as it is.
    firstGrouping_ = command - kGroupByBase;
    RebuildStyleTree();
  }
  styleCombo_->setFocus();
}

// ---- the strip

void CPatLibForm::OnStripClicked() {
  patternCombo_->setFocus();
  // The first click on the strip switches the audition from the song to the library; further
  // clicks leave the source alone.
  if (host_.AuditionSource() != kAuditionLibrary) host_.SetAuditionSource(kAuditionLibrary);
}

void CPatLibForm::OnStripDoubleClicked() {
  // With no row selected, pattern_ can still hold the pattern loaded last, which must not be
  // placed in the song.
  if (patternCombo_->currentIndex() < 0) return;
  host_.SetPatternAtCursor(pattern_);
}

}  // namespace zk::accomp
