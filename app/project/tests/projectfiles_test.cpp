// The project and settings file formats, without windows.
#include <gtest/gtest.h>

#include <string>

#include "inifile.h"
#include "projectfiles.h"
#include "settingsfile.h"

using namespace zk::app;

namespace {

// Checks the project and settings formats on text in memory, with no files or windows. Text for
// reading goes through ini() into an IniFile and from there to ReadProjectValues() or
// ReadSettings(), while ProjectText() and SettingsText() are compared with exact bytes. The path
// tests come first because the project format builds on them: what RelativePath() writes,
// MakeFileInfo() must resolve again.
IniFile ini(const std::string& text) {
  IniFile f;
  f.parse(text);
  return f;
}

std::string ones(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += i ? " 1" : "1";
  return s;
}

}  // namespace

TEST(FileInfo, SplitsPathsAndResolvesAgainstTheBase) {
  struct Case {
    const char* path;
    const char* base;
    const char* name;
    const char* folder;
    const char* full;
    const char* ext;
  };
  // Relative paths are joined to the base and ".." steps are resolved: "..\..\pics\a.b.bmp" from
  // /music/p climbs two folders and lands in /pics/. The extension starts at the last dot, so the
  // name there is "a.b". A drive letter makes a path absolute, and the base is ignored. An empty
  // path stays empty, with "/" as its folder.
  const Case cases[] = {
      {"/music/Sunset.tprj", "", "Sunset", "/music/", "/music/Sunset.tprj", ".tprj"},
      {"pics\\Sunset.jpg", "/music/p", "Sunset", "/music/p/pics/", "/music/p/pics/Sunset.jpg", ".jpg"},
      {"..\\..\\pics\\a.b.bmp", "/music/p", "a.b", "/pics/", "/pics/a.b.bmp", ".bmp"},
      {"C:\\Music\\Sun.mid", "/music/p", "Sun", "C:/Music/", "C:/Music/Sun.mid", ".mid"},
      {"/music/README", "", "README", "/music/", "/music/README", ""},
      {"", "/music", "", "/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FileInfo f = MakeFileInfo(c.path, c.base);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.folder, c.folder);
    EXPECT_EQ(f.fullPath, c.full);
    EXPECT_EQ(f.ext, c.ext);
  }
  EXPECT_EQ(MakeFileInfo("/m/Sun.tprj").withExt(".tnlc"), "/m/Sun.tnlc");
}

TEST(RelativePath, StepsUpAndKeepsOtherRootsWhole) {
  struct Case {
    const char* base;
    const char* target;
    const char* written;
  };
  // One ".." for each folder left behind: from /music/p/deep/ to /other/ takes three. A
  // drive-letter target has no relative form here and is written whole, with its slashes turned
  // into backslashes.
  const Case cases[] = {
      {"/music/p/", "/music/p/Sun.tnlc", "Sun.tnlc"},
      {"/music/p/", "/music/p/sub/Sun.mid", "sub\\Sun.mid"},
      {"/music/p/", "/music/pics/Sun.bmp", "..\\pics\\Sun.bmp"},
      {"/music/p/deep/", "/other/Sun.bmp", "..\\..\\..\\other\\Sun.bmp"},
      {"/music/p/", "C:\\Pictures\\Sun.jpg", "C:\\Pictures\\Sun.jpg"},
      {"/music/p/", "C:/Pictures/Sun.jpg", "C:\\Pictures\\Sun.jpg"},
      // Folders compare as the file system does: by case.
      {"/music/P/", "/music/p/Sun.htm", "..\\p\\Sun.htm"},
      {"/music/p/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + c.target);
    EXPECT_EQ(RelativePath(c.base, c.target), c.written);
  }
  // What is written resolves back to the same file.
  const char* targets[] = {"/music/pics/Sun.bmp", "/music/p/sub/Sun.mid", "/Sun.mid"};
  // RelativePath() gets its base with a closing slash and MakeFileInfo() without one. For
  // "/Sun.mid" the way leads up two folders to the root and back.
  for (const char* t : targets) EXPECT_EQ(MakeFileInfo(RelativePath("/music/p/", t), "/music/p").fullPath, t);
}

TEST(ProjectFile, ExactBytes) {
  ProjectLines l;
  l.section = "Sunset";
  l.image = "..\\Pictures\\Sunset.bmp";
  l.settings = "Sunset.tnlc";
  l.midi = "Sunset.mid";
  l.web = "web\\Sunset.htm";
  l.banks = {"Default.bank", "Strings.bank"};
  EXPECT_EQ(ProjectText(l),
            "[Sunset]\r\nImage=..\\Pictures\\Sunset.bmp\r\nSettings=Sunset.tnlc\r\nMIDI=Sunset.mid\r\n"
            "Web=web\\Sunset.htm\r\n\r\nBank0=Default.bank\r\nBank1=Strings.bank\r\n");
  // Without banks the empty line before them goes as well.
  l.withBanks = false;
  l.image = "/m/Sunset.jpg\r\nBank0=x";  // a value never breaks a line
  // CR and LF each become a space, so "Bank0=x" stays inside the image value and is not read as a
  // bank line later.
  EXPECT_EQ(ProjectText(l),
            "[Sunset]\r\nImage=/m/Sunset.jpg  Bank0=x\r\nSettings=Sunset.tnlc\r\nMIDI=Sunset.mid\r\n"
            "Web=web\\Sunset.htm\r\n");
}

TEST(ProjectFile, ReadsKeysByAnyCaseAndBankFileNames) {
  const IniFile f =
      ini("[sunset]\r\n  image = pics\\Sun.jpg  \r\nSETTINGS=Sun.tnlc\r\nmidi=C:\\Music\\Sun.mid\r\nWeb=\r\n\r\n"
          "Bank0=C:\\Program Files\\Tonalith\\Banks\\Default.bank\r\nBank2=../../etc/Strings.bank\r\n"
          "Bank3=nobanksused\r\nBank4=..\r\nBank128=Late.bank\r\n");
  const ProjectValues v = ReadProjectValues(f, "Sunset");
  EXPECT_EQ(v.section, "Sunset");
  EXPECT_EQ(v.image, "pics\\Sun.jpg");
  EXPECT_EQ(v.settings, "Sun.tnlc");
  EXPECT_EQ(v.midi, "C:\\Music\\Sun.mid");
  EXPECT_EQ(v.web, "");
  // Paths are cut to the file name, so "../../etc/Strings.bank" gives "Strings.bank". The
  // "nobanksused" entry, the bare ".." and the index 128 are dropped, and the rest close up.
  EXPECT_EQ(v.bankNames, (std::vector<std::string>{"Default.bank", "Strings.bank"}));
  // A value longer than any path names nothing.
  const ProjectValues longer = ReadProjectValues(ini("[P]\r\nImage=" + std::string(5000, 'x') + "\r\n"), "P");
  // An overlong path is dropped whole and not cut, since a cut path would name some other file.
  // Overlong settings text is cut instead.
  EXPECT_EQ(longer.image, "");
}

TEST(ProjectFile, BankLinesByIndexFirstLineCounting) {
  const ProjectValues v = ReadProjectValues(
      ini("[P]\r\nbank10=Ten.bank\r\nBANK1=One.bank\r\nBank1=Again.bank\r\nBank01=Zero1.bank\r\n"
          "Bank-0=Minus.bank\r\nBank+2=Plus.bank\r\nBank127=Last.bank\r\nBank1000=Far.bank\r\nBank=No.bank\r\n"),
      "P");
  // Banks are ordered by number, not by their place in the file: 1, 10, 127. The first Bank1 line
  // wins over the second. "Bank01", "Bank-0", "Bank+2", "Bank1000" and a bare "Bank" are no bank
  // lines.
  EXPECT_EQ(v.bankNames, (std::vector<std::string>{"One.bank", "Ten.bank", "Last.bank"}));
}

TEST(ProjectFile, RenamedFileReadsItsOnlySection) {
  const IniFile one = ini("[Sunset]\r\nSettings=Sunset.tnlc\r\n");
  EXPECT_EQ(ReadProjectValues(one, "Sunset copy").settings, "Sunset.tnlc");
  const IniFile two = ini("[A]\r\nSettings=a.tnlc\r\n[B]\r\nSettings=b.tnlc\r\n");
  // With two sections and no match there is no way to choose, so nothing is read. The empty
  // section name tells the caller so.
  const ProjectValues v = ReadProjectValues(two, "C");
  EXPECT_EQ(v.section, "");
  EXPECT_EQ(v.settings, "");
}

TEST(SettingsFile, WritesEveryKeyInOrderAndReadsItBack) {
  // The global values and those of track 3 all differ from their defaults, so a key that is lost
  // on the way shows up in the comparison.
  SettingsModel m;
  m.key = 5;
  m.scale = 3;
  m.beats = 2;
  m.value = 3;
  m.tempo = 97;
  m.step = 4;
  m.seed = "42";
  m.track10 = false;
  m.dynamics = true;
  m.strict = true;
  m.phraseLimit = 1024;
  m.width = 180;
  m.height = 120;
  m.scanType = "Random Scan";
  m.trackBar = -40;
  m.bankCtrl = 32;
  // Filled by position in the order the struct declares its fields. A field added in the middle
  // would shift the values after it.
  m.track(3) = {true, 12, 20, 90, 40, 80, 4, 0, -4, "0.5", "1234", "qqh*2", "0 127", "5", 1, 0, 10, 20};
  // The spaces keep this from being a digit map, so reading must not convert it.
  m.track(16).velMap = ones(101);
  const std::string text = SettingsText(m);
  EXPECT_TRUE(text.starts_with(
      "[Global]\r\nKey=5\r\nScale=3\r\nBeats=2\r\nValue=3\r\nTempo=97\r\nStep=4\r\nSeed=42\r\nTrack10=0\r\n"
      "Dynamics=1\r\nStrict=1\r\nPhraseLimit=1024\r\nWidth=180\r\nHeight=120\r\nScanType=Random Scan\r\n"))
      << text;
  EXPECT_NE(text.find("TrackBar=-40\r\nBankCtrl=32\r\n[Track1]\r\nActive=0\r\nPatch=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("[Track3]\r\nActive=1\r\nPatch=12\r\nMinVel=20\r\nMaxVel=90\r\nStart=40\r\nStop=80\r\nPitch=4\r\n"
                      "Tie=0\r\nDuration=-4\r\nVelMap=0.5\r\nDurMap=1234\r\nRhyMap=qqh*2\r\nPan=0 127\r\nMod=5\r\n"
                      "Bank=1\r\nPlacement=0\r\nReverb=10\r\nChorus=20\r\n[Track4]"),
            std::string::npos);
  SettingsRead r = ReadSettings(ini(text));
  EXPECT_TRUE(r.conversionFailures.empty());
  // The reader leaves this field at its default 0, so the written 32 is copied over to let the
  // whole models be compared.
  r.model.bankCtrl = m.bankCtrl;  // written, not read
  EXPECT_EQ(r.model, m);          // "0.5" and a map of 101 ones come back unchanged
}

TEST(SettingsFile, LegacyGlobalMapsFillTheFlaggedTracks) {
  const SettingsRead r =
      ReadSettings(ini("[Global]\r\nVMap=0.2 0.4 0.6\r\nDMap=2468\r\nRMap=qqh\r\nPlacement=3\r\n"
                       "[Track1]\r\nVMap=1\r\nDMap=0\r\nDuration=0\r\n"
                       "[Track2]\r\nVMap=0\r\nDMap=1\r\nDuration=4\r\nVelMap=0.9\r\nPlacement=2\r\n"
                       "[Track3]\r\nVMap=1\r\nDuration=0\r\nRhyMap=e\r\n"));
  const SettingsModel& m = r.model;
  // A track takes a global velocity or duration map when its own flag is 1, and the global rhythm
  // map when its Duration is 0. A map without such a flag keeps the track's own text, as "0.9" in
  // track 2 does.
  EXPECT_EQ(m.track(1).velMap, "0.2 0.4 0.6");
  EXPECT_EQ(m.track(1).durMap, "");
  EXPECT_EQ(m.track(1).rhyMap, "qqh");
  EXPECT_EQ(m.track(2).velMap, "0.9");
  EXPECT_EQ(m.track(2).durMap, "2468");
  EXPECT_EQ(m.track(2).rhyMap, "");
  // Duration=0 lets the global rhythm map replace even the track's own "e".
  EXPECT_EQ(m.track(3).rhyMap, "qqh");
  EXPECT_EQ(m.track(4).velMap, "");
  EXPECT_EQ(m.track(4).rhyMap, "");  // Duration 8 by default
  // The global placement serves tracks that have no Placement line, and track 2 keeps its own.
  EXPECT_EQ(m.track(1).placement, 3);
  EXPECT_EQ(m.track(2).placement, 2);
  // "0" or an empty global map fills nothing.
  const SettingsRead z = ReadSettings(ini("[Global]\r\nVMap=0\r\nRMap=\r\n[Track1]\r\nVMap=1\r\nDuration=0\r\n"));
  EXPECT_EQ(z.model.track(1).velMap, "");
  EXPECT_EQ(z.model.track(1).rhyMap, "");
}

TEST(SettingsFile, OnlyDigitMapsAreConverted) {
  EXPECT_TRUE(IsDigitMap("123*9"));
  for (const char* m : {"", "0.5", "1 1", "1.0 0.5", "12a"}) EXPECT_FALSE(IsDigitMap(m)) << m;
  const SettingsRead r =
      ReadSettings(ini("[Global]\r\nVMap=5\r\n[Track1]\r\nVelMap=19\r\n[Track2]\r\nVMap=1\r\n"
                       "[Track3]\r\nVelMap=1\r\n[Track4]\r\nVelMap=0.5\r\n"));
  // Three ways to a digit map: two digits of the track's own, one filled in from the global map,
  // and a single digit. Track 2 shows that the global maps are applied before the conversion.
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    const std::string& map = r.model.track(n).velMap;
    EXPECT_NE(map.find(' '), std::string::npos);
    // The result is no longer a digit map, so reading a saved file again leaves it as it is.
    EXPECT_FALSE(IsDigitMap(map));
  }
  EXPECT_EQ(r.model.track(4).velMap, "0.5");
}

TEST(SettingsFile, BadValuesGiveDefaultsOrClamp) {
  const std::string huge(100000, '7');
  const SettingsRead r = ReadSettings(
      ini("[Global]\r\nKey=99\r\nScale=-3\r\nBeats=x\r\nValue=77\r\nTempo=0\r\nStep=1000\r\nSeed=1234567890\r\n"
          "Track10=maybe\r\nPhraseLimit=3\r\nWidth=-1\r\nHeight=99999999999\r\nTrackBar=-1000\r\n"
          "[Track1]\r\nActive=2\r\nPatch=500\r\nMinVel=-1\r\nMaxVel=128\r\nStart=300\r\nStop=0\r\nPitch=9\r\nTie=-1\r\n"
          "Duration=-99\r\nBank=1000\r\nPlacement=9\r\nReverb=-5\r\nChorus=abc\r\nPan=" +
          huge + "\r\n"));
  const SettingsModel& m = r.model;
  // A number outside its range moves to the nearest limit, as 99 does to 11 here. Text that is no
  // number, such as the "x" for Beats, gives the default.
  EXPECT_EQ(m.key, 11);
  EXPECT_EQ(m.scale, 0);
  EXPECT_EQ(m.beats, 3);
  EXPECT_EQ(m.value, 5);
  EXPECT_EQ(m.tempo, 1);
  EXPECT_EQ(m.step, 32);
  EXPECT_EQ(m.seed, "123456");
  EXPECT_TRUE(m.track10);
  EXPECT_EQ(m.phraseLimit, 32);
  EXPECT_EQ(m.width, 1);
  // 99999999999 does not fit an int and counts as unreadable, so the default 200 comes back and
  // not an upper limit.
  EXPECT_EQ(m.height, 200);
  EXPECT_EQ(m.trackBar, -255);
  EXPECT_EQ(m.scanType, "Banded Scan");
  const TrackSettingsModel& t = m.track(1);
  // Active=2 counts as on.
  EXPECT_TRUE(t.active);
  EXPECT_EQ(t.patch, 127);
  EXPECT_EQ(t.minVel, 0);
  EXPECT_EQ(t.maxVel, 127);
  // Start and stop are limited one by one: 300 becomes 127 and 0 becomes 1, so start can end up
  // above stop.
  EXPECT_EQ(t.start, 127);
  EXPECT_EQ(t.stop, 1);
  EXPECT_EQ(t.pitch, 6);
  EXPECT_EQ(t.tie, 0);
  EXPECT_EQ(t.duration, -32);
  EXPECT_EQ(t.bank, 127);
  EXPECT_EQ(t.placement, 3);
  EXPECT_EQ(t.reverb, 0);
  EXPECT_EQ(t.chorus, 0);
  EXPECT_EQ(t.pan.size(), kMaxSettingsText);
  // Nothing readable at all: the defaults.
  EXPECT_EQ(ReadSettings(ini(std::string("\x01\xff[\0junk", 9))).model, SettingsModel{});
}

TEST(SettingsFile, ScanTypeIsMatchedExactly) {
  EXPECT_EQ(ScanKindOf("Linear Scan"), ScanKind::Linear);
  EXPECT_EQ(ScanKindOf("Random Scan"), ScanKind::Random);
  EXPECT_EQ(ScanKindOf("Banded Scan"), ScanKind::Banded);
  // Other case, a shortened name and a trailing space all fail the match.
  for (const char* t : {"random scan", "Random", "", "RANDOM SCAN "}) EXPECT_EQ(ScanKindOf(t), ScanKind::Banded) << t;
}
