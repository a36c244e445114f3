/*
 * Turns a settings snapshot into two texts: a tab-aligned report and an HTML page. Both builders
 * return lines and leave the line ends to a joining step: ReportPlainText puts line feeds between
 * the report's lines, while JoinCrLf ends each page line with CR LF. Report values go in
 * unchanged, whereas the page's text values pass through HtmlEscape first. Nothing is kept between
 * calls, so equal input gives equal text, which the byte comparison in the tests relies on.
 */
#include "settings_report.h"

namespace zk::app::report {

// Elements carry no line end of their own, except the first. The tabs after each label are part of
// the expected output and differ from label to label, so a changed count breaks the exact
// comparison in the tests.
std::vector<std::string> ReportLines(const SettingsSnapshot& s, const std::string& title) {
  std::vector<std::string> out;
  // One element holding two breaks. Joined by ReportPlainText it yields three line feeds before
  // "Title:", two from here and one as the separator.
  out.push_back("\r\n\r\n");
  out.push_back("Title:\t" + title);
  out.push_back("Key:\t\t" + s.key + " " + s.scale);
  out.push_back("Time Signature:\t" + s.timeSignature);
  out.push_back("Tempo:\t\t" + s.tempo);
  out.push_back("");
  out.push_back("Pixel Scan Step:\t" + s.step);
  out.push_back("Random Seed:\t" + s.seed);
  // These two options get a line only when they differ from the snapshot's defaults, so the number
  // of lines before the banks varies between two and four after the seed.
  if (!s.track10Percussion) out.push_back("\tTrack 10 Remapped\tYes");
  if (s.boostDynamics) out.push_back("\tBoost Dynamics\tYes");
  out.push_back("\tLimit\t" + s.limit);
  out.push_back("\t" + s.scanTypeName);
  for (std::size_t i = 0; i < s.banks.size(); ++i) out.push_back("\tBank" + std::to_string(i) + " " + s.banks[i]);
  for (const TrackValues& t : s.tracks) {
    out.push_back("Track " + std::to_string(t.n));
    out.push_back("\tPatch:\t\t" + t.patch);
    out.push_back("\tMin Velocity:\t\t" + t.minVel);
    out.push_back("\tMax Velocity:\t\t" + t.maxVel);
    out.push_back("\tRange Start:\t" + t.start);
    out.push_back("\tRange Stop:\t" + t.stop);
    out.push_back("\tPitch Map:\t" + t.pitch);
    out.push_back("\tTie:\t\t" + t.tie);
    out.push_back("\tDuration:\t\t" + t.duration);
    out.push_back("\tVelocity Map:\t" + t.eMap);
    out.push_back("\tDuration Map:\t" + t.dMap);
    out.push_back("\tRhythm Map:\t\t" + t.rMap);
    out.push_back("\tNote Placement:\t" + t.placement);
    out.push_back("\tPan:\t\t" + t.pan);
    out.push_back("\tMod:\t\t" + t.mod);
    out.push_back("\tBank:\t\t" + t.bank);
    out.push_back("\tReverb:\t\t" + t.reverb);
    out.push_back("\tChorus:\t\t" + t.chorus);
    // The empty element separates tracks; after the last track it makes the joined text end in a
    // line feed.
    out.push_back("");
  }
  return out;
}

std::string ReportPlainText(const SettingsSnapshot& s, const std::string& title) {
  std::string text;
  bool first = true;
  for (const std::string& line : ReportLines(s, title)) {
    if (!first) text += '\n';
    first = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The length test comes first so that the look-ahead stays inside the line. A CR LF pair
      // becomes one line feed, with the extra increment skipping its second half; a lone CR is
      // copied as it is.
      if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
        text += '\n';
        ++i;
      } else {
        text += line[i];
      }
    }
  }
  return text;
}

