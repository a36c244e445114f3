// UI events of the cores: records from any thread, dispatched on the GUI thread.
#include "zk/accomp/plugin/ui_events.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <map>
#include <mutex>

#include "zk/accomp/plugin/accomp_filter.h"
#include "zk/accomp/plugin/bounded_queue.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/accomp/performer/performer_seams.h"
#include "zk/accomp/core/stroke_kind.h"

namespace zk::accomp {

namespace {

// What a processing or timer thread hands to the windows: a UI event or a core message.
struct UiRecord {
  std::uint32_t link = 0;  // the window set's id
  std::uint32_t word = 0;  // the event, or the message
  std::int64_t wParam = 0, lParam = 0;
  bool message = false;
};

constexpr std::size_t kQueueCapacity = 4096;
BoundedMpscQueue<UiRecord, kQueueCapacity> g_queue;
std::atomic<bool> g_wakePending{false};
// The GUI thread's receiver of wakes; made once and never destroyed, so a thread that read it
// can always post to it.
std::atomic<QObject*> g_waker{nullptr};

// Window thread only (the lock keeps a host that closes a filter elsewhere apart).
std::mutex g_registryMutex;
std::map<std::uint32_t, QPointer<UiTargets>> g_targets;
std::uint32_t g_nextId = 1;
std::array<QPointer<QObject>, 3> g_keyboardViews;
// Bit k + 1 set while keyboard view k exists; read by any thread.
std::atomic<std::uint32_t> g_viewMask{0};

// The GUI thread's receiver of wakes: a timer never started, whose timeout signal a wake calls by
// name. Qt makes and frees that call itself, so nothing of ours crosses threads in Qt's event queue
// (whose handover a race checker does not see); the records travel through the queue above.
void ensureWaker() {
  if (g_waker.load()) return;
  auto* w = new QTimer;
  QObject::connect(w, &QTimer::timeout, [] { DrainUiEvents(); });
  if (QCoreApplication* app = QCoreApplication::instance(); app && w->thread() != app->thread())
    w->moveToThread(app->thread());
  QObject* none = nullptr;
  if (!g_waker.compare_exchange_strong(none, w)) delete w;
}

// Any thread: one wake posted until the GUI thread drains, whatever the number of records.
void wake() {
  if (g_wakePending.exchange(true, std::memory_order_acq_rel)) return;
  if (QObject* w = g_waker.load(std::memory_order_acquire))
    QMetaObject::invokeMethod(w, "timeout", Qt::QueuedConnection);
}

// Any thread: no lock, no allocation; dropped when the core has no windows or the queue is full.
void push(CAccompCore* core, UiRecord r) {
  r.link = static_cast<std::uint32_t>(core->UiLink() >> 32);
  if (r.link == 0) return;
  if (g_queue.Push(r)) wake();
}

QPointer<UiTargets> lookup(std::uint32_t id) {
  std::lock_guard l(g_registryMutex);
  auto it = g_targets.find(id);
  return it == g_targets.end() ? QPointer<UiTargets>() : it->second;
}

void post(QObject* to, CoreMessage m, std::int64_t w, std::int64_t l) {
  if (to) QCoreApplication::postEvent(to, new CoreMessageEvent(m, w, l));
}

void showKey(int index, int key, int velocity) {
  if (auto* v = dynamic_cast<KeyboardView*>(g_keyboardViews[std::size_t(index)].data()))
    v->ShowKey(key, velocity, -1, 2);
}

void publishViews(QObject* dying) {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < g_keyboardViews.size(); ++i)
    if (g_keyboardViews[i] && g_keyboardViews[i].data() != dying) mask |= 1u << (i + 1);
  g_viewMask.store(mask, std::memory_order_release);
}

// Any thread: reads only the atomic words.
bool hasTarget(CAccompCore* core, std::uint32_t event) {
  const std::uint32_t kind = event & 0xFF;
  if (kind == OwnerMessage::kChartPos) return true;
  if (kind >= 32) return false;
  const std::uint32_t bits = static_cast<std::uint32_t>(core->UiLink()) | g_viewMask.load(std::memory_order_acquire);
  return (bits >> kind) & 1u;
}

void dispatch(CAccompCore* core, std::uint32_t event) { push(core, {0, event, 0, 0, false}); }

}  // namespace

QEvent::Type CoreMessageEvent::eventType() {
  static const int type = QEvent::registerEventType();
  return static_cast<QEvent::Type>(type);
}

void SetKeyboardView(int index, QObject* view) {
  if (index < 0 || index >= 3) return;
  g_keyboardViews[std::size_t(index)] = view;
  if (view) QObject::connect(view, &QObject::destroyed, view, [](QObject* o) { publishViews(o); });
  publishViews(nullptr);
}

UiTargets* UiTargetsOf(CAccompCore* core) {
  ensureWaker();
  std::lock_guard l(g_registryMutex);
  for (auto& [id, t] : g_targets)
    if (t && t->core() == core) return t.data();
  const std::uint32_t id = g_nextId++;
  if (g_nextId == 0) g_nextId = 1;
  auto* t = new UiTargets(core, id);
  g_targets[id] = t;
  return t;
}

