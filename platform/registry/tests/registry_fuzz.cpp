// Registry files from outside: any text either loads or is set aside, and what loads writes back
// to a text that loads to the same tree.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zk/files.h"
#include "zk/reg/registry.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::reg;

namespace {

// The folder is made once per process, by the static's initializer, and reused for every input.
// mkdtemp writes the final name into the string it is given, so the path is built from tmpl
// afterwards.
const fs::path& workDir() {
  static fs::path dir = [] {
    std::string tmpl = (zk::privateTempDir() / "regfuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

// Lists a key's values in stored order, then recurses into its subkeys down to kMaxDepth. At a
// root the path is empty and the child name stands alone, since a joined "\k" would be a path with
// an empty first part.
std::string dump(Registry& r, Root root, const std::string& path, int depth) {
  std::string out = path + "\n";
  std::string name;
  Value v;
  for (std::size_t i = 0; r.enumValue(root, path, i, name, v) == Status::Ok; ++i)
    out += " " + name + "=" + std::to_string(int(v.type)) + ":" + v.text + std::to_string(v.dword) +
           std::string(v.data.begin(), v.data.end()) + "\n";
  if (depth < int(kMaxDepth))
    for (const auto& k : r.subkeys(root, path)) out += dump(r, root, path.empty() ? k : path + "\\" + k, depth + 1);
  return out;
}

std::string dumpAll(Registry& r) {
  return dump(r, Root::ClassesRoot, "", 0) + dump(r, Root::CurrentUser, "", 0) + dump(r, Root::LocalMachine, "", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zk::ui::RecordingMessageSink sink;
  zk::ui::ScopedMessageSink scope(sink);
  const fs::path file = workDir() / "registry.reg";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  {
    Registry r(file);
    std::string before = dumpAll(r);
    // Setting and deleting a scratch key makes the registry write its whole tree back, so the
    // second load reads the registry's own spelling and not the input's.
    if (sink.messages().empty() && r.setDword(Root::CurrentUser, "FuzzCheck", "v", 1) == Status::Ok &&
        r.deleteKey(Root::CurrentUser, "FuzzCheck") == Status::Ok) {
      Registry again(file);
      if (dumpAll(again) != before || !sink.messages().empty()) std::abort();
    }
  }
  std::error_code ec;
  // Copies set aside and the lock file go too, so the next input starts in an empty folder.
  for (const auto& e : fs::directory_iterator(workDir(), ec)) fs::remove(e.path(), ec);
  return 0;
}
