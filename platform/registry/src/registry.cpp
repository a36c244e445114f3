#include "zk/reg/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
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

// Big blocks (a key's records, names and index; the text of the file) are kept for the next read
// rather than freed: glibc gives freed blocks of this size back to the system, and faulting them
// in again costs more than parsing what they hold. Sizes are rounded up to a power of two so a
// file that changed a little finds its blocks again; at most kKeepBytes are kept.
class BlockCache {
 public:
  static constexpr std::size_t kMinBytes = std::size_t(128) << 10;
  static constexpr std::size_t kKeepBytes = std::size_t(64) << 20;

  static BlockCache& get() {
    static BlockCache* cache = new BlockCache;  // never destroyed: registries may outlive it
    return *cache;
  }
  // bytes: a power of two of at least kMinBytes.
  void* take(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < blocks_.size(); ++i)
        if (blocks_[i].bytes == bytes) {
          void* p = blocks_[i].p;
          blocks_[i] = blocks_.back();
          blocks_.pop_back();
          kept_ -= bytes;
          ASAN_UNPOISON_MEMORY_REGION(p, bytes);
          return p;
        }
    }
    return ::operator new(bytes);
  }
  void give(void* p, std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      if (kept_ + bytes <= kKeepBytes) {
        ASAN_POISON_MEMORY_REGION(p, bytes);  // a use of a kept block is a use after free
        blocks_.push_back({p, bytes});
        kept_ += bytes;
        return;
      }
    }
    ::operator delete(p);
  }

 private:
  struct Block {
    void* p;
    std::size_t bytes;
  };
  std::mutex mutex_;
  std::vector<Block> blocks_;
  std::size_t kept_ = 0;
};

template <class T>
struct Recycling {
  using value_type = T;
  Recycling() = default;
  template <class U>
  Recycling(const Recycling<U>&) {}

