#pragma once
// Help documents: local HTML files, opened at their start or at an anchor. A test installs a sink
// that records what was asked; without one, openHelp (in zk_ui) hands the file's URL to the desktop.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zk::ui {

class HelpSink {
 public:
  virtual ~HelpSink() = default;
  // anchor empty: the document's start. Answers whether the document was opened.
  virtual bool open(const std::filesystem::path& file, const std::string& anchor) = 0;
};

// Installs the process-wide help sink (nullptr: the desktop). Returns the previous one.
HelpSink* setHelpSink(HelpSink* sink);
HelpSink* helpSink();

// Remembers every request and answers true. Thread-safe.
class RecordingHelpSink : public HelpSink {
 public:
  struct Request {
    std::filesystem::path file;
    std::string anchor;
  };
  bool open(const std::filesystem::path& file, const std::string& anchor) override;
  std::vector<Request> requests() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

class ScopedHelpSink {
 public:
  explicit ScopedHelpSink(HelpSink& s) : previous_(setHelpSink(&s)) {}
  ~ScopedHelpSink() { setHelpSink(previous_); }
  ScopedHelpSink(const ScopedHelpSink&) = delete;
  ScopedHelpSink& operator=(const ScopedHelpSink&) = delete;

 private:
  HelpSink* previous_;
};

// Opens a help document through the installed sink, else in the desktop's browser (zk_ui).
bool openHelp(const std::filesystem::path& file, const std::string& anchor = {});

}  // namespace zk::ui
