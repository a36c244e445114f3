#include "zk/reg/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <system_error>

#include "zk/files.h"
#include "zk/ui/messages.h"

namespace zk::reg {

namespace {

std::string fold(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::uint64_t hashFold(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  // The low bits pick the slot: mix the high bits into them.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// A deque: adding never moves the values already read.
using Values = std::deque<std::pair<std::string, Value>>;

// Positions in a key's values by name without regard to case: an open-addressing table of
// positions, so a lookup neither scans the values nor allocates. Each slot keeps part of the
// name's hash beside the position, so most slots are passed without looking at a name.
class ValueIndex {
 public:
  static constexpr std::size_t npos = std::size_t(-1);

  std::size_t find(const Values& values, std::string_view name) const {
    if (slots_.empty()) return npos;
    const std::uint64_t h = hashFold(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.pos == 0) return npos;
      if (s.tag == tagOf(h) && equalFold(values[s.pos - 1].first, name)) return s.pos - 1;
    }
  }
  // values.back() was just added.
  void added(const Values& values) {
    if (values.size() * 2 > slots_.size()) rebuild(values);
    else place(values, values.size() - 1);
  }
  void rebuild(const Values& values) {
    std::size_t size = 16;
    while (size < values.size() * 2) size *= 2;
    slots_.assign(size, Slot{});
    for (std::size_t i = 0; i < values.size(); ++i) place(values, i);
  }
  void clear() { slots_.clear(); }

 private:
  struct Slot {
    std::uint32_t pos = 0;  // 0: empty, else position + 1
    std::uint32_t tag = 0;
  };
  static std::uint32_t tagOf(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }
  void place(const Values& values, std::size_t pos) {
    const std::uint64_t h = hashFold(values[pos].first);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].pos != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<std::uint32_t>(pos + 1), tagOf(h)};
  }
  std::vector<Slot> slots_;
};

struct Node {
  std::string name;
  std::map<std::string, std::unique_ptr<Node>> children;  // by folded name
  Values values;                                          // in the order added
  ValueIndex index;                                       // of values

  Node* child(std::string_view n) const {
    auto it = children.find(fold(n));
    return it == children.end() ? nullptr : it->second.get();
  }
  Node& makeChild(std::string_view n) {
    auto& slot = children[fold(n)];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = std::string(n);
    }
    return *slot;
  }
  Value* findValue(std::string_view n) {
    std::size_t pos = index.find(values, n);
    return pos == ValueIndex::npos ? nullptr : &values[pos].second;
  }
  void setValue(std::string_view n, Value v) {
    if (Value* old = findValue(n)) {
      *old = std::move(v);
      return;
    }
    values.emplace_back(std::string(n), std::move(v));
    index.added(values);
  }
  bool eraseValue(std::string_view n) {
    std::size_t pos = index.find(values, n);
    if (pos == ValueIndex::npos) return false;
    values.erase(values.begin() + std::ptrdiff_t(pos));
    index.rebuild(values);
    return true;
  }
  void clear() {
    children.clear();
    values.clear();
    index.clear();
  }
};

constexpr const char* kNoFileText =
    "The settings can be neither read nor kept: there is no home folder ($HOME is not set and the user "
    "account names none). Set HOME, or ZENTRIK_REGISTRY to the registry file to use.";

constexpr Root kRoots[] = {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine};

bool validKeyName(std::string_view n) {
  return !n.empty() && n.size() <= kMaxKeyNameLength && !hasControl(n) && n.find('\\') == std::string_view::npos;
}

// Splits "A\B\C" into names; the empty path is the root itself. False on an empty or bad name.
bool splitPath(std::string_view path, std::vector<std::string_view>& out) {
  out.clear();
  if (path.empty()) return true;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!validKeyName(part)) return false;
    out.push_back(part);
    if (out.size() > kMaxDepth) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool validValueName(std::string_view n) { return n.size() <= kMaxValueNameLength && !hasControl(n); }

