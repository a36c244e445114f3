#pragma once
// The names a track's filter gives the track's keys, listed as a sequencer's note views show them.
// A key pressed in the list plays on the track as the host's own note, handed to that filter.
#include <QDialog>
#include <cstdint>
#include <functional>

#include "zk/com/unknown.h"
#include "zk/mfx/key_names.h"

class QTreeWidget;

namespace zk::mfxhost {

class HostWindow;
class Session;

// The host's key-name slot and template: slot 0 of an empty record.
inline constexpr std::int32_t kKeyNameSlot = 0;

class KeyNamesDialog : public QDialog {
  Q_OBJECT
 public:
  // channel: the track's channel (0-15); songTick: the song position a played key is given.
  KeyNamesDialog(com::ComPtr<mfx::IMfxKeyNames> names, int channel, std::function<std::int32_t()> songTick,
                 QWidget* parent = nullptr);
  ~KeyNamesDialog() override;

  // Asks the filter to build or refresh its names and lists them; the number of keys listed.
  int refresh();
  QTreeWidget* list() const { return list_; }
  // The key's note on (velocity 100) and, on release, its note off, on the track's channel.
  void pressKey(int key);
  void releaseKey();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  com::ComPtr<mfx::IMfxKeyNames> names_;
  int channel_;
  std::function<std::int32_t()> songTick_;
  QTreeWidget* list_ = nullptr;
  int pressed_ = -1;
};

// The first filter of the track's chain that names keys, and the track's channel (0 when it has
// none); null when no filter of the track names keys.
com::ComPtr<mfx::IMfxKeyNames> keyNamesOfTrack(Session& session, std::size_t track, int& channel);
// Shows the key names of a track (a message when none of its filters names keys).
void showKeyNames(HostWindow& window, std::size_t track);

}  // namespace zk::mfxhost