  static std::size_t blockBytes(std::size_t n) {
    if (n > (std::numeric_limits<std::size_t>::max() >> 1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    return bytes < BlockCache::kMinBytes ? bytes : std::bit_ceil(bytes);
  }
  T* allocate(std::size_t n) {
    const std::size_t bytes = blockBytes(n);
    return static_cast<T*>(bytes < BlockCache::kMinBytes ? ::operator new(bytes) : BlockCache::get().take(bytes));
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = blockBytes(n);
    if (bytes < BlockCache::kMinBytes) ::operator delete(p);
    else BlockCache::get().give(p, bytes);
  }
  friend bool operator==(const Recycling&, const Recycling&) { return true; }
};

using Text = std::basic_string<char, std::char_traits<char>, Recycling<char>>;

// The values of a key in the order added: a fixed-size record each, every name and string or
// binary payload in one byte arena, and an open-addressing index of positions by folded name.
// A key of many values costs three blocks, not allocations per value, and a lookup neither
// scans the values nor allocates. Each index slot keeps part of the name's hash beside the
// position, so most slots are passed without looking at a name.
class ValueStore {
 public:
  static constexpr std::size_t npos = std::size_t(-1);

  std::size_t size() const { return entries_.size(); }
  std::string_view name(std::size_t pos) const {
    const Entry& e = entries_[pos];
    return {arena_.data() + e.at, e.nameLen};
  }
  ValueType type(std::size_t pos) const { return entries_[pos].type; }
  std::uint32_t dword(std::size_t pos) const { return entries_[pos].dword; }
  // The bytes of a string or binary value.
  std::string_view payload(std::size_t pos) const {
    const Entry& e = entries_[pos];
    return {arena_.data() + e.at + e.nameLen, e.size};
  }

  Value value(std::size_t pos) const {
    Value v;
    v.type = type(pos);
    const std::string_view p = payload(pos);
    if (v.type == ValueType::String) v.text.assign(p);
    else if (v.type == ValueType::Binary) v.data.assign(p.begin(), p.end());
    else v.dword = dword(pos);
    return v;
  }
  bool holds(std::size_t pos, const Value& v) const {
    return type(pos) == v.type && payload(pos) == payloadOf(v) && (v.type != ValueType::Dword || dword(pos) == v.dword);
  }

  std::size_t find(std::string_view name) const { return find(name, hashFold(name)); }

  // Adds a value, or replaces the one of that name where it stands (its name keeps its case).
  void set(std::string_view name, ValueType type, std::string_view payload, std::uint32_t dword) {
    const std::uint64_t h = hashFold(name);
    if (const std::size_t pos = find(name, h); pos != npos) {
      replace(pos, type, payload, dword);
      compactIfWasteful();
      return;
    }
    append(name, type, payload, dword);
    indexed_ = entries_.size();
    if (entries_.size() * 2 > slots_.size()) rebuild(entries_.size());
    else place(entries_.size() - 1, h);
  }
  void set(std::string_view name, const Value& v) { set(name, v.type, payloadOf(v), v.dword); }

  // For a reader: adds a value without looking for its name. index() must follow before the
  // values are used.
  void append(std::string_view name, ValueType type, std::string_view payload, std::uint32_t dword) {
    entries_.push_back(Entry{arena_.size(), static_cast<std::uint32_t>(name.size()),
                             static_cast<std::uint32_t>(payload.size()), type, type == ValueType::Dword ? dword : 0});
    arena_.append(name);
    arena_.append(payload);
  }
  // Indexes the values appended since, as set() would have: a name already there takes the later
  // value where it stands. Done in one pass that fetches the slots of the next names ahead, so a
  // large index costs few waits on memory.
  void index() {
    const std::size_t n = entries_.size();
    if (indexed_ == n) return;
    if (n * 2 > slots_.size()) rebuild(n);
    const std::size_t mask = slots_.size() - 1;
    constexpr std::size_t kAhead = 8;
    std::uint64_t ahead[kAhead];
    auto hashAhead = [&](std::size_t j) {
      const std::uint64_t h = hashFold(name(j));
      __builtin_prefetch(&slots_[h & mask]);
      ahead[j % kAhead] = h;
    };
    for (std::size_t j = indexed_; j < n && j < indexed_ + kAhead; ++j) hashAhead(j);
    std::size_t kept = indexed_;
    for (std::size_t i = indexed_; i < n; ++i) {
      const std::uint64_t h = ahead[i % kAhead];
      if (i + kAhead < n) hashAhead(i + kAhead);
      const Entry e = entries_[i];
      if (const std::size_t pos = find(name(i), h); pos != npos) {
        const std::string later(payload(i));  // replace() may move the arena
        replace(pos, e.type, later, e.dword);
        dead_ += e.nameLen + e.size;
      } else {
        entries_[kept] = e;
        place(kept++, h);
      }
    }
    entries_.resize(kept);
    indexed_ = kept;
    compactIfWasteful();
  }

  bool erase(std::string_view name) {
    const std::size_t pos = find(name);
    if (pos == npos) return false;
    dead_ += entries_[pos].nameLen + entries_[pos].size;
    entries_.erase(entries_.begin() + std::ptrdiff_t(pos));
    indexed_ = entries_.size();
    rebuild(entries_.size());
    compactIfWasteful();
    return true;
  }

  // Room for `count` more values of at most `bytes` more name and payload bytes. Grows at least
  // twofold, so a key opened again and again in a file costs no copy per section.
  void reserve(std::size_t count, std::size_t bytes) {
    if (entries_.size() + count > entries_.capacity())
      entries_.reserve(std::max(entries_.size() + count, entries_.capacity() * 2));
    if (arena_.size() + bytes > arena_.capacity())
      arena_.reserve(std::max(arena_.size() + bytes, arena_.capacity() * 2));
    if ((entries_.size() + count) * 2 > slots_.size()) rebuild(entries_.size() + count);
  }

  void clear() { *this = ValueStore(); }

 private:
  struct Entry {
    std::size_t at;         // of the name in the arena; the payload follows it
    std::uint32_t nameLen;  // at most kMaxValueNameLength
    std::uint32_t size;     // of the payload, at most kMaxValueBytes
    ValueType type;
    std::uint32_t dword;
  };
  struct Slot {
    std::uint32_t pos = 0;  // 0: empty, else position + 1
    std::uint32_t tag = 0;
  };

  static std::string_view payloadOf(const Value& v) {
    if (v.type == ValueType::String) return v.text;
    if (v.type == ValueType::Binary) return {reinterpret_cast<const char*>(v.data.data()), v.data.size()};
    return {};
  }
  static std::uint32_t tagOf(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

  std::size_t find(std::string_view name, std::uint64_t h) const {
    if (slots_.empty()) return npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.pos == 0) return npos;
      if (s.tag == tagOf(h) && equalFold(this->name(s.pos - 1), name)) return s.pos - 1;
    }
  }
  void place(std::size_t pos, std::uint64_t h) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].pos != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<std::uint32_t>(pos + 1), tagOf(h)};
  }
  // An index for `capacity` values, at most half full, of the values indexed so far.
  void rebuild(std::size_t capacity) {
    std::size_t size = 16;
    while (size < capacity * 2) size *= 2;
    slots_.assign(size, Slot{});
    for (std::size_t i = 0; i < indexed_; ++i) place(i, hashFold(name(i)));
  }

  void replace(std::size_t pos, ValueType type, std::string_view payload, std::uint32_t dword) {
    Entry& e = entries_[pos];
    if (payload.size() <= e.size) {
      std::copy(payload.begin(), payload.end(), arena_.begin() + std::ptrdiff_t(e.at + e.nameLen));
      dead_ += e.size - payload.size();
    } else {  // moves to the end of the arena, name and all
      const std::size_t at = arena_.size();
      arena_.resize(at + e.nameLen);
      std::copy_n(arena_.begin() + std::ptrdiff_t(e.at), e.nameLen, arena_.begin() + std::ptrdiff_t(at));
      arena_.append(payload);
      dead_ += e.nameLen + e.size;
      e.at = at;
    }
    e.size = static_cast<std::uint32_t>(payload.size());
    e.type = type;
    e.dword = type == ValueType::Dword ? dword : 0;
  }
  // Bytes left behind by replaced and deleted values are dropped once they outweigh the rest.
  void compactIfWasteful() {
    if (dead_ < 4096 || dead_ * 2 < arena_.size()) return;
    Text kept;
    kept.reserve(arena_.size() - dead_);
    for (Entry& e : entries_) {
      const std::size_t at = kept.size();
      kept.append(arena_, e.at, e.nameLen + e.size);
      e.at = at;
    }
    arena_.swap(kept);
    dead_ = 0;
  }

  std::vector<Entry, Recycling<Entry>> entries_;  // in the order added
  Text arena_;
  std::vector<Slot, Recycling<Slot>> slots_;
  std::size_t dead_ = 0;     // arena bytes no entry uses
  std::size_t indexed_ = 0;  // entries in the index: all but those append() added since index()
};

