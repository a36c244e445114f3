#pragma once
// What every screenshot program shares: the command line "PROGRAM OUTPUT_FOLDER", PNG files written
// into that folder with a failed write turned into the exit code, and letting queued events run.
#include <QDir>
#include <QString>
#include <filesystem>
#include <string>

class QImage;
class QPixmap;
class QWidget;

namespace zk::shots {

class ShotTool {
 public:
  // Reads the folder from argv[1] and makes it; without one, prints the usage and ok() is false with
  // rc() 2. Audio stays off. Made after the QApplication.
  ShotTool(int argc, char** argv);
  bool ok() const { return ok_; }
  // 0, 1 after any failure, 2 without a folder.
  int rc() const { return rc_; }
  const QDir& dir() const { return dir_; }
  QString path(const QString& name) const { return dir_.filePath(name); }

  // Writes the picture as NAME (with its .png) into the folder; a failure is printed and counted.
  bool save(const QPixmap& picture, const QString& name);
  bool save(const QImage& picture, const QString& name);
  bool save(QWidget& w, const QString& name);
  // Shows the window, lets its events run, then saves it.
  bool show(QWidget& w, const QString& name);
  // Prints the message; the exit code becomes 1. Returns false.
  bool fail(const QString& message);

 private:
  QDir dir_;
  bool ok_ = false;
  int rc_ = 0;
};

// A private folder for the program's files, named by prefix and the process id; it and everything in
// it are removed at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // Copies a file or folder in, as name (its own name when empty); returns the copy's path.
  std::filesystem::path copy(const std::filesystem::path& from, const std::filesystem::path& name = {}) const;

 private:
  std::filesystem::path path_;
};

// Lets queued events run (layouts, repaints, timers): a few rounds, or for ms milliseconds.
void settle(int ms = 0);

}  // namespace zk::shots