bool validValue(const Value& v) {
  switch (v.type) {
    case ValueType::String: return v.text.size() <= kMaxValueBytes;
    case ValueType::Binary: return v.data.size() <= kMaxValueBytes;
    case ValueType::Dword: return true;
  }
  return false;
}

// ---- text form

void putQuoted(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else out += c;
  }
  out += '"';
}

void putValue(std::string& out, const std::string& name, const Value& v) {
  static const char* hex = "0123456789abcdef";
  if (name.empty()) out += '@';
  else putQuoted(out, name);
  out += '=';
  switch (v.type) {
    case ValueType::String: putQuoted(out, v.text); break;
    case ValueType::Dword: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(v.dword));
      out += buf;
      break;
    }
    case ValueType::Binary: {
      out += "hex:";
      std::size_t lineStart = out.rfind('\n') + 1;
      for (std::size_t i = 0; i < v.data.size(); ++i) {
        out += hex[v.data[i] >> 4];
        out += hex[v.data[i] & 15];
        if (i + 1 < v.data.size()) {
          out += ',';
          if (out.size() - lineStart > 76) {
            out += "\\\n  ";
            lineStart = out.size() - 2;
          }
        }
      }
      break;
    }
  }
  out += '\n';
}

void putKey(std::string& out, const std::string& path, const Node& n) {
  out += '[';
  out += path;
  out += "]\n";
  for (const auto& [name, v] : n.values) putValue(out, name, v);
  out += '\n';
  for (const auto& [k, c] : n.children) putKey(out, path + "\\" + c->name, *c);
}

class Parser {
 public:
  Parser(std::string_view text, Node* roots) : text_(text), roots_(roots) {}

  // Empty on success, else the reason.
  std::string run() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    std::string line;
    bool header = false;
    Node* current = nullptr;
    while (nextLine(line)) {
      std::string_view l = trim(line);
      if (l.empty() || l.front() == ';') continue;
      if (!header) {
        if (l != "REGEDIT4") return "no REGEDIT4 header";
        header = true;
        continue;
      }
      if (l.front() == '[') {
        if (l.back() != ']') return "bad key line";
        current = openSection(l.substr(1, l.size() - 2));
        if (!current) return "bad key name";
        continue;
      }
      if (!current) return "value outside a key";
      std::string err = parseValueLine(l, *current);
      if (!err.empty()) return err;
    }
    if (!header) return "no REGEDIT4 header";
    return {};
  }
  std::size_t lineNumber() const { return lineNo_; }

 private:
  static std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  }

  bool rawLine(std::string_view& out) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    out = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++lineNo_;
    return true;
  }

  // One logical line: a hex value line ending in "\" continues on the next. Whether it is a hex
  // value is decided on the first line, and only the tail is looked at while joining, so a long
  // value costs time in proportion to its length.
  bool nextLine(std::string& out) {
    std::string_view raw;
    if (!rawLine(raw)) return false;
    out.assign(raw);
    if (out.find("=hex:") == std::string::npos) return true;
    while (true) {
      std::size_t end = out.size();
      while (end > 0 && (out[end - 1] == ' ' || out[end - 1] == '\t' || out[end - 1] == '\r')) --end;
      if (end == 0 || out[end - 1] != '\\') break;
      out.resize(end - 1);
      std::string_view more;
      if (!rawLine(more)) break;
      out += trim(more);
    }
    return true;
  }

  Node* openSection(std::string_view full) {
    std::size_t slash = full.find('\\');
    auto root = parseRootName(full.substr(0, slash));
    if (!root) return nullptr;
    std::vector<std::string_view> parts;
    if (slash == std::string_view::npos || !splitPath(full.substr(slash + 1), parts)) return nullptr;
    Node* n = &roots_[static_cast<int>(*root)];
    for (auto p : parts) n = &n->makeChild(p);
    return n;
  }

  static bool parseQuoted(std::string_view& s, std::string& out) {
    if (s.empty() || s.front() != '"') return false;
    std::size_t i = 1;
    out.clear();
    while (i < s.size()) {
      char c = s[i++];
      if (c == '"') {
        s.remove_prefix(i);
        return true;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          if (i + 2 > s.size()) return false;
          int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
          if (hi < 0 || lo < 0) return false;
          out += char(hi * 16 + lo);
          i += 2;
          break;
        }
        default: return false;
      }
      if (out.size() > kMaxValueBytes) return false;
    }
    return false;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string parseValueLine(std::string_view l, Node& key) {
    std::string name;
    if (l.front() == '@') {
      l.remove_prefix(1);
    } else if (!parseQuoted(l, name) || !validValueName(name)) {
      return "bad value name";
    }
    l = trim(l);
    if (l.empty() || l.front() != '=') return "missing '='";
    l = trim(l.substr(1));
    Value v;
    if (!l.empty() && l.front() == '"') {
      v.type = ValueType::String;
      if (!parseQuoted(l, v.text) || !trim(l).empty()) return "bad string value";
    } else if (l.substr(0, 6) == "dword:") {
      l.remove_prefix(6);
      if (l.size() != 8) return "bad dword value";
      std::uint32_t d = 0;
      for (char c : l) {
        int h = hexDigit(c);
        if (h < 0) return "bad dword value";
        d = d * 16 + std::uint32_t(h);
      }
      v.type = ValueType::Dword;
      v.dword = d;
    } else if (l.substr(0, 4) == "hex:") {
      l.remove_prefix(4);
      v.type = ValueType::Binary;
      while (!l.empty()) {
        l = trim(l);
        if (l.size() < 2) return "bad binary value";
        int hi = hexDigit(l[0]), lo = hexDigit(l[1]);
        if (hi < 0 || lo < 0) return "bad binary value";
        if (v.data.size() >= kMaxValueBytes) return "binary value too long";
        v.data.push_back(std::uint8_t(hi * 16 + lo));
        l = trim(l.substr(2));
        if (l.empty()) break;
        if (l.front() != ',') return "bad binary value";
        l.remove_prefix(1);
        if (trim(l).empty()) break;  // a trailing comma
      }
    } else {
      return "unknown value type";
    }
    key.setValue(name, std::move(v));
    return {};
  }

  std::string_view text_;
  Node* roots_;
  std::size_t pos_ = 0;
  std::size_t lineNo_ = 0;
};

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