struct Node {
  std::string name;
  std::map<std::string, std::unique_ptr<Node>> children;  // by folded name
  ValueStore values;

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
  void clear() {
    children.clear();
    values.clear();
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

void putQuoted(Text& out, std::string_view s) {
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

void putValue(Text& out, const ValueStore& values, std::size_t pos) {
  static const char* hex = "0123456789abcdef";
  const std::string_view name = values.name(pos);
  if (name.empty()) out += '@';
  else putQuoted(out, name);
  out += '=';
  switch (values.type(pos)) {
    case ValueType::String: putQuoted(out, values.payload(pos)); break;
    case ValueType::Dword: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(values.dword(pos)));
      out += buf;
      break;
    }
    case ValueType::Binary: {
      out += "hex:";
      const std::string_view data = values.payload(pos);
      std::size_t lineStart = out.rfind('\n') + 1;
      for (std::size_t i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        out += hex[b >> 4];
        out += hex[b & 15];
        if (i + 1 < data.size()) {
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

void putKey(Text& out, const std::string& path, const Node& n) {
  out += '[';
  out += path;
  out += "]\n";
  for (std::size_t i = 0; i < n.values.size(); ++i) putValue(out, n.values, i);
  out += '\n';
  for (const auto& [k, c] : n.children) putKey(out, path + "\\" + c->name, *c);
}

class Parser {
 public:
  Parser(std::string_view text, Node* roots) : text_(text), roots_(roots) {}

  // Empty on success, else the reason.
  std::string run() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    std::string_view line;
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
        if (current) current->values.index();
        current = openSection(l.substr(1, l.size() - 2));
        if (!current) return "bad key name";
        continue;
      }
      if (!current) return "value outside a key";
      std::string err = parseValueLine(l, *current);
      if (!err.empty()) return err;
    }
    if (!header) return "no REGEDIT4 header";
    if (current) current->values.index();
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
  bool nextLine(std::string_view& line) {
    std::string_view raw;
    if (!rawLine(raw)) return false;
    line = raw;
    if (raw.find("=hex:") == std::string_view::npos) return true;
    std::string& out = joined_;
    out.assign(raw);
    while (true) {
      std::size_t end = out.size();
      while (end > 0 && (out[end - 1] == ' ' || out[end - 1] == '\t' || out[end - 1] == '\r')) --end;
      if (end == 0 || out[end - 1] != '\\') break;
      out.resize(end - 1);
      std::string_view more;
      if (!rawLine(more)) break;
      out += trim(more);
    }
    line = out;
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
    reserveSection(n->values);
    return n;
  }

  // Makes room at once for the values of the section that starts at pos_: a line opening with
  // a quote or "@" may hold one, whose name and payload take at most its length less 3 bytes
  // ("@=\"\""), less 16 for a dword ("@=dword:00000000").
  void reserveSection(ValueStore& values) const {
    std::size_t count = 0, bytes = 0;
    for (std::size_t p = pos_; p < text_.size();) {
      std::size_t end = text_.find('\n', p);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = trim(text_.substr(p, end - p));
      p = end + 1;
      if (!line.empty() && line.front() == '[') break;
      if (line.size() < 4 || (line.front() != '"' && line.front() != '@')) continue;
      ++count;
      const bool dword = line.size() >= 16 && line.substr(line.size() - 14, 6) == "dword:";
      bytes += line.size() - (dword ? 16 : 3);
    }
    if (count > 0) values.reserve(count, bytes);
  }

  // A text longer than limit is read to its end but not kept: tooLong is set and out stays short.
  static bool parseQuoted(std::string_view& s, std::string& out, std::size_t limit, bool& tooLong) {
    if (s.empty() || s.front() != '"') return false;
    std::size_t i = 1;
    out.clear();
    tooLong = false;
    auto keep = [&](const char* data, std::size_t n) {
      if (tooLong) return;
      if (out.size() + n > limit) {
        tooLong = true;
        out.clear();
      } else {
        out.append(data, n);
      }
    };
    while (i < s.size()) {
      std::size_t run = i;
      while (run < s.size() && s[run] != '"' && s[run] != '\\') ++run;
      keep(s.data() + i, run - i);
      if (run == s.size()) return false;
      i = run + 1;
      if (s[run] == '"') {
        s.remove_prefix(i);
        return true;
      }
      if (i >= s.size()) return false;
      char c = 0;
      switch (s[i++]) {
        case '\\': c = '\\'; break;
        case '"': c = '"'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'x': {
          if (i + 2 > s.size()) return false;
          int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
          if (hi < 0 || lo < 0) return false;
          c = char(hi * 16 + lo);
          i += 2;
          break;
        }
        default: return false;
      }
      keep(&c, 1);
    }
    return false;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Parses into buffers kept from line to line, so a value costs no allocation of its own.
  std::string parseValueLine(std::string_view l, Node& key) {
    std::string& name = name_;
    name.clear();
    bool tooLong = false;
    if (l.front() == '@') {
      l.remove_prefix(1);
    } else if (!parseQuoted(l, name, kMaxValueNameLength, tooLong) || tooLong || !validValueName(name)) {
      return "bad value name";
    }
    l = trim(l);
    if (l.empty() || l.front() != '=') return "missing '='";
    l = trim(l.substr(1));
    ValueType type;
    std::string& bytes = payload_;
    bytes.clear();
    std::uint32_t d = 0;
    if (!l.empty() && l.front() == '"') {
      type = ValueType::String;
      if (!parseQuoted(l, bytes, kMaxValueBytes, tooLong) || !trim(l).empty()) return "bad string value";
    } else if (l.substr(0, 6) == "dword:") {
      l.remove_prefix(6);
      if (l.size() != 8) return "bad dword value";
      for (char c : l) {
        int h = hexDigit(c);
        if (h < 0) return "bad dword value";
        d = d * 16 + std::uint32_t(h);
      }
      type = ValueType::Dword;
    } else if (l.substr(0, 4) == "hex:") {
      l.remove_prefix(4);
      type = ValueType::Binary;
      while (!l.empty()) {
        l = trim(l);
        if (l.size() < 2) return "bad binary value";
        int hi = hexDigit(l[0]), lo = hexDigit(l[1]);
        if (hi < 0 || lo < 0) return "bad binary value";
        if (bytes.size() >= kMaxValueBytes) tooLong = true;
        if (!tooLong) bytes += char(hi * 16 + lo);
        l = trim(l.substr(2));
        if (l.empty()) break;
        if (l.front() != ',') return "bad binary value";
        l.remove_prefix(1);
        if (trim(l).empty()) break;  // a trailing comma
      }
    } else {
      return "unknown value type";
    }
    // A value longer than any that can be set is left out; the rest of the file loads.
    if (!tooLong) key.values.append(name, type, bytes, d);
    return {};
  }

  std::string_view text_;
  Node* roots_;
  std::string joined_;   // a hex value over several lines
  std::string name_;     // of the value being read
  std::string payload_;  // its string or binary bytes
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

// The whole file into `out`, whose block is found again by the next read.
void readText(const std::filesystem::path& path, Text& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(path, std::string("Cannot open file (") + std::strerror(errno) + ")");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw FileError(path, "Not a regular file");
  if (std::uintmax_t(st.st_size) > kMaxFileBytes) throw FileError(path, "File too large");
  out.resize(std::size_t(st.st_size) + 1);  // the byte more notices a file that grew meanwhile
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (used > kMaxFileBytes) throw FileError(path, "File too large");
      out.resize(std::min<std::size_t>(used * 2, kMaxFileBytes + 1));
    }
    const ssize_t r = ::read(fd, out.data() + used, out.size() - used);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw FileError(path, std::string("Cannot read file (") + std::strerror(errno) + ")");
    }
    if (r == 0) break;
    used += static_cast<std::size_t>(r);
  }
  out.resize(used);
}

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

  // Whether the tree is the file as it stands (no file: none was seen either).
  bool current(const std::optional<FileId>& id) const {
    return known && ((!id && !seen) || (id && seen && *id == *seen));
  }

  // Brings the tree up to date with the file. Call with the file lock held (or no file).
  void refresh(const std::filesystem::path& file) {
    auto id = fileId(file);
    if (current(id)) return;
    clear();
    seen.reset();
    known = true;
    if (!id || id->size == 0) {  // no file yet, or an empty one: nothing stored
      seen = id;
      return;
    }
    Text text;
    std::string reason;
    try {
      if (std::uintmax_t(id->size) > kMaxFileBytes) throw FileError(file, "too large");
      readText(file, text);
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
    Text out;  // as large as the file was, so it rarely grows
    if (seen) out.reserve(std::size_t(seen->size) + 4096);
    out = "REGEDIT4\n\n";
    for (Root r : kRoots)
      for (const auto& [k, c] : roots[static_cast<int>(r)].children)
        putKey(out, std::string(rootName(r)) + "\\" + c->name, *c);
    try {
      writeFileAtomic(file, std::string_view(out));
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
    // Writers replace the file whole (a rename): a read of the file the tree was read from needs
    // no file lock.
    std::optional<FileLock> fl;
    if (mutating || !impl.current(fileId(file))) {
      fl.emplace(file, mutating);
      impl.refresh(file);
    }
    warning.swap(impl.warning);
    bool changed = false;
    s = op(changed);
    if (s == Status::Ok && changed) {
      if (!fl || !fl->held()) {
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
  // The value already stored: nothing to write (as a read, so without the file lock).
  bool stored = false;
  locked(file_, *impl_, false, [&](bool&) {
    if (Node* n = impl_->find(root, path))
      if (std::size_t old = n->values.find(name); old != ValueStore::npos) stored = n->values.holds(old, value);
    return Status::Ok;
  });
  if (stored) return Status::Ok;
  return locked(file_, *impl_, true, [&](bool& changed) {
    Node* n = &impl_->roots[static_cast<int>(root)];
    for (auto p : parts) n = &n->makeChild(p);
    if (std::size_t old = n->values.find(name); old != ValueStore::npos && n->values.holds(old, value))
      return Status::Ok;
    n->values.set(name, value);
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
      if (std::size_t pos = n->values.find(name); pos != ValueStore::npos) result = n->values.value(pos);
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
    if (!n->values.erase(name)) return Status::NotFound;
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
    name = n->values.name(index);
    value = n->values.value(index);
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
