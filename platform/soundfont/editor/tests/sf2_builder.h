/*
 * Appends fixed-size records to one byte buffer per table, then wraps the buffers from the inside
 * out as chunks, lists and a RIFF form, all in memory. Presets refer to zones, and zones to
 * generators, by running index, so records must be appended in the order they are counted. An
 * entry ends where the next one starts, which is why terminal records close the tables. Zones name
 * instruments by their position in the list given to buildSf2.
 */
#pragma once
// Builds small SoundFont 2 files for tests: presets with zones over instruments that all play
// one short sample.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zk/bytes.h"

namespace zk::sf::test {

struct Sf2Zone {
  int instrument = -1;  // -1: no instrument (a global zone when it comes first)
  // Lowest and highest key, both included; when empty, no range generator is written.
  std::optional<std::pair<std::uint8_t, std::uint8_t>> keys;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> vels;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> gens;  // other generators
};

struct Sf2Preset {
  std::string name;
  std::uint16_t bank = 0;
  std::uint16_t program = 0;
  std::vector<Sf2Zone> zones;
};

// Writes a 20-byte field whatever the length: "Tone" becomes 4 letters and 16 zeros, while a name
// of 20 or more bytes is cut and has no closing zero.
inline void putName(Bytes& out, const std::string& name) {
  char buf[20] = {};
  std::memcpy(buf, name.data(), std::min<std::size_t>(name.size(), 20));
  out.insert(out.end(), buf, buf + 20);
}

inline Bytes chunk(const char* id, const Bytes& body) {
  Bytes out;
  put_text(out, id);
  put_u32le(out, static_cast<std::uint32_t>(body.size()));
  put_bytes(out, body);
  // The pad byte keeps the next chunk at an even offset and is not counted in the size: a 5-byte
  // body is stored with size 5 and takes 8 + 5 + 1 = 14 bytes.
  if (body.size() & 1) out.push_back(0);
  return out;
}

inline Bytes list(const char* type, const std::vector<Bytes>& parts) {
  Bytes body;
  put_text(body, type);
  for (const auto& p : parts) put_bytes(body, p);
  return chunk("LIST", body);
}

// Each generator takes 4 bytes, which buildSf2 relies on to count them. SoundFont 2 fixes the
// order: key range, then velocity range, with the link last. A negative link writes none, as a
// global zone needs.
inline void putZoneGens(Bytes& gen, const Sf2Zone& z, std::uint16_t linkGen, int link) {
  if (z.keys) {
    put_u16le(gen, 43);
    gen.push_back(z.keys->first);
    gen.push_back(z.keys->second);
  }
  if (z.vels) {
    put_u16le(gen, 44);
    gen.push_back(z.vels->first);
    gen.push_back(z.vels->second);
  }
  for (auto [id, amount] : z.gens) {
    put_u16le(gen, id);
    put_u16le(gen, amount);
  }
  if (link >= 0) {
    put_u16le(gen, linkGen);
    put_u16le(gen, static_cast<std::uint16_t>(link));
  }
}

// instruments: names; each instrument has one zone over sample 0.
inline Bytes buildSf2(const std::vector<Sf2Preset>& presets, const std::vector<std::string>& instruments) {
  Bytes ifil, isng, inam, smpl;
  put_u16le(ifil, 2);
  put_u16le(ifil, 1);
  put_text(isng, std::string("EMU8000\0", 8));
  put_text(inam, std::string("Test\0\0", 6));
  // Four cycles of an 8-step ramp from 0 to 7000, then the 46 zero samples the format wants after
  // a sample.
  for (int i = 0; i < 32 + 46; ++i) put_u16le(smpl, static_cast<std::uint16_t>(i < 32 ? (i % 8) * 1000 : 0));

  Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
  std::uint16_t bagIndex = 0, genIndex = 0;
  for (const auto& p : presets) {
    putName(phdr, p.name);
    put_u16le(phdr, p.program);
    put_u16le(phdr, p.bank);
    put_u16le(phdr, bagIndex);
    put_u32le(phdr, 0);
    put_u32le(phdr, 0);
    put_u32le(phdr, 0);
    for (const auto& z : p.zones) {
      put_u16le(pbag, genIndex);
      put_u16le(pbag, 0);
      std::size_t before = pgen.size();
      putZoneGens(pgen, z, 41, z.instrument);
      // In fixtureSf2 the zones hold 1, 2, 3, 1, 2 and 2 generators, so their bags start at 0, 1,
      // 3, 6, 7 and 9, and the terminal bag at 11.
      genIndex = static_cast<std::uint16_t>(genIndex + (pgen.size() - before) / 4);
      ++bagIndex;
    }
  }
  putName(phdr, "EOP");
  put_u16le(phdr, 0);
  put_u16le(phdr, 0);
  put_u16le(phdr, bagIndex);
  put_u32le(phdr, 0);
  put_u32le(phdr, 0);
  put_u32le(phdr, 0);
  put_u16le(pbag, genIndex);
  put_u16le(pbag, 0);
  for (int i = 0; i < 10; ++i) pmod.push_back(0);
  for (int i = 0; i < 4; ++i) pgen.push_back(0);

  std::uint16_t ibagIndex = 0;
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    putName(inst, instruments[i]);
    put_u16le(inst, ibagIndex);
    // With one generator per instrument, the instrument's number is also its generator index.
    put_u16le(ibag, static_cast<std::uint16_t>(i));
    put_u16le(ibag, 0);
    put_u16le(igen, 53);
    put_u16le(igen, 0);
    ++ibagIndex;
  }
  putName(inst, "EOI");
  put_u16le(inst, ibagIndex);
  put_u16le(ibag, static_cast<std::uint16_t>(instruments.size()));
  put_u16le(ibag, 0);
  for (int i = 0; i < 10; ++i) imod.push_back(0);
  for (int i = 0; i < 4; ++i) igen.push_back(0);

