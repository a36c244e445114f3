/*
 * Provides the plug-in's shared settings, its data and loop folders, drag files and fixed texts.
 * defaultRoot takes the loop folder from the registry and otherwise derives it from dataDir.
 * dataDir prefers a writable folder beside the module, and failing that a per-user folder which
 * seededDataDir fills from an installed copy. A failed copy ends in a warning at most, and the
 * caller still gets a path.
 */
#include "zk/cyclet/app.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <system_error>

#include "zk/cyclet/ids.h"
#include "zk/files.h"
#include "zk/seed.h"
#include "zk/ui/messages.h"
#include "zk/frame/server.h"

#ifndef ZK_INSTALL_DATADIR
#define ZK_INSTALL_DATADIR "/usr/local/share/zentrik"
#endif

namespace zk::cyclet {

namespace {

constexpr std::string_view kLoopsKey = "Software\\Zentrik\\Loops";
constexpr std::size_t kMaxRootBytes = 4096;

bool writableDir(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec) && ::access(p.c_str(), W_OK) == 0;
}

}  // namespace

shared::Settings& settings() {
  static shared::Settings s(kProfileKey, kProfileName);
  return s;
}

std::filesystem::path dataDir() {
  const std::filesystem::path module = frame::moduleDir();
  std::filesystem::path beside = module / "Cyclet";
  // Both levels must be writable; when either is not, the user's own folder is used and this one
  // serves as a source for seeding.
  if (writableDir(beside / "Loops") && writableDir(beside)) return beside;
  std::filesystem::path user = userDataFolder("Cyclet");
  if (user.empty()) user = privateTempDir() / "Cyclet";
  // Seeded once: what the user later deletes stays deleted; a file a failed copy left damaged is
  // copied again.
  const std::filesystem::path installed = firstFolder(
      {beside, module / ".." / "share" / "zentrik" / "Cyclet", std::filesystem::path(ZK_INSTALL_DATADIR) / "Cyclet"});
  return seededDataDir(installed, user);
}

std::filesystem::path seededDataDir(const std::filesystem::path& installed, const std::filesystem::path& user) {
  std::error_code ec;
  // Taken before seeding, which may create the folder. symlink_status does not follow links, so
  // even a dangling link counts as existing.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(user, ec));
  const SeedResult seeded = seedFolderOnce(installed, user);
  if (!seeded.ok() && existed) {
    // The user's loops stay in use; only a damaged file could not be copied again.
    ui::warning(kAppName, "Some of the loops could not be copied to " + user.string() + ": " + seeded.error + ".");
  } else if (!seeded.ok() && !installed.empty()) {
    // The first copy failed, so the installed folder is returned in place of a partly filled one.
    // With no installed folder there is nothing to fall back on, and the user path is returned
    // without a warning.
    ui::warning(kAppName, "The loops could not be copied to " + user.string() + ": " + seeded.error +
                              ".\nThe installed loops in " + installed.string() + " are used.");
    return installed;
  }
  return user;
}

std::string defaultRoot() {
  reg::Registry& r = reg::Registry::instance();
  std::optional<reg::Value> v = r.getValue(reg::Root::LocalMachine, kLoopsKey, "");
  std::string root;
  // A value of another type, an empty text or one over 4096 bytes is passed over, but it stays in
  // the registry as it is.
  if (v && v->type == reg::ValueType::String && !v->text.empty() && v->text.size() <= kMaxRootBytes) {
    root = v->text;
  } else {
    root = (dataDir() / "Loops").string();
    if (!v) r.setString(reg::Root::LocalMachine, kLoopsKey, "", root);  // only where none exists
  }
  std::error_code ec;
  // An error lands in ec and is dropped, so the returned folder need not exist.
  std::filesystem::create_directories(root, ec);
  return root;
}

std::filesystem::path newDragFile() { return makePrivateTempFile("SVCWTemp-", ".mid"); }

std::string text(int id) {
  static const std::map<int, std::string> texts = {
      {kTextOffline,
       "Cyclet is not simply an effect being applied to selected MIDI events in Edit (\"off-line\") mode. It is "
       "the full-featured real time MIDI plug-in for creating and playing MIDI loops and can be properly used only "
       "as Real-Time Effect assigned to a Cakewalk track.\n\n"
       "You can assign Cyclet plug-in to a Cakewalk in Effects field of MIDI track.\n\n"
       "For details see \"Using Real-Time Effects\" in Cakewalk Help."},
      {1000, "Get Pattern from Clipboard"},
      {1005, "Number of Repetitions to Clipboard"},
      {1008, "Put Pattern to Clipboard"},
      {1009, "Add Pattern"},
      {1010, "Delete Pattern"},
      {1011, "Bypass Cyclet"},
      {1021, "About Zentrik"},
      {1029, "Output Channel"},
      {1030, "Output Port Number"},
  };
  auto it = texts.find(id);
  // An unknown id gives an empty text, not an error.
  return it == texts.end() ? std::string() : it->second;
}

}  // namespace zk::cyclet
