#pragma once
// The small forms of Tonalith and the two helper components they use.
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class QButtonGroup;
class QSpinBox;
class QLineEdit;
class QPushButton;
class QGroupBox;

namespace zk::app {

// File bytes carried by a form; written out on demand.
class FileResource {
 public:
  FileResource() = default;
  explicit FileResource(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
  const std::vector<std::uint8_t>& data() const { return data_; }
  // Writes the bytes (an empty resource gives an empty file). Throws zk::FileError.
  void saveToFile(const std::filesystem::path& path) const;
  // An empty composition: a format-1 Standard MIDI File with one empty track, 8 ticks per quarter.
  static FileResource emptyComposition();

 private:
  std::vector<std::uint8_t> data_;
};

// Starts the updater program with the program's version and path, then asks the program to end.
class Updrift {
 public:
  Updrift();
  QString url;  // update address passed to the updater
  QString currentVersion = "0.0.0.0";
  bool canQuit = true;
  bool useVerInfo = true;
  QString fileVersion;  // the program's version, read at creation
  QStringList extraArgs{"def", "def", "def", "def", "def", "def"};
  // The updater, looked for in the program's folder only.
  QString programPath;
  // Called when the updater was started; ends the program through its normal close.
  std::function<void()> requestQuit;
  // Starter, replaceable for tests: (program, arguments) -> started.
  std::function<bool(const QString&, const QStringList&)> starter;

  // The arguments the updater gets.
  QStringList arguments(const QString& ownPath) const;
  // True when the updater was started (the program is then ending).
  bool execute();
  // "1.2.3" -> the version text the program reports ("0.0.0.0" when it has fewer than 7 characters).
  static QString programFileVersion();
};

// One word-wrapped label on a borderless window centred on its owner.
class ProgressForm : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressForm(QWidget* owner);
  void showText(const QString& text);
  void closeProgress();
  QString text() const;

 private:
  QWidget* owner_;
  QLabel* label_;
};

// "Goto Position": bar, beat and tick, clamped to the song by the caller's limits.
class GotoForm : public QDialog {
  Q_OBJECT
 public:
  struct Limits {
    int bars = 1;  // bars in the song (1-based bar runs 1..bars)
    int beatsPerBar = 4;
    int ticksPerBeat = 8;
  };
  GotoForm(QWidget* parent, int bar1, int beat1, int tick, Limits limits,
           std::function<void(int bar0, int beat0, int tick)> apply);
  QSpinBox* edBar;
  QSpinBox* edBeat;
  QSpinBox* edTick;
  void btnApplyClick();
  void btnSetClick();

 private:
  Limits limits_;
  std::function<void(int, int, int)> apply_;
};

// "MIDI Device": one radio button per output device; a click stores the choice at once.
class MidiDeviceForm : public QDialog {
  Q_OBJECT
 public:
  MidiDeviceForm(QWidget* parent, const QStringList& devices, int current,
                 std::function<void(int index, const QString& name)> chosen);
  QGroupBox* grpMIDIDevice;
  QButtonGroup* buttons;
  void grpMIDIDeviceClick(int index);

 private:
  QStringList devices_;
  std::function<void(int, const QString&)> chosen_;
};

// The splash and program-information window.
class SplashForm : public QWidget {
  Q_OBJECT
 public:
  // info: shown by "Program Info" (no closing timer, the update hint under the logo).
  SplashForm(QWidget* owner, bool info);
  Updrift updrift;
  QString downloadUrl;
  QTimer timer;
  QLabel* lblVersion;
  QLabel* lblHint;
  QLabel* image;
  void imageClick();
  static QImage drawLogo(const QSize& size);

 protected:
  void showEvent(QShowEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QWidget* owner_;
};

// "User Information": composer, copyright year and holder.
class UserInfoForm : public QDialog {
  Q_OBJECT
 public:
  UserInfoForm(QWidget* parent, const QString& composer, const QString& year, const QString& holder);
  QLineEdit* edtComposer;
  QLineEdit* edtYear;
  QLineEdit* edtCopyright;
  void edtComposerExit();
  QString composer, year, holder;  // written back by OK only
  void btnOKClick();
};

// A link line of the credits: opens its own text; blue with a lower-right shadow under the mouse.
class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit LinkLabel(const QString& url, QWidget* parent = nullptr);
  bool hovered() const { return hovered_; }
  static std::function<void(const QString&)> opener;  // replaceable for tests

 protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  bool hovered_ = false;
};

class CreditsForm : public QDialog {
  Q_OBJECT
 public:
  explicit CreditsForm(QWidget* parent);
};

}  // namespace zk::app
