// The program's command line, run as a separate process against a temporary registry.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

#include "host_fixture.h"
#include "zk/mfxhost/cli.h"
#include "zk/mfxhost/session.h"
#include "zk/mfxhost/smf.h"
#include "zk/reg/registry.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

// A code of -1 means the program did not start or was ended by a signal, so it matches no exit
// status.
struct Result {
  int code = -1;
  std::string output;  // stdout and stderr
};

// Nothing is special to the shell inside single quotes, so only the quote itself needs care: it's
// becomes 'it'\''s', which closes the string, adds an escaped quote and opens it again.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs through the shell. Output is read to its end before pclose() waits, since a program with
// much to say would block on a full pipe if nobody read it.
Result run(const std::vector<std::string>& args) {
  std::string cmd = quote(MFXHOST_PROGRAM);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " 2>&1";
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A tempo track and a part on MIDI channel 4, at 192 ticks per quarter. Each of the 200 steps
// lasts 48 ticks, with a note on at 0, a controller at 24 and the note off at 40; the last step
// starts at 9552. The part ends at 9800, after its last event at 9700, so a lost end time would
// show.
SmfFile song() {
  SmfFile f;
  f.format = 1;
  f.division = 192;
  f.tracks.resize(2);
  const std::uint8_t tempo[] = {0x09, 0x27, 0xC0};
  f.tracks[0].addMeta(0, 0x51, tempo);
  f.tracks[0].endTick = 10;
  SmfTrack& t = f.tracks[1];
  const std::uint8_t name[] = {'L', 'e', 'a', 'd'};
  t.addMeta(0, 0x03, name);
  t.addChannel(0, 0xC3, 12);
  for (std::uint32_t i = 0; i < 200; ++i) {
    // Keys run from 40 to 69 and velocities from 1 to 120; velocity never reaches 0, which would
    // turn a note on into a note off.
    t.addChannel(i * 48, 0x93, std::uint8_t(40 + i % 30), std::uint8_t(1 + i % 120));
    t.addChannel(i * 48 + 24, 0xB3, 1, std::uint8_t(i % 128));
    t.addChannel(i * 48 + 40, 0x83, std::uint8_t(40 + i % 30), 0);
  }
  t.addChannel(9700, 0xE3, 0x7F, 0x7F);
  t.endTick = 9800;
  return f;
}

// Leaves out meta and system events, and puts the rest into tuples that compare in file order, so
// a moved, changed, lost or doubled event makes two tracks differ.
std::vector<std::tuple<std::uint32_t, int, int, int>> channelEvents(const SmfTrack& t) {
  std::vector<std::tuple<std::uint32_t, int, int, int>> v;
  for (const auto& e : t.events)
    if (e.status < 0xF0) v.emplace_back(e.tick, e.status, e.data1, e.data2);
  return v;
}

class Cli : public zk::mfxhost::testing::TempRegistry {
 protected:
  std::string writeSong(const SmfFile& f, const std::string& name) {
    Bytes b;
    writeSmf(f, b);
    writeFileAtomic(file(name), b);
    return file(name).string();
  }
};

}  // namespace

