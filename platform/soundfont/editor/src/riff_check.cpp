/*
 * Reads the RIFF header, then seeks from one top-level chunk to the next, so sample data is
 * measured but not loaded. The INFO list gives the version, the sdta list gives the sample length
 * in words, and the pdta body is read into memory whole. After that loop the nine pdta tables are
 * laid out as views on the buffer and checked against each other: presets, then instruments, then
 * samples. The first check that fails ends the work and leaves one reason. File positions are
 * summed in 64 bits, so a 32-bit size taken from the file cannot wrap.
 */
#include "riff_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "zk/bytes.h"

namespace zk::sf {
namespace {

// Bounds the one buffer whose size is dictated by the file: 64 MiB.
constexpr std::uint32_t kMaxPdtaBytes = 64u << 20;
// Ids 0 to 58 pass; 59 is the first one refused.
constexpr std::uint16_t kGeneratorCount = 59;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Returns false so that a check can store its reason and leave in one statement. why may be null
// when the caller wants no reason.
bool fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

std::string damagedChunk(const std::uint8_t* id, std::uint64_t pos, const char* what) {
  std::string name;
  // The id comes from a damaged file, so bytes outside printable ASCII are shown as question
  // marks.
  for (int i = 0; i < 4; ++i) name += (id[i] >= 0x20 && id[i] < 0x7F) ? static_cast<char>(id[i]) : '?';
  return "damaged \"" + name + "\" chunk at byte " + std::to_string(pos) + ": " + what;
}

constexpr const char* kCompressed = "it is a compressed SoundFont (.sf3), which cannot be opened";

// Succeeds only when all n bytes arrive; a short read counts as a failure.
bool readAt(std::FILE* f, std::uint64_t pos, void* buf, std::size_t n) {
  if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0) return false;
  return std::fread(buf, 1, n, f) == n;
}

// A view on part of the pdta buffer, which must outlive it. count divides by recordSize, so a
// table has to be assigned before it is asked for its count.
struct Table {
  std::span<const std::uint8_t> data;
  std::size_t recordSize = 0;
  std::size_t count() const { return data.size() / recordSize; }
  const std::uint8_t* record(std::size_t i) const { return data.data() + i * recordSize; }
};

// Bag indices (at offset within each header record) must rise and stay inside the bag table;
// the gen/mod indices of each bag must rise and stay inside their tables.
bool checkLevel(const Table& headers, std::size_t bagOffset, const Table& bags, const Table& mods, const Table& gens,
                std::uint16_t linkGen, std::size_t linkCount, std::string* why) {
  std::uint32_t lastBag = 0;
  for (std::size_t i = 0; i < headers.count(); ++i) {
    std::uint32_t bag = load_u16le(headers.record(i) + bagOffset);
    // Equal neighbours are allowed, since a header may own no zones. With 6 bags the indices 0, 2,
    // 2, 5 pass, while 0, 3, 2 fails on order and a 6 fails on range. The closing header is
    // checked as well.
    if (bag < lastBag || bag >= bags.count())
      return fail(why, "damaged preset data: a bag index is out of order or range");
    lastBag = bag;
  }
  std::uint32_t lastGen = 0, lastMod = 0;
  for (std::size_t i = 0; i < bags.count(); ++i) {
    std::uint32_t gen = load_u16le(bags.record(i));
    std::uint32_t mod = load_u16le(bags.record(i) + 2);
    if (gen < lastGen || gen >= gens.count() || mod < lastMod || mod >= mods.count())
      return fail(why, "damaged preset data: a generator or modulator index is out of order or range");
    lastGen = gen;
    lastMod = mod;
  }
  // The closing record of the generator table is all zero and not checked.
  for (std::size_t i = 0; i + 1 < gens.count(); ++i) {
    const std::uint8_t* g = gens.record(i);
    std::uint16_t id = load_u16le(g);
    // Generator numbers beyond the defined ones are refused: the loader indexes by them.
    if (id >= kGeneratorCount) return fail(why, "damaged preset data: an unknown generator");
    // The link's amount is an item index, and linkCount includes the closing record, which is no
    // real item. With 3 records, 0 and 1 pass and 2 is refused as 3 >= 3. Adding 1u keeps 65535
    // from wrapping to 0.
    if (id == linkGen && load_u16le(g + 2) + 1u >= linkCount)
      return fail(why, "damaged preset data: a zone refers to a missing item");
  }
  return true;
}

bool checkPdta(std::span<const std::uint8_t> pdta, std::uint32_t sampleWords, std::string* why) {
  static const struct {
    const char* id;
    std::size_t size;
  } kTables[] = {{"phdr", 38}, {"pbag", 4},  {"pmod", 10}, {"pgen", 4}, {"inst", 22},
                 {"ibag", 4},  {"imod", 10}, {"igen", 4},  {"shdr", 46}};
  Table t[9];
  ByteReader r(pdta);
  for (int i = 0; i < 9; ++i) {
    std::string id;
    std::uint32_t size = 0;
    std::span<const std::uint8_t> body;
    if (!r.text(4, id) || !r.u32le(size) || !r.view(size, body))
      return fail(why, "damaged \"pdta\" list: a table runs past its end");
    if (size & 1) r.skip(1);
    // Tables are addressed by position from here on, so the order of ids has to match exactly.
    if (id != kTables[i].id) return fail(why, "damaged \"pdta\" list: tables missing or out of order");
    if (size % kTables[i].size != 0)
      return fail(why, "damaged \"" + id + "\" chunk: a size that is not a whole number of records");
    // Records are indexed by 16-bit words; more than that many cannot be reached.
    if (size / kTables[i].size > 65536)
      return fail(why, "damaged \"" + id + "\" chunk: more records than can be indexed");
    t[i] = Table{body, kTables[i].size};
  }
  const Table &phdr = t[0], &pbag = t[1], &pmod = t[2], &pgen = t[3], &inst = t[4], &ibag = t[5], &imod = t[6],
              &igen = t[7], &shdr = t[8];
  // A bank with no presets at all still carries one closing record in each table.
  if (phdr.count() < 1 || inst.count() < 1 || shdr.count() < 1 || pbag.count() < 1 || ibag.count() < 1 ||
      pmod.count() < 1 || imod.count() < 1 || pgen.count() < 1 || igen.count() < 1)
    return fail(why, "damaged preset data: a table without its closing record");
  // 24 and 20 are the offsets of the bag index in a preset and an instrument header. Generator 41
  // links a preset zone to an instrument, and 53 links an instrument zone to a sample, hence the
  // different link tables.
  if (!checkLevel(phdr, 24, pbag, pmod, pgen, 41, inst.count(), why)) return false;
  if (!checkLevel(inst, 20, ibag, imod, igen, 53, shdr.count(), why)) return false;
  for (std::size_t i = 0; i + 1 < shdr.count(); ++i) {
    const std::uint8_t* s = shdr.record(i);
    std::uint32_t start = load_u32le(s + 20), end = load_u32le(s + 24);
    std::uint16_t type = load_u16le(s + 44);
    if (type & 0x10) return fail(why, kCompressed);
    // Samples with the 0x8000 bit live in ROM and not in this file, so their positions are not
    // compared. For the others end is exclusive: it may equal sampleWords, and start may equal
    // end.
    if ((type & 0x8000) == 0 && (start > end || end > sampleWords))
      return fail(why, "damaged \"shdr\" chunk: a sample outside the sample data");
  }
  return true;
}

}  // namespace

