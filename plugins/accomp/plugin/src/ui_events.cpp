// UI events of the cores, dispatched on the GUI thread.
#include "zk/accomp/ui_events.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <map>
#include <mutex>

#include "zk/accomp/accomp_filter.h"
#include "zk/accomp_ui/child_frame.h"

namespace zk::accomp {

namespace {

std::mutex g_targetsMutex;
std::map<CAccompCore*, QPointer<UiTargets>> g_targets;
std::array<QPointer<QObject>, 3> g_keyboardViews;

QPointer<UiTargets> lookup(CAccompCore* core) {
  std::lock_guard l(g_targetsMutex);
  auto it = g_targets.find(core);
  return it == g_targets.end() ? QPointer<UiTargets>() : it->second;
}

void post(QObject* to, CoreMessage m, std::int64_t w, std::int64_t l) {
  if (to) QCoreApplication::postEvent(to, new CoreMessageEvent(m, w, l));
}

void showKey(int index, int key, int velocity) {
  if (auto* v = dynamic_cast<KeyboardView*>(g_keyboardViews[std::size_t(index)].data())) v->ShowKey(key, velocity, -1, 2);
}

bool hasTarget(CAccompCore* core, std::uint32_t event) {
  const std::uint32_t kind = event & 0xFF;
  if (kind == 5) return true;
  QPointer<UiTargets> t = lookup(core);
  if (kind == 1 && g_keyboardViews[0]) return true;
  if (kind == 2 && g_keyboardViews[1]) return true;
  if (kind == 3 && g_keyboardViews[2]) return true;
  return t && t->HasTarget(event);
}

// Queues f to run on the GUI thread with the core's targets, from any thread. Posted under the
// registry's lock: targets leave the registry before they are deleted, so the object posted to is
// alive; f runs only while it still is, and reads the windows there, never here.
template <class F>
void queueToTargets(CAccompCore* core, F f) {
  std::lock_guard l(g_targetsMutex);
  auto it = g_targets.find(core);
  if (it == g_targets.end() || !it->second) return;
  QPointer<UiTargets> t = it->second;
  QMetaObject::invokeMethod(t.data(), [t, f] { if (t && t->core()) f(*t); }, Qt::QueuedConnection);
}

void dispatch(CAccompCore* core, std::uint32_t event) {
  queueToTargets(core, [event](UiTargets& t) { t.Dispatch(event); });
}

}  // namespace

QEvent::Type CoreMessageEvent::eventType() {
  static const int type = QEvent::registerEventType();
  return static_cast<QEvent::Type>(type);
}

void SetKeyboardView(int index, QObject* view) {
  if (index >= 0 && index < 3) g_keyboardViews[std::size_t(index)] = view;
}

UiTargets* UiTargetsOf(CAccompCore* core) {
  std::lock_guard l(g_targetsMutex);
  QPointer<UiTargets>& p = g_targets[core];
  if (!p) p = new UiTargets(core);
  return p.data();
}

void DropUiTargets(CAccompCore* core) {
  QPointer<UiTargets> p;
  {
    std::lock_guard l(g_targetsMutex);
    auto it = g_targets.find(core);
    if (it == g_targets.end()) return;
    p = it->second;
    g_targets.erase(it);
    if (p) p->DetachCore();
  }
  if (!p) return;
  if (p->frame) QMetaObject::invokeMethod(p->frame.data(), "close", Qt::QueuedConnection);
  p->deleteLater();
}

void InstallUiEventDispatch() {
  SetUiEventDispatcher(&dispatch);
  SetUiTargetCheck(&hasTarget);
}

bool UiTargets::HasTarget(std::uint32_t event) const {
  switch (event & 0xFF) {
    case 1: return !keyboardBar.isNull();
    case 3: return !frame.isNull();
    case 4: return !secondArray[0].isNull() || !zoneDisplay.isNull();
    case 5: return true;
    default: return false;
  }
}

void UiTargets::Dispatch(std::uint32_t event) {
  const int kind = int(event & 0xFF);
  const int b1 = int((event >> 8) & 0xFF), b2 = int((event >> 16) & 0xFF), b3 = int((event >> 24) & 0xFF);
  const std::int64_t note = 0x90 + b1 * 256 + b2 * 65536;
  switch (kind) {
    case 1:
      showKey(0, b1, b2);
      post(keyboardBar, CoreMessage::KbdNote, 0, note);
      break;
    case 2:
      showKey(1, b1, b2);
      break;
    case 3:
      showKey(2, b1, b2);
      if (auto* f = dynamic_cast<KbdNoteSink*>(frame.data()))
        f->ShowKbdNote(static_cast<std::int32_t>(note), false);
      else if (auto* cf = qobject_cast<ui::CChildFrame*>(frame.data()))
        cf->ShowKbdNote(static_cast<std::uint32_t>(note), false);
      break;
    case 4: {
      const int index = b1 & 0x7F, state = b1 >> 7, level = b2 & 0x7F;
      const int flag = (b2 >> 7) == 1 ? 2 : 0;
      auto* zone = dynamic_cast<StringStateDisplay*>(zoneDisplay.data());
      if (zone && index != 4) zone->SetStrum(index, flag - 1);
      const std::int64_t now = QDateTime::currentMSecsSinceEpoch() & 0x7FFFFFFF;
      QObject* to = nullptr;
      std::int64_t lParam = state + 256 + level * 65536;
      if (index == 0 || index == 1 || index == 2) to = indicators[std::size_t(index)];
      if (index == 5) to = indicators[3];
      if (index <= 2 || index == 5) lParam = state + flag * 256 + level * 65536;
      if (index == 3) to = firstArray[std::size_t(b3 & 15) % 6];
      if (index == 4) to = secondArray[std::size_t(b3 & 15) % 6];
      if (index > 5) break;
      post(to, CoreMessage::KbdNote, now, lParam);
      if (index == 4 && zone) zone->SetStringState(level, b3 >> 4);
      break;
    }
    case 5:
      if (CAccompCore* core = core_.load(); !core) {
        break;
      } else if (ChartDoc* doc = core->GetDocument()) {
        doc->Chart().SetCursor(ChartPos(b3 * 2048 + b2 * 8 + b1 / 32, b1 % 32), true);
      }
      break;
    default:
      break;
  }
}

void QtCoreNotifier::Post(CoreMessage message, std::int64_t wParam, std::int64_t lParam) {
  queueToTargets(core_, [message, wParam, lParam](UiTargets& t) { post(t.frame, message, wParam, lParam); });
}

}  // namespace zk::accomp