void DropUiTargets(CAccompCore* core) {
  QPointer<UiTargets> p;
  {
    std::lock_guard l(g_registryMutex);
    for (auto it = g_targets.begin(); it != g_targets.end();) {
      if (!it->second) {
        it = g_targets.erase(it);
      } else if (it->second->core() == core) {
        p = it->second;
        it = g_targets.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (!p) return;
  p->DetachCore();
  if (QObject* frame = p->frame()) QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
  p->deleteLater();
}

void InstallUiEventDispatch() {
  ensureWaker();
  SetUiEventDispatcher(&dispatch);
  SetUiTargetCheck(&hasTarget);
}

void DrainUiEvents() {
  g_wakePending.exchange(false, std::memory_order_acq_rel);
  UiRecord r;
  std::size_t n = 0;
  // At most one queue's worth per wake: producers that keep up do not hold the window thread.
  for (; n < kQueueCapacity && g_queue.Pop(r); ++n) {
    QPointer<UiTargets> t = lookup(r.link);
    if (!t || !t->core()) continue;
    if (r.message) post(t->frame(), static_cast<CoreMessage>(r.word), r.wParam, r.lParam);
    else t->Dispatch(r.word);
  }
  if (n == kQueueCapacity) wake();
}

std::uint64_t DroppedUiEvents() { return g_queue.Dropped(); }

UiTargets::UiTargets(CAccompCore* core, std::uint32_t id) : core_(core), id_(id) { publish(); }

UiTargets::~UiTargets() { DetachCore(); }

void UiTargets::DetachCore() {
  if (CAccompCore* c = core_.exchange(nullptr)) c->SetUiLink(0);
}

void UiTargets::set(QPointer<QObject>& slot, QObject* w) {
  slot = w;
  if (w) {
    connect(w, &QObject::destroyed, this, [this](QObject* o) {
      dying_ = o;
      publish();
      dying_ = nullptr;
    });
  }
  publish();
}

void UiTargets::publish() {
  if (CAccompCore* c = core_.load()) c->SetUiLink(std::uint64_t(id_) << 32 | TargetMask());
}

std::uint32_t UiTargets::TargetMask() const {
  auto alive = [this](const QPointer<QObject>& p) { return p && p.data() != dying_; };
  std::uint32_t mask = 1u << OwnerMessage::kChartPos;
  if (alive(keyboardBar_)) mask |= 1u << OwnerMessage::kInputNote;
  if (alive(frame_)) mask |= 1u << OwnerMessage::kOutputNote;
  if (alive(secondArray_[0]) || alive(zoneDisplay_)) mask |= 1u << OwnerMessage::kDisplayEvent;
  return mask;
}

bool UiTargets::HasTarget(std::uint32_t event) const {
  const std::uint32_t kind = event & 0xFF;
  return kind < 32 && ((TargetMask() >> kind) & 1u);
}

void UiTargets::Dispatch(std::uint32_t event) {
  const int kind = int(event & 0xFF);
  const int b1 = int((event >> 8) & 0xFF), b2 = int((event >> 16) & 0xFF), b3 = int((event >> 24) & 0xFF);
  const std::int64_t note = 0x90 + b1 * 256 + b2 * 65536;
  switch (kind) {
    case OwnerMessage::kInputNote:
      showKey(0, b1, b2);
      post(keyboardBar_, CoreMessage::KbdNote, 0, note);
      break;
    case OwnerMessage::kZoneNote: showKey(1, b1, b2); break;
    case OwnerMessage::kOutputNote:
      showKey(2, b1, b2);
      if (auto* f = dynamic_cast<KbdNoteSink*>(frame_.data())) f->ShowKbdNote(static_cast<std::int32_t>(note), false);
      else if (auto* cf = qobject_cast<ui::CChildFrame*>(frame_.data()))
        cf->ShowKbdNote(static_cast<std::uint32_t>(note), false);
      break;
    case OwnerMessage::kDisplayEvent: {
      const int index = b1 & 0x7F, state = b1 >> 7, level = b2 & 0x7F;
      const int flag = (b2 >> 7) == 1 ? 2 : 0;
      auto* zone = dynamic_cast<StringStateDisplay*>(zoneDisplay_.data());
      if (zone && index != kStrokePluck) zone->SetStrum(index, flag - 1);
      const std::int64_t now = QDateTime::currentMSecsSinceEpoch() & 0x7FFFFFFF;
      QObject* to = nullptr;
      std::int64_t lParam = state + 256 + level * 65536;
      if (index == kStrokeNormal || index == kStrokeMuted || index == kStrokeSlow) to = indicators_[std::size_t(index)];
      if (index == kStrokeTop) to = indicators_[3];
      if (index <= kStrokeSlow || index == kStrokeTop) lParam = state + flag * 256 + level * 65536;
      if (index == kStrokeString) to = firstArray_[std::size_t(b3 & 15) % 6];
      if (index == kStrokePluck) to = secondArray_[std::size_t(b3 & 15) % 6];
      if (index > kStrokeTop) break;
      post(to, CoreMessage::KbdNote, now, lParam);
      if (index == kStrokePluck && zone) zone->SetStringState(level, b3 >> 4);
      break;
    }
    case OwnerMessage::kChartPos:
      if (CAccompCore* core = core_.load(); !core) {
        break;
      } else if (ChartDoc* doc = core->GetDocument()) {
        doc->Chart().SetCursor(ChartPos(b3 * 2048 + b2 * 8 + b1 / 32, b1 % 32), true);
      }
      break;
    default: break;
  }
}

void QtCoreNotifier::Post(CoreMessage message, std::int64_t wParam, std::int64_t lParam) {
  push(core_, {0, static_cast<std::uint32_t>(message), wParam, lParam, true});
}

}  // namespace zk::accomp
