#pragma once
// The settings report and the web page of the current composition, as text lines. No Qt: the
// window side fills a SettingsSnapshot from its controls.
#include <string>
#include <string_view>
#include <vector>

namespace zk::app::report {

// One active track's values, as the controls show them.
struct TrackValues {
  int n = 0;
  std::string patch, minVel, maxVel, start, stop, pitch, tie, duration;
  std::string eMap, dMap, rMap, placement, pan, mod, bank, reverb, chorus;
};

struct SettingsSnapshot {
  std::string projectSection;            // the project's name
  std::string key, scale;                // item texts
  std::string timeSignature;             // beats + "/" + value
  std::string tempo, step, seed, limit;  // as shown
  bool track10Percussion = true;
  bool boostDynamics = false;
  std::string scanTypeName;
  std::vector<std::string> banks;   // full paths of the loaded banks, in order
  std::vector<TrackValues> tracks;  // the active tracks, by number
};

// The report's lines; the first is CR LF CR LF (blank lines at the top).
std::vector<std::string> ReportLines(const SettingsSnapshot& s, const std::string& title);
// The report as plain text for a text document: lines joined by "\n", CR LF as "\n".
std::string ReportPlainText(const SettingsSnapshot& s, const std::string& title);

struct WebPageInfo {
  std::string composer;       // empty: "Anonymous"
  std::string webName;        // the page's file name without folder and extension
  std::string midiName;       // the project's MIDI file name without folder and extension
  int width = 0, height = 0;  // the picture as shown
  std::string timeText;       // the length of the loaded file as the status bar shows it
};

// Text for HTML: & < > " ' as entities.
std::string HtmlEscape(std::string_view text);
// The last component of a path written with "/" or "\" separators.
std::string BareFileName(std::string_view path);

// The page's lines (values escaped).
std::vector<std::string> WebPageLines(const SettingsSnapshot& s, const WebPageInfo& info);
// The lines, each followed by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);

}  // namespace zk::app::report
