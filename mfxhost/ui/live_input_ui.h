#pragma once
// The window's side of live MIDI input: Options > MIDI Input (remembered in the host's settings), the
// status-bar light with the count of dropped messages, and the watch for a device that goes away.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zk/mfxhost/live_input.h"
#include "zk/mm/midi_in.h"

class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTimer;

namespace zk::mfxhost {

class LiveInputControl : public QObject {
  Q_OBJECT
 public:
  // Where the remembered input is kept (HKEY_CURRENT_USER).
  static constexpr const char* kSettingsKey = "Software\\Zentrik\\mfxhost";
  static constexpr const char* kSettingsValue = "MidiInput";
  static constexpr int kPresenceCheckMs = 1000;

  // openOutput makes sure the output is open before input arrives (false: it is not).
  LiveInputControl(QObject* parent, Session& session, LiveInput::Output output, std::function<bool()> openOutput);
  ~LiveInputControl() override;

  // Adds Options > MIDI Input to the menu bar and the light to the status bar; the remembered input
  // opens once the event loop runs (a missing one is noted in the status bar).
  void install(QMenuBar* menus, QStatusBar* status);

  // Opens the named input in place of the current one ("" closes it) and remembers the choice.
  bool selectInput(const std::string& name);
  const std::string& currentInput() const { return current_; }
  bool inputOpen() const { return device_ != nullptr; }
  void setTrack(int track) { engine_->setTrack(track); }
  LiveInput& engine() { return *engine_; }
  // What the light shows: lit for a moment after each message; the drop count beside it.
  bool lightOn() const { return lit_; }
  QLabel* light() const { return light_; }
  // Looks once whether the open device is still there, or whether the one that went away is back
  // (then opens it again); the timer does this every second.
  void checkPresence();

 private:
  void updateLight();
  void showStatus(const QString& text);

  Session& session_;
  std::function<bool()> openOutput_;
  std::unique_ptr<LiveInput> engine_;
  std::unique_ptr<mm::MidiInDevice> device_;
  std::string current_;
  QLabel* light_ = nullptr;
  QStatusBar* status_ = nullptr;
  QTimer* timer_ = nullptr;
  std::uint64_t lastReceived_ = 0;
  qint64 litUntil_ = 0;
  qint64 nextPresenceCheck_ = 0;
  bool lit_ = false;
  bool away_ = false;  // the chosen input is missing: opened when it comes back
};

}  // namespace zk::mfxhost