TEST_F(Cli, RegisterListUnregister) {
  Result r = run({"list"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.output.find("No MIDI filters"), std::string::npos);

  r = run({"register", ZK_TEST_PLUGIN});
  ASSERT_EQ(r.code, 0) << r.output;
  r = run({"list"});
  EXPECT_EQ(r.code, 0);
  // Searching backwards from position 0 allows a match only at the very start, so the output must
  // begin with this text.
  EXPECT_EQ(r.output.rfind("Zentrik ", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("Zentrik Test Filter\t{612F127D-D829-4889-9575-7DD48A38ED1E}"), std::string::npos)
      << r.output;
  // A filter can be listed and still be marked unusable, so the name alone would not prove that
  // registering worked.
  EXPECT_EQ(r.output.find("cannot be used"), std::string::npos) << r.output;

  r = run({"unregister", ZK_TEST_PLUGIN});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(run({"list"}).output.find("No MIDI filters"), std::string::npos);
}

TEST_F(Cli, RenderThroughTheTestPluginGivesBackTheSameEvents) {
  ASSERT_EQ(run({"register", ZK_TEST_PLUGIN}).code, 0);
  SmfFile in = song();
  std::string inPath = writeSong(in, "in.mid");
  std::string outPath = file("out.mid").string();
  // Two instances of one filter are chained, and the second name differs in case to show that case
  // is ignored. 13 ms is a little over 4 ticks at this tempo (13000 * 192 / 615385), so the song
  // is cut into very many slices and notes are split from their note offs.
  Result r = run({"render", "--filter", "Zentrik Test Filter", "--filter", "zentrik test filter", "--slice-ms", "13",
                  "--tempo", "97.5", inPath, outPath});
  ASSERT_EQ(r.code, 0) << r.output;
  SmfFile out;
  std::string err;
  ASSERT_TRUE(readSmfFile(outPath, out, err)) << err;
  EXPECT_EQ(out.division, 192);
  EXPECT_EQ(out.format, 1);
  ASSERT_EQ(out.tracks.size(), 2u);
  EXPECT_EQ(channelEvents(out.tracks[1]), channelEvents(in.tracks[1]));
  // channelEvents() drops the track name, so the full count shows that it was neither lost nor
  // doubled.
  EXPECT_EQ(out.tracks[1].events.size(), in.tracks[1].events.size());
  EXPECT_EQ(out.tracks[0].events.size(), 1u);
}

TEST_F(Cli, ClearMessagesForFiltersThatCannotBeUsed) {
  auto& reg = reg::Registry::instance();
  struct Broken {
    const char* id;
    const char* name;
    std::string module;
    std::string says;
  };
  // Copies of the test plug-in that others could change: the file itself, or its folder.
  namespace fs = std::filesystem;
  fs::create_directories(file("shared"));
  fs::create_directories(file("mine"));
  fs::copy_file(ZK_TEST_PLUGIN, file("mine/open.so"));
  fs::copy_file(ZK_TEST_PLUGIN, file("shared/plugin.so"));
  fs::permissions(file("mine/open.so"), fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
  fs::permissions(file("shared"), fs::perms::group_write, fs::perm_options::add);
  const Broken broken[] = {
      {"{11111111-2222-3333-4444-555555555555}", "Zentrik Missing", file("missing.so").string(), "does not exist"},
      {"{21111111-2222-3333-4444-555555555555}", "Zentrik NoExport", ZK_NOT_A_PLUGIN,
       "lacks the export DllGetClassObject"},
      {"{31111111-2222-3333-4444-555555555555}", "Zentrik Refused", ZK_TEST_PLUGIN, "refuses the class id"},
      // A bare name would be found along the library search path by the loader alone.
      {"{51111111-2222-3333-4444-555555555555}", "Zentrik Bare", fs::path(ZK_TEST_PLUGIN).filename().string(),
       "is not absolute"},
      {"{61111111-2222-3333-4444-555555555555}", "Zentrik Dotted", (file("mine") / ".." / "mine" / "x.so").string(),
       "is not in normal form"},
      {"{71111111-2222-3333-4444-555555555555}", "Zentrik Open", file("mine/open.so").string(),
       "may be changed by its group and by others"},
      {"{81111111-2222-3333-4444-555555555555}", "Zentrik Shared", file("shared/plugin.so").string(),
       "its folder \"" + file("shared").string() + "\" may be changed by its group"},
  };
  // A file that is not a library at all.
  writeFileAtomic(file("garbage.so"), std::string_view("not a library"));
  // Written to the registry directly, because the register command turns down some of these
  // modules itself. A filter needs its id in the MIDI Filters list, its name, and its module path
  // under InprocServer32.
  for (const Broken& b : broken) {
    reg.createKey(reg::Root::LocalMachine, std::string("Software\\Cakewalk Music Software\\MIDI Filters\\") + b.id);
    reg.setString(reg::Root::ClassesRoot, std::string("CLSID\\") + b.id, "", b.name);
    reg.setString(reg::Root::ClassesRoot, std::string("CLSID\\") + b.id + "\\InprocServer32", "", b.module);
  }
  const char* garbageId = "{41111111-2222-3333-4444-555555555555}";
  reg.createKey(reg::Root::LocalMachine, std::string("Software\\Cakewalk Music Software\\MIDI Filters\\") + garbageId);
  reg.setString(reg::Root::ClassesRoot, std::string("CLSID\\") + garbageId, "", "Zentrik Garbage");
  reg.setString(reg::Root::ClassesRoot, std::string("CLSID\\") + garbageId + "\\InprocServer32", "",
                file("garbage.so").string());

  Result list = run({"list"});
  EXPECT_EQ(list.code, 0);
  std::string inPath = writeSong(song(), "in.mid");
  for (const Broken& b : broken) {
    EXPECT_NE(list.output.find(b.says), std::string::npos) << b.name << "\n" << list.output;
    Result r = run({"render", "--filter", b.name, inPath, file("out.mid").string()});
    EXPECT_EQ(r.code, 1) << b.name;
    EXPECT_NE(r.output.find(b.says), std::string::npos) << r.output;  // the same check as the list
  }
  EXPECT_NE(list.output.find("does not load"), std::string::npos) << list.output;
  // Checked once after all the renders: none of the failures may leave an output file.
  EXPECT_FALSE(std::filesystem::exists(file("out.mid")));
}

// Registration writes the module's absolute, normal path, whatever path it was given.
TEST_F(Cli, RegisteringByARelativePathWritesTheNormalAbsolutePath) {
  namespace fs = std::filesystem;
  // Resolves symbolic links, so the stored path can be compared with this one exactly.
  const fs::path plugin = fs::canonical(ZK_TEST_PLUGIN);
  // The extra "." makes the path not normal as well as relative. The child process inherits this
  // working folder, so it resolves to the same file.
  const fs::path relative = fs::relative(plugin.parent_path(), fs::current_path()) / "." / plugin.filename();
  Result r = run({"register", relative.string()});
  ASSERT_EQ(r.code, 0) << r.output;
  auto path = reg::Registry::instance().getString(reg::Root::ClassesRoot,
                                                  "CLSID\\{612F127D-D829-4889-9575-7DD48A38ED1E}\\InprocServer32", "");
  EXPECT_EQ(path, plugin.string());
  r = run({"list"});
  EXPECT_EQ(r.output.find("cannot be used"), std::string::npos) << r.output;

  // A module that others may change is not even loaded to register it.
  fs::create_directories(file("open"));
  fs::copy_file(plugin, file("open/plugin.so"));
  fs::permissions(file("open/plugin.so"), fs::perms::others_write, fs::perm_options::add);
  r = run({"register", file("open/plugin.so").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("may be changed by others"), std::string::npos) << r.output;
}

TEST_F(Cli, RefusesBadCommandLinesAndInput) {
  // Registered first, so that each case fails for its own reason and not for want of the filter.
  ASSERT_EQ(run({"register", ZK_TEST_PLUGIN}).code, 0);
  std::string good = writeSong(song(), "in.mid");
  // The length is given because the text holds zero bytes, where a plain string would end. 14
  // bytes of file header and 8 of track header make 22; the track claims 255 bytes and none
  // follow.
  writeFileAtomic(file("bad.mid"), std::string_view("MThd\0\0\0\6\0\1\0\2\0\x60MTrk\0\0\0\xFF", 22));
  std::string out = file("out.mid").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // Exit code 2 means the command line itself is wrong; 1 means it was understood but the work
  // failed.
  const Case cases[] = {
      {{}, 2, "Usage"},
      {{"frobnicate"}, 2, "Unknown command"},
      {{"render", good, out}, 2, "at least one --filter"},
      {{"render", "--state", "x", "--filter", "Zentrik Test Filter", good, out}, 2, "must follow"},
      {{"render", "--filter", "Zentrik Test Filter", "--slice-ms", "0", good, out}, 2, "--slice-ms"},
      {{"render", "--filter", "Zentrik Test Filter", "--tempo", "fast", good, out}, 2, "--tempo"},
      {{"render", "--filter", "Nobody", good, out}, 1, "No installed filter"},
      {{"render", "--filter", "Zentrik Test Filter", file("bad.mid").string(), out}, 1, "truncated"},
      {{"render", "--filter", "Zentrik Test Filter", "--state", file("none").string(), good, out}, 1, "state file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The empty case runs with an unknown option, so the program is never started here without
    // arguments.
    Result r = c.args.empty() ? run({"--bogus"}) : run(args);
    EXPECT_EQ(r.code, c.code) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Cli, TheChainSitsOnTheChosenTracksAndTheSongLastsItsBars) {
  ASSERT_EQ(run({"register", ZK_TEST_PLUGIN}).code, 0);
  const std::string in = writeSong(song(), "in.mid");  // 192 per quarter in 4/4: 768 ticks a bar
  const std::string out = file("out.mid").string();
  // A track the chain plays lasts the 20 bars; a track the chain does not sit on is copied.
  struct Case {
    std::vector<std::string> tracks;
    // end1 and end2 are the end ticks of the file's first and second tracks, which --track counts
    // from 1.
    std::uint32_t end1, end2;
  };
  // Twenty bars are 20 * 768 = 15360 ticks, past the song's own end at 9800, so a played track and
  // a copied one can be told apart.
  const Case cases[] = {
      {{}, 10, 20 * 768},                  // every track with channel events: not the tempo track
      {{"--track", "1"}, 20 * 768, 9800},  // the tempo track alone
      {{"--track", "2", "--track", "1"}, 20 * 768, 20 * 768},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", "--filter", "Zentrik Test Filter", "--bars", "20"};
    args.insert(args.end(), c.tracks.begin(), c.tracks.end());
    args.insert(args.end(), {in, out});
    Result r = run(args);
    ASSERT_EQ(r.code, 0) << r.output;
    SmfFile got;
    std::string err;
    ASSERT_TRUE(readSmfFile(out, got, err)) << err;
    ASSERT_EQ(got.tracks.size(), 2u);
    EXPECT_EQ(got.tracks[0].endTick, c.end1) << ::testing::PrintToString(c.tracks);
    EXPECT_EQ(got.tracks[1].endTick, c.end2) << ::testing::PrintToString(c.tracks);
    EXPECT_EQ(channelEvents(got.tracks[1]), channelEvents(song().tracks[1]));
  }
  // The good runs left a file here; the check after the bad ones needs it gone.
  std::filesystem::remove(out);
  struct Bad {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // Track 3 can only be refused once the song is read, hence code 1; a zero is wrong in itself,
  // hence 2.
  const Bad bad[] = {
      {{"--track", "3"}, 1, "The song has no track 3 (it has 2)."},
      {{"--track", "0"}, 2, "--track needs a track number"},
      {{"--bars", "0"}, 2, "--bars needs a number of bars"},
  };
  for (const Bad& b : bad) {
    std::vector<std::string> args{"render", "--filter", "Zentrik Test Filter"};
    args.insert(args.end(), b.args.begin(), b.args.end());
    args.insert(args.end(), {in, out});
    Result r = run(args);
    EXPECT_EQ(r.code, b.code) << r.output;
    EXPECT_NE(r.output.find(b.says), std::string::npos) << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  Result help = run({"--bogus"});
  EXPECT_NE(help.output.find("--track N"), std::string::npos);
  EXPECT_NE(help.output.find("--bars N"), std::string::npos);
}

TEST_F(Cli, AFilterThatRefusesToConnectFailsTheRender) {
  ASSERT_EQ(run({"register", ZK_TEST_PLUGIN}).code, 0);
  const std::string in = writeSong(song(), "in.mid");
  const std::uint8_t refuse[] = {0xC0};  // the test filter's setting for refusing Connect
  writeFileAtomic(file("refuse.bin"), std::span<const std::uint8_t>(refuse));
  Result r = run({"render", "--filter", "Zentrik Test Filter", "--state", file("refuse.bin").string(), in,
                  file("out.mid").string()});
  EXPECT_EQ(r.code, 1);
  // With no --track the chain sits on the tracks with channel events, here the second. The code is
  // E_FAIL, in the form hresultText() gives it.
  EXPECT_NE(r.output.find("Track 2: \"Zentrik Test Filter\" refused to connect (0x80004005)."), std::string::npos)
      << r.output;
  EXPECT_FALSE(std::filesystem::exists(file("out.mid")));
}

// A project renders from the command line as File > Render does in the window: its filters with
// their settings, the track properties and the song's length in bars, byte for byte.
TEST_F(Cli, RenderOfAProjectWritesWhatTheWindowWouldWrite) {
  ASSERT_EQ(run({"register", ZK_TEST_PLUGIN}).code, 0);
  const std::string project = file("song.mfxp").string(), expected = file("expected.mid").string();
  const std::string out = file("out.mid").string();
  {
    // The block ends the session and the loader before the program runs. The loader is declared
    // first so that it is destroyed last, after the session that uses it.
    PluginLoader loader;
    Session session(loader);
    std::string err;
    ASSERT_TRUE(session.openSong(writeSong(song(), "in.mid"), err)) << err;
    const auto filters = listInstalledFilters();
    ASSERT_EQ(filters.size(), 1u);
    ASSERT_TRUE(session.addFilter(1, filters[0].clsid, err)) << err;
    // Reads the current properties and changes three, so the others keep their values.
    TrackProperties p = session.properties(1);
    p.channel = 4;
    p.patch = 20;
    p.volume = 90;
    session.setProperties(1, p);
    session.setSongBars(20);
    ASSERT_TRUE(session.saveProject(project, err)) << err;
    ASSERT_TRUE(session.renderTo(expected, err)) << err;
  }
  // Neither --bars nor a filter is given; both must come from the project.
  Result r = run({"render", project, out});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("Rendered 2 tracks"), std::string::npos) << r.output;
  EXPECT_EQ(readFile(out, 1 << 20), readFile(expected, 1 << 20));

  // A filter on a new song's empty track: the song has no length until one is given.
  {
    PluginLoader loader;
    Session session(loader);
    std::string err;
    ASSERT_TRUE(session.addFilter(0, listInstalledFilters().at(0).clsid, err)) << err;
    ASSERT_TRUE(session.saveProject(file("empty.mfxp").string(), err)) << err;
  }
  // The earlier render wrote this file, and the next must leave none.
  std::filesystem::remove(out);
  r = run({"render", file("empty.mfxp").string(), out});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("give --bars N"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(out));
  // With a length given, the same project renders: 3 bars of 1920 ticks end at 5760.
  r = run({"render", "--bars", "3", file("empty.mfxp").string(), out});
  ASSERT_EQ(r.code, 0) << r.output;
  SmfFile got;
  std::string err;
  ASSERT_TRUE(readSmfFile(out, got, err)) << err;
  ASSERT_EQ(got.tracks.size(), 1u);
  EXPECT_EQ(got.tracks[0].endTick, 3u * 1920);
  std::filesystem::remove(out);

  // What the project names must all play; options of a filter chain do not go with it.
  ASSERT_EQ(run({"unregister", ZK_TEST_PLUGIN}).code, 0);
  r = run({"render", project, out});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("does not play as saved"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Zentrik Test Filter"), std::string::npos) << r.output;
  // The filter is no longer registered, yet the clash of options is what gets reported, with code
  // 2.
  r = run({"render", "--filter", "Zentrik Test Filter", project, out});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.output.find("--filter does not go with a project"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Cli, OneArgumentNamingASongOrProjectOpensTheWindow) {
  // A name without an ending, so that only the file's existence can make it count.
  writeFileAtomic(file("notes"), std::string_view("any file"));
  struct Case {
    std::vector<std::string> args;
    bool opens;
  } cases[] = {
      {{"Campfire Evening.mfxp"}, true},  // the window says so when it cannot be opened
      {{"song.MID"}, true},
      {{"song.midi"}, true},
      {{file("notes").string()}, true},  // an existing file: the window looks at its content
      {{"list"}, false},
      {{"render"}, false},
      {{"--help"}, false},
      {{"frobnicate"}, false},
      {{".mid"}, false},
      {{"a.mid", "b.mid"}, false},
      {{}, false},
  };
  // Calls the decision directly, so no window opens and no process starts. A song or project name
  // counts even when no such file exists, and with an upper-case ending too, but not .mid with
  // nothing before it, nor two names.
  for (const Case& c : cases)
    EXPECT_EQ(documentArgument(c.args).has_value(), c.opens) << ::testing::PrintToString(c.args);
}
