// The settings report's lines and the web page's bytes for fixed settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings_report.h"
#include "zk/files.h"

using namespace zk::app::report;

namespace {

// Built from the source folder set at compile time, so the fixture is found whatever the working
// directory is.
const std::filesystem::path kData = std::filesystem::path(ZK_SOURCE_DIR) / "app" / "report" / "tests" / "data";

// Tracks differ only in their number. The patch holds angle brackets to show escaping on the page,
// and the velocity map ends in a space to show that the report keeps values untrimmed.
TrackValues track(int n) {
  TrackValues t;
  t.n = n;
  t.patch = "Grand <Piano>";
  t.minVel = "40";
  t.maxVel = "100";
  t.start = "36";
  t.stop = "84";
  t.pitch = "Red";
  t.tie = "1";
  t.duration = "8";
  t.eMap = "1.00 0.50 ";
  t.dMap = "12";
  t.rMap = "qq*3E";
  t.placement = "4 MIDI Ticks";
  t.pan = "64";
  t.mod = "0";
  t.bank = "0";
  t.reverb = "40";
  t.chorus = "0";
  return t;
}

// Both options are set against their defaults so that their optional lines appear. The two bank
// paths use different separators, and the second adds an ampersand, which covers cutting and
// escaping together. Tracks keep the order of the argument.
SettingsSnapshot fixture(std::vector<int> active) {
  SettingsSnapshot s;
  s.projectSection = "Sea & Sky";
  s.key = "D";
  s.scale = "Major";
  s.timeSignature = "3/4";
  s.tempo = "96";
  s.step = "2";
  s.seed = "-77";
  s.limit = "8192";
  s.track10Percussion = false;
  s.boostDynamics = true;
  s.scanTypeName = "Linear Scan";
  s.banks = {"/home/u/Banks/Default.bank", "C:\\Banks\\Strings & Co.bank"};
  for (int n : active) s.tracks.push_back(track(n));
  return s;
}

TEST(SettingsReport, LinesAreTabAlignedInOrder) {
  const std::vector<std::string> expected = {
      "\r\n\r\n",
      "Title:\tUntitled",
      "Key:\t\tD Major",
      "Time Signature:\t3/4",
      "Tempo:\t\t96",
      "",
      "Pixel Scan Step:\t2",
      "Random Seed:\t-77",
      "\tTrack 10 Remapped\tYes",
      "\tBoost Dynamics\tYes",
      "\tLimit\t8192",
      "\tLinear Scan",
      "\tBank0 /home/u/Banks/Default.bank",
      "\tBank1 C:\\Banks\\Strings & Co.bank",
      "Track 3",
      "\tPatch:\t\tGrand <Piano>",
      "\tMin Velocity:\t\t40",
      "\tMax Velocity:\t\t100",
      "\tRange Start:\t36",
      "\tRange Stop:\t84",
      "\tPitch Map:\tRed",
      "\tTie:\t\t1",
      "\tDuration:\t\t8",
      "\tVelocity Map:\t1.00 0.50 ",
      "\tDuration Map:\t12",
      "\tRhythm Map:\t\tqq*3E",
      "\tNote Placement:\t4 MIDI Ticks",
      "\tPan:\t\t64",
      "\tMod:\t\t0",
      "\tBank:\t\t0",
      "\tReverb:\t\t40",
      "\tChorus:\t\t0",
      "",
  };
  // Comparing the whole vector pins order, tabs and the closing empty line at once.
  EXPECT_EQ(ReportLines(fixture({3}), "Untitled"), expected);
}

TEST(SettingsReport, DefaultOptionsLeaveOutTheirLines) {
  SettingsSnapshot s = fixture({});
  s.track10Percussion = true;
  s.boostDynamics = false;
  s.banks.clear();
  const auto lines = ReportLines(s, "Song");
  EXPECT_EQ(lines[1], "Title:\tSong");
  // With no tracks, banks or optional lines, ten elements remain: the blank start, four headings,
  // an empty line, step, seed, limit and scan type.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[8], "\tLimit\t8192");
  EXPECT_EQ(lines[9], "\tLinear Scan");
  // Sixteen characters are three line feeds, the eleven of the title line, its line feed and the
  // "K" of the next line.
  EXPECT_EQ(ReportPlainText(s, "Song").substr(0, 16), "\n\n\nTitle:\tSong\nK");
}

// The quote in the page name would end the SRC attribute early if it were not escaped.
WebPageInfo pageInfo() {
  WebPageInfo i;
  i.composer = "A&B <x>";
  i.webName = "Sea\"page";
  i.midiName = "sea & sky";
  i.width = 200;
  i.height = 150;
  i.timeText = "";  // nothing loaded for playback yet
  return i;
}

TEST(WebPage, BytesMatchTheFixturePage) {
  const std::string page = JoinCrLf(WebPageLines(fixture({1, 2, 4}), pageInfo()));
  const bool same = page == zk::readTextFile(kData / "fixture_page.html");
  // The page is written out only on a mismatch, and to the build folder, so the stored fixture
  // stays untouched and the two can be compared.
  if (!same) zk::writeFileAtomic(std::filesystem::path(ZK_BINARY_DIR) / "fixture_page.actual.html", page);
  EXPECT_TRUE(same) << "actual page written to fixture_page.actual.html in the build folder";
}

TEST(WebPage, ValuesAreEscapedAndRowsCloseAfterMultiplesOfFour) {
  const auto lines = WebPageLines(fixture({1, 2, 4}), pageInfo());
  const std::string page = JoinCrLf(lines);
  EXPECT_NE(page.find("<!-- Composition created by A&amp;B &lt;x&gt; with Tonalith -->"), std::string::npos);
  EXPECT_NE(page.find("Sea &amp; Sky</TITLE>"), std::string::npos);
  EXPECT_NE(page.find("Patch:&nbsp;&nbsp;<B>Grand &lt;Piano&gt;</B><BR>"), std::string::npos);
  EXPECT_NE(page.find("<IMG SRC=\"tnlSea&quot;page.jpg\" WIDTH=\"200\" HEIGHT=\"150\"><P>"), std::string::npos);
  EXPECT_NE(page.find("<A HREF=\"sea &amp; sky.mid\">MIDI File</A>"), std::string::npos);
  EXPECT_NE(page.find("<TD>Bank1</TD><TD><B>Strings &amp; Co.bank</B>"), std::string::npos);
  EXPECT_NE(page.find("<P>Time: <B></B>"), std::string::npos);
  // The composer is the only value containing this text, so finding it would mean that it reached
  // the page unescaped.
  EXPECT_EQ(page.find("<x>"), std::string::npos);
  // the closing of track 4's cell ends the row
  std::vector<std::string> closings;
  // rfind with position 0 tests for a prefix. The picture cell's closing also starts this way and
  // is filtered out, which leaves one closing for each track.
  for (const auto& l : lines)
    if (l.rfind("</TD>", 0) == 0 && l != "</TD></TR>") closings.push_back(l);
  EXPECT_EQ(closings, (std::vector<std::string>{"</TD>", "</TD>", "</TD></TR><TR>"}));

  // Four tracks, but none with a number divisible by four, so no row break may appear; counting
  // cells instead would add one after track 5.
  const auto noMultiple = WebPageLines(fixture({1, 2, 3, 5}), pageInfo());
  EXPECT_EQ(std::count(noMultiple.begin(), noMultiple.end(), "</TD></TR><TR>"), 0);
}

TEST(WebPage, TimeParagraphAndComposerFallbacks) {
  WebPageInfo i = pageInfo();
  i.composer.clear();
  i.timeText = "0:00:00";
  const std::string zero = JoinCrLf(WebPageLines(fixture({1}), i));
  EXPECT_NE(zero.find("<!-- Composition created by Anonymous with Tonalith -->\r\n"), std::string::npos);
  EXPECT_EQ(zero.find("Time:"), std::string::npos);
  i.timeText = "0:03:21";
  // The surrounding line ends also fix the place of the paragraph: on its own line, directly
  // before the picture cell closes.
  EXPECT_NE(JoinCrLf(WebPageLines(fixture({1}), i)).find("\r\n<P>Time: <B>0:03:21</B>\r\n</TD></TR>\r\n"),
            std::string::npos);
}

}  // namespace
