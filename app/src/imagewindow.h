#pragma once
// TfrmImage: the picture window. It keeps the clean working copy of the picture (what the scans
// read and the edits change) and shows a display copy on which the scans draw their markers.
#include <QImage>
#include <QWidget>
#include <filesystem>
#include <functional>

#include "zk/pictomusic/picture.h"
#include "zk/pictomusic/scan.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace zk::app {

class ImageWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ImageWindow(QWidget* owner);

  // The working copy and the displayed picture.
  const zk::pic::Picture& working() const { return working_; }
  const QImage& displayed() const { return display_; }
  void setPicture(zk::pic::Picture p);  // new working copy, shown clean; caption "Image - w x h"
  void restoreDisplay();                // displayed := working copy (erases scan markers)
  void drawMarker(const zk::pic::ScanMarker& m);
  void repaintImage();

  int phraseLimit() const { return phraseLimit_; }
  void setPhraseLimit(int v) { phraseLimit_ = v; }
  void setSliderQuietly(int v);
  void resetShrink();

  // Where the picture came from (for Grayscale) and the main window's values it uses.
  std::function<std::filesystem::path()> imageFile;
  std::function<void()> edited;            // clears the main window's SettingsSaved
  std::function<void(int)> effectChanged;  // the main window's ImageEffect
  std::function<int()> imageEffect;
  std::function<std::pair<int, int>()> presetSize;

  void btnShrinkClick();
  void btnNegativeClick();
  void btnFormatClick();
  void btnGrayscaleClick();
  void btnPresetClick();
  void TrackBarChange(int v);
  void TrackBarChanged();
  void saveDisplayed(const std::filesystem::path& path) const;

  QLabel* Image;
  QPushButton* btnPreset;
  QPushButton* btnShrink;
  QPushButton* btnFormat;
  QPushButton* btnGrayscale;
  QPushButton* btnNegative;
  QCheckBox* chkResample;
  QSlider* TrackBar;
  QLabel* lblPos;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void updateCaption();
  static QImage toImage(const zk::pic::Picture& p, int limit);
  zk::pic::Picture working_;
  QImage display_;
  int phraseLimit_ = 8192;
};

}  // namespace zk::app
