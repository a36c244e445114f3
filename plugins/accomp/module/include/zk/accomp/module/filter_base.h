#pragma once
// The base of the accompaniment filter: the host services, the cached host track, and its place in
// the shared host poll. The first filter that connects sets up what all of them share (the host
// integration, the key filter on the host's application, the 2000 ms host poll); the last that
// disconnects takes it down. Set-up, tear-down and the list change under the list's one lock.
#include <QEvent>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "zk/com/unknown.h"
#include "zk/frame/filter_base.h"
#include "zk/mfx/host_services.h"
#include "zk/mfx/mfx.h"
#include "zk/shared/host_poll.h"
#include "zk/shared/live_filters.h"
#include "zk/shared/track_info.h"

class QWidget;

namespace zk::accomp {

// What the base hands on to the core.
class IFilterCore {
 public:
  virtual void OnStart(std::int32_t tick) = 0;
  virtual void OnLoop(std::int32_t restartTick) = 0;
  virtual void OnStop() = 0;
  // A live input message: status | data1 << 8 | data2 << 16.
  virtual void PutRealTimeMessage(std::uint32_t message) = 0;

 protected:
  ~IFilterCore() = default;
};

class CMfxFilterBase : public frame::FilterBase, public shared::LiveFilter {
 public:
  CMfxFilterBase(const com::CLSID& classId, const com::CLSID& pageClassId, IFilterCore* core);

  com::HRESULT Connect(com::IUnknown* context) override;
  // Does nothing to the shared set-up unless this filter is connected.
  com::HRESULT Disconnect() override;
  com::HRESULT BeginPlay(std::int32_t tick, mfx::IHostEventQueue* out) override;
  com::HRESULT LoopPlay(std::int32_t restartTick, std::int32_t stopTick, mfx::IHostEventQueue* out) override;
  com::HRESULT EndPlay(std::int32_t tick, mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) override;

  // The slice window: from = thru becomes from..songEnd; a window running backwards answers -1;
  // without the integration 1; else 0 in playback and 1 when the context was off-line.
  std::int32_t CheckWindow(std::int32_t from, std::int32_t& thru, std::int32_t songEnd);

  // Writes the text ("For Help, press F1" when empty) into the host's status bar when the focus
  // is in window or force is set.
  static void ShowStatusPrompt(QWidget* window, const std::string& text, bool force);

  // The filter takes over its track's channel and port (the poll's step, GUI thread).
  virtual void SyncTrackParams() = 0;

  // LiveFilter
  mfx::IMfxEventFilter* hostFilter() override { return this; }
  shared::CCWTrackInfo& trackInfo() override { return trackInfo_; }
  void hostPollStep() override { SyncTrackParams(); }

  com::ComPtr<mfx::IHostTempoClock> tempoClock() const;
  com::ComPtr<mfx::IHostMeterService> meterService() const;
  com::ComPtr<mfx::IHostKeyService> keyService() const;
  bool connected() const { return connected_.load(); }
  bool offline() const { return offline_.load(std::memory_order_relaxed); }
  IFilterCore* core() const { return core_; }

  // Connected filters of the module.
  static std::size_t ConnectedCount();

 protected:
  ~CMfxFilterBase() override;

 private:
  IFilterCore* core_;
  shared::CCWTrackInfo trackInfo_;
  mfx::HostServicesHolder services_;
  std::atomic<bool> connected_{false};
  // The connection's context answered the off-line marker.
  std::atomic<bool> offline_{false};
};

// Asked of a plug-in window before the host gets Space or 'W' (key 0x20 or 0x57): a window that
// wants the key sets a non-zero answer; otherwise the key becomes the host's command.
class WantBlankEvent : public QEvent {
 public:
  explicit WantBlankEvent(int key) : QEvent(eventType()), key_(key) {}
  static QEvent::Type eventType();
  int key() const { return key_; }
  int answer() const { return answer_; }
  void setAnswer(int a) { answer_ = a; }

 private:
  int key_;
  int answer_ = 0;
};

// Marks a window (and what it holds) as the plug-in's, for the key filter.
void MarkPluginWindow(QWidget* window);
bool IsPluginWindow(const QWidget* widget);

// The shared GUI-side objects, for tests: whether the key filter is installed and the poll runs,
// and one poll step as the timer runs it.
bool HostKeyFilterInstalled();
bool HostPollRunning();
void HostPollNow();

}  // namespace zk::accomp
