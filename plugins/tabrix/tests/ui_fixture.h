/*
 * Runs the real filter behind the widgets and drives them with events sent straight to them.
 * UiTest builds the data folder and the filter and puts its own message sink and beep counter in
 * place before each test; derived fixtures call its SetUp first and then make their widgets.
 * UiTabrix hands its work on to Tabrix except where a flag or a recorder steps in. Work that
 * widgets post for later is carried out by settle().
 */
#pragma once
// The page's tests: a filter over a temporary data folder that answers ITabrix, records host
// commands and messages, and a few event helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cstdlib>
#include <memory>
#include <string>

#include "test_util.h"
#include "zk/tabrix/ids.h"
#include "zk/tabrix/tabrix.h"
#include "zk/tabrix/ui/kit.h"
#include "zk/ui/messages.h"

namespace zk::tabrix::test {

class UiTabrix final : public Tabrix {
 public:
  using Tabrix::Tabrix;
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    if (iid == IID_ITabrix || iid == com::IID_IUnknown) {
      *out = static_cast<ITabrix*>(this);
      AddRef();
      return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return ++refs; }
  com::ULONG Release() override { return --refs; }
  void Random() override {
    ++randoms;
    Tabrix::Random();
  }
  int IsHostLinkInactive() override { return linkInactive; }
  com::HRESULT RenderLoop(shared::CUniStream& s) override {
    if (renderFails) return com::E_FAIL;
    return Tabrix::RenderLoop(s);
  }
  int refs = 1;
  int randoms = 0;
  // 1 leaves channel and port editable in the settings dialog, 0 makes it disable them.
  int linkInactive = 1;
  bool renderFails = false;
  std::vector<std::uint32_t> commands;

 protected:
  void postHostCommand(std::uint32_t c) override { commands.push_back(c); }
  void showOfflineWarning() override {}
};

struct UiTest : ::testing::Test {
  // Declared before the filter and so destroyed after it: the folder outlasts the filter that uses
  // it.
  TempDir dir;
  std::unique_ptr<UiTabrix> f;
  zk::ui::RecordingMessageSink sink;
  zk::ui::MessageSink* oldSink = nullptr;
  int beeps = 0;
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    makeDataFolder(dir.path());
    f = std::make_unique<UiTabrix>(dir.path());
    oldSink = zk::ui::setMessageSink(&sink);
    ui::beep = [this] { ++beeps; };
  }
  void TearDown() override {
    // The sink and the beep counter are members of this test, so the global hooks must let go of
    // them before it is destroyed.
    zk::ui::setMessageSink(oldSink);
    ui::beep = [] { QApplication::beep(); };
  }
  std::filesystem::path loops() const { return dir.path() / "Loops"; }
};

inline void settle() {
  // Handling one event may post another, so a single pass might leave some waiting.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

inline void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent e(QEvent::KeyPress, k, m, text);
  QApplication::sendEvent(w, &e);
}

inline void type(QWidget* w, const QString& chars) {
  for (QChar c : chars) {
    // Characters that are no digit or sign are taken to be letters: q becomes Key_A + 16.
    int k = c.isDigit()             ? Qt::Key_0 + c.digitValue()
            : c == QLatin1Char('-') ? Qt::Key_Minus
            : c == QLatin1Char('+') ? Qt::Key_Plus
                                    : Qt::Key_A + (c.toUpper().unicode() - 'A');
    key(w, k, Qt::NoModifier, QString(c));
  }
}

// held is the state after the event, so releasing the only button passes NoButton. The point may
// lie outside the widget, as it does for a widget that has captured the mouse.
inline void mouse(QWidget* w, QEvent::Type t, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
  QMouseEvent e(t, QPointF(at), w->mapToGlobal(QPointF(at)), b, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A delta of 120 is one notch of an ordinary wheel.
inline void wheel(QWidget* w, int delta) {
  QWheelEvent e(QPointF(3, 3), QPointF(3, 3), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

}  // namespace zk::tabrix::test