bool checkSoundFontFile(const std::string& path, std::string* why) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return fail(why, std::string("it cannot be opened (") + std::strerror(errno) + ")");
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return fail(why, "it cannot be read");
  long endPos = std::ftell(f.get());
  if (endPos <= 0) return fail(why, "the file is empty");
  std::uint64_t fileSize = static_cast<std::uint64_t>(endPos);

  std::uint8_t head[12];
  // Files under 12 bytes are compared as far as they go. "RIF" matches its 3 bytes and is reported
  // as truncated, while a 10-byte text file is reported as not RIFF.
  std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 12));
  if (!readAt(f.get(), 0, head, headSize)) return fail(why, "it cannot be read");
  if (std::memcmp(head, "RIFF", std::min<std::size_t>(headSize, 4)) != 0 ||
      (headSize == 12 && std::memcmp(head + 8, "sfbk", 4) != 0))
    return fail(why, "it is not a RIFF \"sfbk\" file");
  if (headSize < 12) return fail(why, "the file is truncated");
  // The RIFF size does not count the first 8 bytes. Bytes after the form's end are tolerated and
  // not looked at.
  std::uint64_t formEnd = 8ull + load_u32le(head + 4);
  if (formEnd > fileSize) return fail(why, "the file is truncated");

  bool haveInfo = false, haveSdta = false;
  std::uint32_t sampleWords = 0;
  std::vector<std::uint8_t> pdta;
  bool havePdta = false;
  std::uint64_t pos = 12;
  // Fewer than 8 bytes left over cannot hold a chunk header and are ignored.
  while (pos + 8 <= formEnd) {
    std::uint8_t ch[12];
    if (!readAt(f.get(), pos, ch, 8)) return fail(why, "it cannot be read");
    std::uint64_t size = load_u32le(ch + 4);
    std::uint64_t body = pos + 8;
    if (body + size > formEnd) return fail(why, damagedChunk(ch, pos, "it runs past the end of the RIFF form"));
    if (std::memcmp(ch, "LIST", 4) == 0 && size >= 4) {
      if (!readAt(f.get(), body, ch + 8, 4)) return fail(why, "it cannot be read");
      const std::uint8_t* type = ch + 8;
      if (std::memcmp(type, "INFO", 4) == 0) {
        haveInfo = true;
        // Version 3 in "ifil" marks a bank with compressed samples.
        std::uint64_t sub = body + 4, subEnd = body + size;
        while (sub + 8 <= subEnd) {
          std::uint8_t sh[12];
          if (!readAt(f.get(), sub, sh, 8)) return fail(why, "it cannot be read");
          std::uint64_t sz = load_u32le(sh + 4);
          if (sub + 8 + sz > subEnd) break;  // left to the loader, as before
          if (std::memcmp(sh, "ifil", 4) == 0 && sz >= 4) {
            if (!readAt(f.get(), sub + 8, sh + 8, 4)) return fail(why, "it cannot be read");
            if (load_u16le(sh + 8) >= 3) return fail(why, kCompressed);
            break;
          }
          // Chunks start on even offsets: a 5-byte body advances by 8 + 5 + 1 = 14.
          sub += 8 + sz + (sz & 1);
        }
      } else if (std::memcmp(type, "sdta", 4) == 0) {
        haveSdta = true;
        // The first "smpl" sub-chunk gives the number of 16-bit sample words.
        std::uint64_t sub = body + 4, subEnd = body + size;
        while (sub + 8 <= subEnd) {
          std::uint8_t sh[8];
          if (!readAt(f.get(), sub, sh, 8)) return fail(why, "it cannot be read");
          std::uint64_t sz = load_u32le(sh + 4);
          if (sub + 8 + sz > subEnd) return fail(why, damagedChunk(sh, sub, "it runs past the end of its list"));
          if (std::memcmp(sh, "smpl", 4) == 0) {
            // Without a "smpl" chunk this stays 0, and then a sample outside ROM passes only with
            // start and end both 0.
            sampleWords = static_cast<std::uint32_t>(sz / 2);
            break;
          }
          sub += 8 + sz + (sz & 1);
        }
      } else if (std::memcmp(type, "pdta", 4) == 0) {
        // The subtraction cannot wrap because size is at least 4 here. The limit has to be tested
        // before the resize that allocates by it.
        if (size - 4 > kMaxPdtaBytes) return fail(why, "its preset data is too large");
        pdta.resize(static_cast<std::size_t>(size - 4));
        if (!pdta.empty() && !readAt(f.get(), body + 4, pdta.data(), pdta.size()))
          return fail(why, "it cannot be read");
        havePdta = true;
      }
    }
    pos = body + size + (size & 1);
  }
  if (!haveInfo || !haveSdta || !havePdta)
    return fail(why, std::string("the \"") + (!haveInfo ? "INFO" : !haveSdta ? "sdta" : "pdta") + "\" list is missing");
  // Left until the whole form is read, because the sample check needs sampleWords and the loop
  // accepts the lists in whatever order they come.
  return checkPdta(pdta, sampleWords, why);
}

}  // namespace zk::sf