std::optional<FileId> fileId(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  FileId id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

// Holds an exclusive flock on "<file>.lock" while it lives.
class FileLock {
 public:
  FileLock(const std::filesystem::path& file, bool create) {
    std::filesystem::path lockPath = file;
    lockPath += ".lock";
    if (create) {
      std::error_code ec;
      std::filesystem::create_directories(file.parent_path(), ec);
    }
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

std::string_view rootName(Root r) {
  switch (r) {
    case Root::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case Root::CurrentUser: return "HKEY_CURRENT_USER";
    case Root::LocalMachine: return "HKEY_LOCAL_MACHINE";
  }
  return {};
}

std::optional<Root> parseRootName(std::string_view name) {
  for (Root r : kRoots)
    if (equalFold(name, rootName(r))) return r;
  return std::nullopt;
}

struct Registry::Impl {
  std::mutex mutex;
  Node roots[3];
  std::optional<FileId> seen;  // identity of the file the tree was read from
  bool known = false;          // the tree reflects `seen` (or the absence of the file)
  bool failWrites = false;
  int failAfter = -1;       // writes to let through before one fails; -1: none fails
  bool toldNoFile = false;  // the missing place of the file was reported
  std::string warning;      // for the user, told once both locks are released

  void clear() {
    for (Node& n : roots) n.clear();
  }

  Node* find(Root root, std::string_view path) {
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts)) return nullptr;
    Node* n = &roots[static_cast<int>(root)];
    for (auto p : parts) {
      n = n->child(p);
      if (!n) return nullptr;
    }
    return n;
  }

  void setAside(const std::filesystem::path& file, const std::string& reason) {
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::filesystem::path aside = file;
    aside += std::string(".corrupt-") + stamp;
    std::error_code ec;
    for (int i = 1; std::filesystem::exists(aside, ec) && i < 100; ++i) {
      aside = file;
      aside += std::string(".corrupt-") + stamp + "-" + std::to_string(i);
    }
    std::filesystem::rename(file, aside, ec);
    std::string text = "The registry file " + file.string() + " is damaged (" + reason + ").";
    if (ec)
      text +=
          " It could not be set aside (" + ec.message() + "); it is left as it is and the settings are empty for now.";
    else text += " It has been kept as " + aside.string() + " and the settings start empty.";
    warning = std::move(text);
  }

  // Brings the tree up to date with the file. Call with the file lock held (or no file).
  void refresh(const std::filesystem::path& file) {
    auto id = fileId(file);
    if (known && ((!id && !seen) || (id && seen && *id == *seen))) return;
    clear();
    seen.reset();
    known = true;
    if (!id || id->size == 0) {  // no file yet, or an empty one: nothing stored
      seen = id;
      return;
    }
    std::string text;
    std::string reason;
    try {
      if (std::uintmax_t(id->size) > kMaxFileBytes) throw FileError(file, "too large");
      text = readTextFile(file, kMaxFileBytes);
    } catch (const std::exception& e) { reason = e.what(); }
    if (reason.empty()) {
      Parser p(text, roots);
      reason = p.run();
      if (!reason.empty()) reason = "line " + std::to_string(p.lineNumber()) + ": " + reason;
    }
    if (!reason.empty()) {
      clear();
      if (fileId(file) == id) setAside(file, reason);  // unless a writer replaced it meanwhile
      seen.reset();
      return;
    }
    seen = id;
  }

  Status write(const std::filesystem::path& file) {
    const bool failThis = failWrites || failAfter == 0;
    if (failAfter >= 0) --failAfter;
    if (failThis) {
      known = false;  // the tree no longer matches the file
      return Status::IoError;
    }
    std::string out = "REGEDIT4\n\n";
    for (Root r : kRoots)
      for (const auto& [k, c] : roots[static_cast<int>(r)].children)
        putKey(out, std::string(rootName(r)) + "\\" + c->name, *c);
    try {
      writeFileAtomic(file, out);
    } catch (const std::exception&) {
      known = false;
      return Status::IoError;
    }
    seen = fileId(file);
    known = true;
    return Status::Ok;
  }
};

Registry::Registry(std::filesystem::path file) : file_(std::move(file)), impl_(std::make_unique<Impl>()) {}
Registry::~Registry() = default;

std::filesystem::path Registry::defaultPath() {
  if (const char* p = std::getenv("ZENTRIK_REGISTRY"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
    return std::filesystem::path(x) / "zentrik" / "registry.reg";
  std::filesystem::path home = homeDir();
  if (home.empty()) return {};  // no shared stand-in: settings are per user
  return home / ".config" / "zentrik" / "registry.reg";
}

Registry& Registry::instance() {
  static std::mutex m;
  static std::vector<std::unique_ptr<Registry>> all;  // kept: callers may hold references
  std::lock_guard lock(m);
  auto p = defaultPath();
  for (auto& r : all)
    if (r->path() == p) return *r;
  all.push_back(std::make_unique<Registry>(p));
  return *all.back();
}

void Registry::setFailWritesForTesting(bool fail) {
  std::lock_guard lock(impl_->mutex);
  impl_->failWrites = fail;
}

void Registry::failOneWriteForTesting(int after) {
  std::lock_guard lock(impl_->mutex);
  impl_->failAfter = after;
}

// Runs op on the up-to-date tree under both locks; op answers whether it changed anything.
// A warning about a damaged file is shown after the locks are released, so a message box left
// open blocks neither other processes nor a registry call made while it is shown.
template <class Op>
static Status locked(const std::filesystem::path& file, Registry::Impl& impl, bool mutating, Op op) {
  std::string warning;
  Status s;
  {
    std::lock_guard guard(impl.mutex);
    if (file.empty()) {
      if (!impl.toldNoFile) warning = kNoFileText;
      impl.toldNoFile = true;
    }
  }
  if (file.empty()) {
    if (!warning.empty()) ui::error("Registry", warning);
    return Status::IoError;
  }
  {
    std::lock_guard guard(impl.mutex);
    FileLock fl(file, mutating);
    impl.refresh(file);
    warning.swap(impl.warning);
    bool changed = false;
    s = op(changed);
    if (s == Status::Ok && changed) {
      if (!fl.held()) {
        impl.known = false;  // the change cannot be stored: drop it
        s = Status::IoError;
      } else {
        s = impl.write(file);
      }
    }
  }
  if (!warning.empty()) ui::warning("Registry", warning);
  return s;
}

Status Registry::createKey(Root root, std::string_view path) {
  std::vector<std::string_view> parts;
  if (!splitPath(path, parts)) return Status::Invalid;
  return locked(file_, *impl_, true, [&](bool& changed) {
    Node* n = &impl_->roots[static_cast<int>(root)];
    for (auto p : parts) {
      if (!n->child(p)) changed = true;
      n = &n->makeChild(p);
    }
    return Status::Ok;
  });
}

bool Registry::keyExists(Root root, std::string_view path) {
  bool found = false;
  locked(file_, *impl_, false, [&](bool&) {
    found = impl_->find(root, path) != nullptr;
    return Status::Ok;
  });
  return found;
}

Status Registry::setValue(Root root, std::string_view path, std::string_view name, const Value& value) {
  std::vector<std::string_view> parts;
  if (!splitPath(path, parts) || !validValueName(name) || !validValue(value)) return Status::Invalid;
  return locked(file_, *impl_, true, [&](bool& changed) {
    Node* n = &impl_->roots[static_cast<int>(root)];
    for (auto p : parts) n = &n->makeChild(p);
    if (Value* old = n->findValue(name); old && *old == value) return Status::Ok;
    n->setValue(name, value);
    changed = true;
    return Status::Ok;
  });
}

Status Registry::setString(Root root, std::string_view path, std::string_view name, std::string_view value) {
  Value v;
  v.type = ValueType::String;
  v.text = std::string(value);
  return setValue(root, path, name, v);
}

Status Registry::setDword(Root root, std::string_view path, std::string_view name, std::uint32_t value) {
  Value v;
  v.type = ValueType::Dword;
  v.dword = value;
  return setValue(root, path, name, v);
}

Status Registry::setBinary(Root root, std::string_view path, std::string_view name,
                           std::span<const std::uint8_t> value) {
  if (value.size() > kMaxValueBytes) return Status::Invalid;
  Value v;
  v.type = ValueType::Binary;
  v.data.assign(value.begin(), value.end());
  return setValue(root, path, name, v);
}

std::optional<Value> Registry::getValue(Root root, std::string_view path, std::string_view name) {
  std::optional<Value> result;
  locked(file_, *impl_, false, [&](bool&) {
    if (Node* n = impl_->find(root, path))
      if (Value* v = n->findValue(name)) result = *v;
    return Status::Ok;
  });
  return result;
}

std::optional<std::string> Registry::getString(Root root, std::string_view path, std::string_view name) {
  auto v = getValue(root, path, name);
  if (!v || v->type != ValueType::String) return std::nullopt;
  return std::move(v->text);
}

std::optional<std::uint32_t> Registry::getDword(Root root, std::string_view path, std::string_view name) {
  auto v = getValue(root, path, name);
  if (!v || v->type != ValueType::Dword) return std::nullopt;
  return v->dword;
}

std::optional<std::vector<std::uint8_t>> Registry::getBinary(Root root, std::string_view path, std::string_view name) {
  auto v = getValue(root, path, name);
  if (!v || v->type != ValueType::Binary) return std::nullopt;
  return std::move(v->data);
}

Status Registry::deleteValue(Root root, std::string_view path, std::string_view name) {
  return locked(file_, *impl_, true, [&](bool& changed) {
    Node* n = impl_->find(root, path);
    if (!n) return Status::NotFound;
    if (!n->eraseValue(name)) return Status::NotFound;
    changed = true;
    return Status::Ok;
  });
}

static Status removeKey(Registry::Impl& impl, Root root, std::string_view path, bool tree, bool& changed) {
  std::vector<std::string_view> parts;
  if (!splitPath(path, parts) || parts.empty()) return Status::Invalid;  // roots stay
  Node* parent = &impl.roots[static_cast<int>(root)];
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    parent = parent->child(parts[i]);
    if (!parent) return Status::NotFound;
  }
  auto it = parent->children.find(fold(parts.back()));
  if (it == parent->children.end()) return Status::NotFound;
  if (!tree && !it->second->children.empty()) return Status::HasSubkeys;
  parent->children.erase(it);
  changed = true;
  return Status::Ok;
}

Status Registry::deleteKey(Root root, std::string_view path) {
  return locked(file_, *impl_, true, [&](bool& changed) { return removeKey(*impl_, root, path, false, changed); });
}

Status Registry::deleteTree(Root root, std::string_view path) {
  return locked(file_, *impl_, true, [&](bool& changed) { return removeKey(*impl_, root, path, true, changed); });
}

Status Registry::enumKey(Root root, std::string_view path, std::size_t index, std::string& name) {
  return locked(file_, *impl_, false, [&](bool&) {
    Node* n = impl_->find(root, path);
    if (!n) return Status::NotFound;
    if (index >= n->children.size()) return Status::NoMoreItems;
    name = std::next(n->children.begin(), std::ptrdiff_t(index))->second->name;
    return Status::Ok;
  });
}

Status Registry::enumValue(Root root, std::string_view path, std::size_t index, std::string& name, Value& value) {
  return locked(file_, *impl_, false, [&](bool&) {
    Node* n = impl_->find(root, path);
    if (!n) return Status::NotFound;
    if (index >= n->values.size()) return Status::NoMoreItems;
    name = n->values[index].first;
    value = n->values[index].second;
    return Status::Ok;
  });
}

std::vector<std::string> Registry::subkeys(Root root, std::string_view path) {
  std::vector<std::string> out;
  locked(file_, *impl_, false, [&](bool&) {
    if (Node* n = impl_->find(root, path))
      for (const auto& [k, c] : n->children) out.push_back(c->name);
    return Status::Ok;
  });
  return out;
}

// ---- Profile

Profile::Profile(std::string registryKey, std::string profileName, Registry* registry)
    : key_(std::move(registryKey)), profile_(std::move(profileName)), registry_(registry) {}

Registry& Profile::reg() const { return registry_ ? *registry_ : Registry::instance(); }

std::string Profile::keyPath() const { return "Software\\" + key_ + "\\" + profile_; }

std::string Profile::sectionPath(std::string_view section) const { return keyPath() + "\\" + std::string(section); }

int Profile::getInt(std::string_view section, std::string_view entry, int defaultValue) const {
  auto v = reg().getDword(Root::CurrentUser, sectionPath(section), entry);
  return v ? static_cast<int>(*v) : defaultValue;
}

std::string Profile::getString(std::string_view section, std::string_view entry, std::string_view defaultValue) const {
  auto v = reg().getString(Root::CurrentUser, sectionPath(section), entry);
  return v ? *v : std::string(defaultValue);
}

std::optional<std::vector<std::uint8_t>> Profile::getBinary(std::string_view section, std::string_view entry) const {
  return reg().getBinary(Root::CurrentUser, sectionPath(section), entry);
}

bool Profile::writeInt(std::string_view section, std::string_view entry, int value) {
  return reg().setDword(Root::CurrentUser, sectionPath(section), entry, static_cast<std::uint32_t>(value)) ==
         Status::Ok;
}

bool Profile::writeString(std::string_view section, std::string_view entry, std::string_view value) {
  return reg().setString(Root::CurrentUser, sectionPath(section), entry, value) == Status::Ok;
}

bool Profile::writeBinary(std::string_view section, std::string_view entry, std::span<const std::uint8_t> value) {
  return reg().setBinary(Root::CurrentUser, sectionPath(section), entry, value) == Status::Ok;
}

}  // namespace zk::reg