  putName(shdr, "Tone");
  put_u32le(shdr, 0);
  put_u32le(shdr, 32);
  // The loop from 8 to 24 spans two whole ramp cycles, so it repeats without a jump.
  put_u32le(shdr, 8);
  put_u32le(shdr, 24);
  put_u32le(shdr, 22050);
  shdr.push_back(60);
  shdr.push_back(0);
  put_u16le(shdr, 0);
  put_u16le(shdr, 1);
  putName(shdr, "EOS");
  for (int i = 0; i < 26; ++i) shdr.push_back(0);

  Bytes form;
  put_text(form, "sfbk");
  put_bytes(form, list("INFO", {chunk("ifil", ifil), chunk("isng", isng), chunk("INAM", inam)}));
  put_bytes(form, list("sdta", {chunk("smpl", smpl)}));
  put_bytes(form, list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod), chunk("pgen", pgen),
                                chunk("inst", inst), chunk("ibag", ibag), chunk("imod", imod), chunk("igen", igen),
                                chunk("shdr", shdr)}));
  return chunk("RIFF", form);
}

// The fixture most tests share: two presets named Strings, a global zone, a zone without a key
// range, a velocity range, a percussion preset and one in bank 8.
inline Bytes fixtureSf2() {
  std::vector<Sf2Preset> presets = {
      {"Strings",
       0,
       48,
       {Sf2Zone{-1, {}, {}, {{17, 100}}}, Sf2Zone{0, {{36, 59}}, {}, {}}, Sf2Zone{1, {{60, 96}}, {{0, 100}}, {}}}},
      {"Strings", 0, 49, {Sf2Zone{1, {}, {}, {}}}},
      {"Kit", 128, 0, {Sf2Zone{2, {{35, 81}}, {}, {}}}},
      {"Bells", 8, 4, {Sf2Zone{0, {{48, 72}}, {}, {}}}},
  };
  return buildSf2(presets, {"Violin", "Cello", "Drums"});
}

}  // namespace zk::sf::test
