#pragma once
// The host's dialogs for a track's properties and for the loop region.
#include <QDialog>
#include <QStringList>
#include <memory>
#include <optional>

#include "zk/mfxhost/session.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zk::mfxhost {

class TrackPropertiesDialog : public QDialog {
  Q_OBJECT
 public:
  // ports: the output devices by number (the built-in synthesizer first).
  TrackPropertiesDialog(const TrackProperties& p, const QStringList& ports, QWidget* parent = nullptr);
  TrackProperties properties() const;

 private:
  QLineEdit* name_;
  QComboBox* port_;
  std::string absentPort_;  // the last item names it
  QComboBox* channel_;
  QSpinBox* bank_;
  QComboBox* method_;
  QSpinBox* patch_;
  QSpinBox* volume_;
  QSpinBox* pan_;
  QCheckBox* mute_;
  QCheckBox* solo_;
};

// "m:b:t" (bars and beats from 1) in ticks through the song's meter; nullopt when the text is not
// three numbers or lies outside the song's time.
std::optional<std::int32_t> ticksOfMbt(const SongMaps& maps, const QString& text);
QString mbtOfTicks(const SongMaps& maps, std::int32_t tick);

class LoopDialog : public QDialog {
  Q_OBJECT
 public:
  LoopDialog(const LoopRegion& loop, std::shared_ptr<const SongMaps> maps, QWidget* parent = nullptr);
  // The region as entered; nullopt (with the reason shown) while a field is not a position or the
  // end does not lie after the start.
  std::optional<LoopRegion> region() const;

  void accept() override;

 private:
  void check();

  std::shared_ptr<const SongMaps> maps_;
  QLineEdit* start_;
  QLineEdit* end_;
  QCheckBox* on_;
  QLabel* problem_;
  QPushButton* ok_ = nullptr;
};

}  // namespace zk::mfxhost
