/*
 * Lists the key names that a MIDI filter reports and plays a clicked key through that same filter.
 * showKeyNames finds the filter, builds the dialog and runs it modally only if the list has
 * entries. Mouse events on the list reach eventFilter, which turns them into pressKey and
 * releaseKey. Those two share pressed_, which holds the sounding key or -1, so one note at most is
 * held at a time.
 */
#include "key_names.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "host_window.h"
#include "zk/mfxhost/session.h"
#include "zk/ui/messages.h"

namespace zk::mfxhost {

// Masking keeps the channel in the low four bits, so it can be combined with a status byte without
// changing the message type.
KeyNamesDialog::KeyNamesDialog(com::ComPtr<mfx::IMfxKeyNames> names, int channel,
                               std::function<std::int32_t()> songTick, QWidget* parent)
    : QDialog(parent), names_(std::move(names)), channel_(channel & 0x0F), songTick_(std::move(songTick)) {
  setObjectName("KeyNames");
  setWindowTitle(tr("Key Names"));
  auto* v = new QVBoxLayout(this);
  auto* hint = new QLabel(tr("Press a key to play it on the track."), this);
  v->addWidget(hint);
  list_ = new QTreeWidget(this);
  list_->setObjectName("KeyNameList");
  list_->setHeaderLabels({tr("Key"), tr("Name")});
  list_->setRootIsDecorated(false);
  list_->header()->setStretchLastSection(true);
  list_->setColumnWidth(0, 60);
  // Qt delivers an item view's mouse events to its viewport, so a filter on the tree itself would
  // not see the clicks.
  list_->viewport()->installEventFilter(this);
  v->addWidget(list_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* again = buttons->addButton(tr("Refresh"), QDialogButtonBox::ActionRole);
  again->setObjectName("KeyNamesRefresh");
  connect(again, &QPushButton::clicked, this, [this] { refresh(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(buttons);
  resize(360, 480);
  refresh();
}

// Ends a note still held when the dialog goes away; names_ is still valid while this body runs.
KeyNamesDialog::~KeyNamesDialog() { releaseKey(); }

int KeyNamesDialog::refresh() {
  if (!names_) return 0;
  names_->BuildKeyNames(kKeyNameSlot, mfx::KeyNameTable{});
  const mfx::KeyNameTable* t = names_->GetKeyNameTable();
  const mfx::KeyNameEntry* entries = t ? t->entries[kKeyNameSlot] : nullptr;
  // The clamp bounds the loop at 128 entries whatever count the filter reports; a missing table or
  // entry array counts as empty.
  const int count = entries ? std::clamp(t->counts[kKeyNameSlot], 0, 128) : 0;
  list_->clear();
  for (int i = 0; i < count; ++i) {
    const mfx::KeyNameEntry& e = entries[i];
    // Entries outside the MIDI key range are skipped, so the returned number can be smaller than
    // count.
    if (e.key < 0 || e.key > 127) continue;
    auto* item = new QTreeWidgetItem(list_, {QString::number(e.key), QString::fromStdString(e.name.value_or(""))});
    item->setData(0, Qt::UserRole, e.key);
  }
  return list_->topLevelItemCount();
}

// The previous note ends first, even when the new key is out of range and nothing else is played.
void KeyNamesDialog::pressKey(int key) {
  releaseKey();
  if (!names_ || key < 0 || key > 127) return;
  pressed_ = key;
  // Status is in the low byte, then key, then velocity: channel 2 and key 60 give 0x643C92.
  names_->OnHostNote(0x90u | std::uint32_t(channel_) | std::uint32_t(key) << 8 | 100u << 16,
                     songTick_ ? songTick_() : 0);
}

// Clearing pressed_ before the call makes a repeated release do nothing.
void KeyNamesDialog::releaseKey() {
  if (pressed_ < 0 || !names_) return;
  const int key = pressed_;
  pressed_ = -1;
  names_->OnHostNote(0x80u | std::uint32_t(channel_) | std::uint32_t(key) << 8, songTick_ ? songTick_() : 0);
}

bool KeyNamesDialog::eventFilter(QObject* watched, QEvent* e) {
  if (watched == list_->viewport()) {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (QTreeWidgetItem* item = list_->itemAt(m->position().toPoint()); item && m->button() == Qt::LeftButton)
        pressKey(item->data(0, Qt::UserRole).toInt());
    } else if (e->type() == QEvent::MouseButtonRelease) {
      releaseKey();
    }
  }
  // The event still goes on to the view, so clicking also selects the row.
  return QDialog::eventFilter(watched, e);
}

// The session lock covers the walk through the chain. The returned pointer holds its own reference
// to the filter after the lock is released.
com::ComPtr<mfx::IMfxKeyNames> keyNamesOfTrack(Session& session, std::size_t track, int& channel) {
  std::lock_guard<std::recursive_mutex> lock(session.mutex());
  channel = 0;
  if (track >= session.trackCount()) return {};
  for (const ChainFilter& f : session.track(track).chain.filters()) {
    if (!f.usable()) continue;
    com::ComPtr<mfx::IMfxKeyNames> names;
    if (com::FAILED(f.filter->QueryInterface(mfx::IID_IMfxKeyNames, names.putVoid())) || !names) continue;
    // A negative channel, meaning none, becomes 0.
    channel = std::max(0, session.trackInfo(track, f.filter.get()).channel);
    return names;
  }
  return {};
}

void showKeyNames(HostWindow& window, std::size_t track) {
  int channel = 0;
  com::ComPtr<mfx::IMfxKeyNames> names = keyNamesOfTrack(window.session(), track, channel);
  if (!names) {
    ui::information("mfxhost", "No filter of this track names its keys.");
    return;
  }
  KeyNamesDialog dialog(
      names, channel, [&window] { return std::max(0, window.nowTime()); }, &window);
  if (dialog.list()->topLevelItemCount() == 0) {
    ui::information("mfxhost", "The track's filter has no key names now.");
    return;
  }
  dialog.exec();
}

}  // namespace zk::mfxhost
