// Writes the accompaniment plug-in's "Intro" sound: a plucked E major chord, strummed down over
// about a second, synthesized by a plucked-string model with a fixed seed (the output is the same
// on every run). 22050 Hz, mono, 16-bit PCM.
//   make-intro-wave OUTPUT.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr int kLength = kRate * 11 / 10;

// A 32-bit linear congruential generator: the same noise bursts on every machine.
struct Lcg {
  std::uint32_t s = 0x2545F491u;
  double next() {
    s = s * 1664525u + 1013904223u;
    return double(s >> 8) / double(1u << 24) * 2.0 - 1.0;
  }
};

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-intro-wave OUTPUT.wav\n");
    return 2;
  }
  // E2 B2 E3 G#3 B3 E4, strummed 28 ms apart.
  const int notes[] = {40, 47, 52, 56, 59, 64};
  std::vector<double> mix(kLength, 0.0);
  Lcg rng;
  for (int s = 0; s < 6; ++s) {
    const double freq = 440.0 * std::pow(2.0, (notes[s] - 69) / 12.0);
    const int period = int(std::lround(kRate / freq));
    std::vector<double> line(static_cast<std::size_t>(period));
    for (double& v : line) v = rng.next() * 0.5;
    const int start = s * kRate * 28 / 1000;
    std::size_t at = 0;
    for (int i = start; i < kLength; ++i) {
      const double v = line[at];
      const double next = line[(at + 1) % line.size()];
      line[at] = 0.996 * 0.5 * (v + next);
      at = (at + 1) % line.size();
      mix[std::size_t(i)] += v;
    }
  }
  std::vector<std::uint8_t> out;
  const std::uint32_t dataBytes = kLength * 2;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(out, 36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, kRate);
  put32(out, kRate * 2);
  put16(out, 2);
  put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, dataBytes);
  for (int i = 0; i < kLength; ++i) {
    // A short fade at the end; integer rounding keeps the bytes exact.
    double v = mix[std::size_t(i)] * 0.45;
    const int tail = kLength - i;
    if (tail < kRate / 10) v *= double(tail) / (kRate / 10);
    long q = std::lround(v * 32767.0);
    if (q > 32767) q = 32767;
    if (q < -32768) q = -32768;
    put16(out, std::uint16_t(std::int16_t(q)));
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make-intro-wave: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
