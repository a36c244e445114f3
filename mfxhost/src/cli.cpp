/*
 * Runs the command line: runCommand picks the command by the first argument, and each command
 * reports through ui::error or the given stream and returns an exit status. That status is 0 for
 * success, 1 for work that failed and 2 for wrong usage. render parses all its options first, then
 * either hands a project to a Session or builds a filter chain for a plain MIDI file.
 * documentArgument stands apart: it tells whether a lone argument is a document to open rather
 * than a command.
 */
#include "zk/mfxhost/cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "zk/files.h"
#include "zk/mfxhost/loader.h"
#include "zk/mfxhost/project.h"
#include "zk/mfxhost/render.h"
#include "zk/mfxhost/session.h"
#include "zk/ui/messages.h"

namespace zk::mfxhost {

namespace {

constexpr const char* kTitle = "mfxhost";

int fail(const std::string& text) {
  ui::error(kTitle, text);
  return 1;
}

int usage(const std::string& why) {
  ui::error(kTitle, why + "\n" + usageText());
  return 2;
}

// Accepts a decimal number only when the whole text is used and it lies in lo..hi. "12x" stops at
// the x and fails, and a number too large for long sets errno. The empty text needs its own test,
// since strtol would give 0 with end on the terminator. v is written even when the result is
// false.
bool parseInt(const std::string& s, long lo, long hi, long& v) {
  char* end = nullptr;
  errno = 0;
  v = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && *end == 0 && errno == 0 && v >= lo && v <= hi;
}

// A filter that cannot be used is still listed, with its reason in a last column, and does not
// change the exit status.
int list(std::ostream& out) {
  auto filters = listInstalledFilters();
  if (filters.empty()) {
    out << "No MIDI filters are installed.\n";
    return 0;
  }
  PluginLoader loader;
  for (const InstalledFilter& f : filters) {
    std::string problem = f.problem;
    // A problem found while listing is kept as it is; only an entry without one is put to the
    // loader.
    if (problem.empty()) {
      std::string error;
      if (!loader.checkClass(f.clsid, error)) problem = error;
    }
    out << (f.name.empty() ? "(no name)" : f.name) << "\t" << f.idText << "\t" << f.modulePath;
    if (!problem.empty()) out << "\tcannot be used: " << problem;
    out << "\n";
  }
  loader.unloadUnused();
  return 0;
}

// A project renders as File > Render does in the window: its own filters, settings and track
// properties. Anything that keeps the project from playing as saved fails the render.
int renderProject(const std::string& in, const std::string& outPath, std::uint32_t bars, std::ostream& out) {
  PluginLoader loader;
  Session session(loader);
  session.setPortNames({});  // a render plays on no port: the system's ports are not listed
  std::string error;
  std::vector<std::string> problems;
  if (!session.loadProject(in, error, &problems)) return fail("\"" + in + "\": " + error);
  // loadProject can succeed and still report problems, so success alone does not let the render go
  // on. All of them are shown in one message.
  if (!problems.empty()) {
    std::string text = "\"" + in + "\" does not play as saved:";
    for (const auto& p : problems) text += "\n  " + p;
    return fail(text);
  }
  // Only ever lengthens the song: with 8 bars in the project, --bars 4 changes nothing and --bars
  // 12 gives 12. This comes before the length check so that --bars can give an empty project a
  // length.
  if (bars > session.songBars()) session.setSongBars(bars);
  if (!session.hasLength()) return fail("The song holds no events and has no length: give --bars N.");
  Session::RenderSummary summary;
  if (!session.renderTo(outPath, error, &summary)) return fail(error);
  out << "Rendered " << summary.tracks << " tracks, " << summary.events << " events, to " << outPath << "\n";
  return 0;
}

// One --filter with the file of the --state that follows it; an empty stateFile means the filter
// keeps its own defaults.
struct FilterArg {
  std::string name;
  std::string stateFile;
};

// Parses options and file names in any order, and touches no file until the whole line has been
// parsed. Only the first file name decides between a project and a MIDI file.
int render(const std::vector<std::string>& args, std::ostream& out) {
  std::vector<FilterArg> filters;
  std::vector<std::string> files;
  RenderOptions options;
  // The song plays through the filters as in the window, not as an off-line edit of chosen events.
  options.services.offline = false;
  std::string chainOption;  // the last option that is not --bars
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it again as an option or file. The value is taken even when it starts with a dash. False
    // means the line ended first.
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    // Noted before the option is handled, because whether the input is a project is known only
    // after the loop.
    if (a.starts_with("--") && a != "--bars") chainOption = a;
    if (a == "--filter") {
      if (!value(v)) return usage("--filter needs a name.");
      filters.push_back(FilterArg{v, {}});
    } else if (a == "--state") {
      if (!value(v)) return usage("--state needs a file.");
      if (filters.empty()) return usage("--state must follow the --filter it belongs to.");
      // Belongs to the latest --filter; a second --state for the same filter replaces the first.
      filters.back().stateFile = v;
    } else if (a == "--slice-ms") {
      long n = 0;
      if (!value(v) || !parseInt(v, 1, 60000, n)) return usage("--slice-ms needs a number of milliseconds (1-60000).");
      options.sliceMs = static_cast<int>(n);
    } else if (a == "--track") {
      long n = 0;
      if (!value(v) || !parseInt(v, 1, kMaxSmfTracks, n)) return usage("--track needs a track number (1 and up).");
      // Users count tracks from 1, the options from 0: --track 3 stores 2.
      options.tracks.push_back(static_cast<std::size_t>(n - 1));
    } else if (a == "--bars") {
      long n = 0;
      if (!value(v) || !parseInt(v, 1, kMaxSongBars, n))
        return usage("--bars needs a number of bars (1-" + std::to_string(kMaxSongBars) + ").");
      options.bars = static_cast<std::uint32_t>(n);
    } else if (a == "--tempo") {
      char* end = nullptr;
      if (!value(v)) return usage("--tempo needs beats per minute.");
      double bpm = std::strtod(v.c_str(), &end);
      // The range test is written as a negation so that NaN, for which every comparison is false,
      // is refused too. Empty text parses as 0 and falls below the range.
      if (*end != 0 || !(bpm >= 1.0 && bpm <= 1000.0)) return usage("--tempo needs beats per minute (1-1000).");
      options.tempoBpm = bpm;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      // A lone "-" is not an option here; it falls through to the file names.
      return usage("Unknown option " + a + ".");
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage("render needs an input and an output file.");
  if (isProjectFile(files[0])) {
    if (!chainOption.empty())
      return usage(chainOption +
                   " does not go with a project, which renders with its own filters, tracks, tempo "
                   "and slice length (--bars does).");
    return renderProject(files[0], files[1], options.bars, out);
  }
  if (filters.empty()) return usage("render needs at least one --filter.");

  // States are read once, before any filter is made, so a missing or oversized file fails early
  // and the maker below reads no files. states runs parallel to filters, and an entry without a
  // state file stays empty.
  std::vector<Bytes> states(filters.size());
  for (std::size_t k = 0; k < filters.size(); ++k) {
    if (filters[k].stateFile.empty()) continue;
    try {
      states[k] = readFile(filters[k].stateFile, kMaxFilterState);
    } catch (const std::exception& e) { return fail(std::string("The state file cannot be read: ") + e.what()); }
  }

  SmfFile in;
  std::string error;
  if (!readSmfFile(files[0], in, error)) return fail("\"" + files[0] + "\": " + error);

  PluginLoader loader;
  // Fills one chain with filters created for it, in command-line order. A filter joins the chain
  // only after its state has loaded; the first failure returns false with the reason in err.
  auto maker = [&](std::size_t, FilterChain& chain, std::string& err) {
    for (std::size_t k = 0; k < filters.size(); ++k) {
      com::CLSID clsid;
      auto f = loader.createFilterByName(filters[k].name, err, &clsid);
      if (!f) return false;
      if (!filters[k].stateFile.empty() && !loadFilterState(f.get(), states[k], err)) {
        err = "\"" + filters[k].name + "\" refused the state in \"" + filters[k].stateFile + "\": " + err;
        return false;
      }
      chain.add(ChainFilter{std::move(f), clsid, filters[k].name});
    }
    return true;
  };
  SmfFile result;
  if (!renderSmf(in, maker, options, result, error)) return fail(error);
  Bytes bytes;
  // The image is complete before the output file is touched, so a failed render leaves an existing
  // output as it was.
  writeSmf(result, bytes);
  try {
    writeFileAtomic(files[1], bytes);
  } catch (const std::exception& e) { return fail(e.what()); }
  loader.unloadUnused();
  std::size_t events = 0;
  for (const auto& t : result.tracks) events += t.events.size();
  out << "Rendered " << result.tracks.size() << " tracks, " << events << " events, to " << files[1] << "\n";
  return 0;
}

}  // namespace

std::string usageText() {
  return "Usage:\n"
         "  mfxhost                      the host window\n"
         "  mfxhost FILE                 the host window with a song (.mid) or a project (.mfxp)\n"
         "  mfxhost list                 installed MIDI filters\n"
         "  mfxhost register LIB         registers a plug-in library\n"
         "  mfxhost unregister LIB       removes its registration\n"
         "  mfxhost render --filter NAME [--state FILE] [--filter NAME ...] [--track N ...] [--bars N]\n"
         "                 [--slice-ms N] [--tempo BPM] IN.mid OUT.mid\n"
         "      --filter NAME    a filter by display name or class id; repeat for a chain\n"
         "      --state FILE     the saved data that the preceding filter loads\n"
         "      --track N        a track (from 1) the chain sits on; repeat for more; without it the\n"
         "                       chain sits on every track that holds channel events (in a song\n"
         "                       without any, on its empty tracks), never on a track of meta events\n"
         "                       alone; other tracks are copied unchanged\n"
         "      --bars N         the song lasts at least N bars (for a file shorter than the filters\n"
         "                       should play); the render ends at the song's end\n"
         "      --slice-ms N     length of a processing slice in milliseconds (default 100)\n"
         "      --tempo BPM      one tempo in place of the file's tempo map\n"
         "  A filter that refuses to connect fails the render (exit status 1).\n"
         "  mfxhost render [--bars N] PROJECT.mfxp OUT.mid\n"
         "      renders a project as File > Render does: its filters with their settings and the\n"
         "      track properties; a filter that cannot be made, loaded or connected fails it\n";
}

// Command names win over files: a file called list is not opened by that name, but ./list is. A
// known extension is enough even when no such file exists, so the caller gets the name and can
// report it; any other name must be a regular file.
std::optional<std::string> documentArgument(const std::vector<std::string>& args) {
  if (args.size() != 1) return std::nullopt;
  const std::string& a = args[0];
  static const char* const commands[] = {"list", "register", "unregister", "render", "help"};
  if (a.empty() || a[0] == '-' || std::find(std::begin(commands), std::end(commands), a) != std::end(commands))
    return std::nullopt;
  std::string lower = a;
  // tolower needs a value in the unsigned char range, and bytes of non-ASCII names may be negative
  // as char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The name must be longer than the extension, so a bare ".mid" does not match here.
  auto endsWith = [&](std::string_view e) { return lower.size() > e.size() && lower.ends_with(e); };
  std::error_code ec;
  if (endsWith(".mid") || endsWith(".midi") || endsWith(".mfxp") || std::filesystem::is_regular_file(a, ec)) return a;
  return std::nullopt;
}

// Expects the arguments without the program name. Requested help goes to out with status 0, while
// a wrong command line shows the same text as an error with status 2.
int runCommand(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) return usage("No command.");
  const std::string& cmd = args[0];
  if (cmd == "list") {
    if (args.size() != 1) return usage("list takes no arguments.");
    return list(out);
  }
  if (cmd == "register" || cmd == "unregister") {
    if (args.size() != 2) return usage(cmd + " needs one library.");
    std::string error;
    bool ok = cmd == "register" ? PluginLoader::registerModule(args[1], error)
                                : PluginLoader::unregisterModule(args[1], error);
    if (!ok) return fail(error);
    out << (cmd == "register" ? "Registered " : "Unregistered ") << args[1] << "\n";
    return 0;
  }
  if (cmd == "render") return render(args, out);
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    out << usageText();
    return 0;
  }
  return usage("Unknown command \"" + cmd + "\".");
}

}  // namespace zk::mfxhost