// Works in one pass over the original text, so the ampersands it inserts are not escaped again:
// "<" gives "&lt;". Calling it twice would turn that into "&amp;lt;", so callers must hand over
// raw values.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Accepts both separators on every platform, so "C:\Banks\Strings & Co.bank" gives "Strings &
// Co.bank". A path without a separator comes back whole, and one ending in a separator gives an
// empty name.
std::string BareFileName(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::vector<std::string> WebPageLines(const SettingsSnapshot& s, const WebPageInfo& info) {
  auto e = [](std::string_view v) { return HtmlEscape(v); };
  const std::string composer = info.composer.empty() ? "Anonymous" : info.composer;
  std::vector<std::string> out;
  out.push_back("<HTML><HEAD><TITLE>");
  out.push_back(e(s.projectSection) + "</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\">");
  out.push_back("<!-- Composition created by " + e(composer) + " with Tonalith -->");
  out.push_back("<TABLE CELLPADDING=\"3\" BORDER=\"0\">");
  out.push_back("<TR><TD>Key</TD><TD><B>" + e(s.key) + " " + e(s.scale) + "</B></TD>");
  // The picture's cell belongs to the Key row, which stays open until the link and the time have
  // been added, and spans down beside the setting rows that follow.
  out.push_back("<TD>&nbsp;</TD><TD ROWSPAN=\"9\" VALIGN=\"TOP\"><IMG SRC=\"tnl" + e(info.webName) + ".jpg\" WIDTH=\"" +
                std::to_string(info.width) + "\" HEIGHT=\"" + std::to_string(info.height) + "\"><P>");
  out.push_back("<A HREF=\"" + e(info.midiName) + ".mid\">MIDI File</A>");
  // Only the exact text "0:00:00" drops the paragraph; an empty text still writes it, with nothing
  // between the bold tags.
  if (info.timeText != "0:00:00") out.push_back("<P>Time: <B>" + e(info.timeText) + "</B>");
  out.push_back("</TD></TR>");
  // Escapes the value but not the label, so labels must already be valid HTML.
  auto row = [&](const std::string& label, const std::string& value) {
    out.push_back("<TR><TD>" + label + "</TD><TD><B>" + e(value) + "</B></TD></TR>");
  };
  row("Time Signature", s.timeSignature);
  row("Tempo", s.tempo);
  row("Pixel Scan Step", s.step);
  row("Random Seed", s.seed);
  if (!s.track10Percussion) row("Track 10 Remapped", "Yes");
  if (s.boostDynamics) row("Boost Dynamics", "Yes");
  row("Limit", s.limit);
  out.push_back("<TR><TD><B>" + e(s.scanTypeName) + "</B></TD></TR>");
  // The page shows just the file name, where the report prints the full path. The raw path is cut
  // first and row() escapes the result.
  for (std::size_t i = 0; i < s.banks.size(); ++i) row("Bank" + std::to_string(i), BareFileName(s.banks[i]));
  out.push_back("</TABLE>");
  out.push_back("<TABLE CELLPADDING=\"3\" BORDER=\"1\"><TR>");
  for (const TrackValues& t : s.tracks) {
    out.push_back("<TD VALIGN=\"TOP\">Track <B>" + std::to_string(t.n) + "</B><BR>");
    auto value = [&](const char* label, const std::string& v) {
      out.push_back(std::string(label) + ":&nbsp;&nbsp;<B>" + e(v) + "</B><BR>");
    };
    value("Patch", t.patch);
    value("Min Velocity", t.minVel);
    value("Max Velocity", t.maxVel);
    value("Range Start", t.start);
    value("Range Stop", t.stop);
    value("Pitch Map", t.pitch);
    value("Tie", t.tie);
    value("Duration", t.duration);
    value("Velocity Map", t.eMap);
    value("Duration Map", t.dMap);
    value("Rhythm Map", t.rMap);
    value("Note Placement", t.placement);
    value("Pan", t.pan);
    value("Mod", t.mod);
    value("Bank", t.bank);
    value("Reverb", t.reverb);
    value("Chorus", t.chorus);
    // Rows break by track number, not by the count of cells: tracks 1, 2, 4 give three cells and
    // then a new row, while 1, 2, 3, 5 stay in one row.
    out.push_back(t.n % 4 == 0 ? "</TD></TR><TR>" : "</TD>");
  }
  out.push_back("</TABLE></BODY></HTML>");
  return out;
}

// The last line gets its CR LF too, unlike the join in ReportPlainText; an empty list gives an
// empty text.
std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

}  // namespace zk::app::report
