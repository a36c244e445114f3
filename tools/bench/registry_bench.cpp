// Reading a registry file whose one key holds many values: parsing must stay linear in the
// number of values (goals: 100,000 values read in under 100 ms, and at most 1.3x the time per
// value of a 1,000-value file; `ratio` in readPerValueRatio is the second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "zk/files.h"
#include "zk/reg/registry.h"

namespace {

using namespace zk::reg;

std::filesystem::path writeRegistry(int values) {
  std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Zentrik\\Bench]\n";
  char line[64];
  for (int i = 0; i < values; ++i) {
    std::snprintf(line, sizeof line, "\"Value %d\"=dword:%08x\n", i, unsigned(i));
    text += line;
  }
  const auto path = zk::makePrivateTempFile("registry_bench_", ".reg");
  zk::writeFileAtomic(path, text);
  return path;
}

void readManyValues(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const auto path = writeRegistry(values);
  const std::string last = "value " + std::to_string(values - 1);  // another case than stored
  for (auto _ : state) {
    Registry r(path);  // a new object reads the whole file
    auto v = r.getDword(Root::CurrentUser, "Software\\Zentrik\\Bench", last);
    if (!v || *v != std::uint32_t(values - 1)) state.SkipWithError("value not found");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * values);
  state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(path)));
  std::filesystem::remove(path);
}

// Reads the whole file with a new object, as readManyValues does; false when the last value is missing.
bool readLast(const std::filesystem::path& path, int values) {
  Registry r(path);
  auto v = r.getDword(Root::CurrentUser, "Software\\Zentrik\\Bench", "value " + std::to_string(values - 1));
  return v && *v == std::uint32_t(values - 1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Time per value of one 100,000-value read against 100 reads of a 1,000-value file, in
// alternating pairs after one pair not counted. The reported time is the large file's.
void readPerValueRatio(benchmark::State& state) {
  constexpr int kSmall = 1000, kLarge = 100000;
  const auto small = writeRegistry(kSmall);
  const auto large = writeRegistry(kLarge);
  using Clock = std::chrono::steady_clock;
  auto nsPerValue = [](Clock::time_point t0, int values) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / values;
  };
  bool ok = readLast(small, kSmall) && readLast(large, kLarge);
  std::vector<double> smallNs, largeNs, ratios;
  auto readSmall = [&] {
    const auto t0 = Clock::now();
    for (int i = 0; i < kLarge / kSmall; ++i) ok = readLast(small, kSmall) && ok;
    return nsPerValue(t0, kLarge);
  };
  auto readLarge = [&] {
    const auto t0 = Clock::now();
    ok = readLast(large, kLarge) && ok;
    return nsPerValue(t0, kLarge);
  };
  for (auto _ : state) {
    // The order swapped from one pair to the next.
    double s = 0, l = 0;
    if (smallNs.size() % 2 == 0) {
      s = readSmall();
      l = readLarge();
    } else {
      l = readLarge();
      s = readSmall();
    }
    smallNs.push_back(s);
    largeNs.push_back(l);
    ratios.push_back(l / s);
    state.SetIterationTime(l * kLarge / 1e9);
  }
  if (!ok) state.SkipWithError("value not found");
  state.counters["ns_per_value_1000"] = median(smallNs);
  state.counters["ns_per_value_100000"] = median(largeNs);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.3;
  std::filesystem::remove(small);
  std::filesystem::remove(large);
}

void setOneOfManyValues(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const auto path = writeRegistry(values);
  Registry r(path);
  std::uint32_t n = 0;
  for (auto _ : state) {
    // Each change re-reads nothing (the file is its own) and rewrites the whole file.
    if (r.setDword(Root::CurrentUser, "Software\\Zentrik\\Bench", "Value 0", ++n) != Status::Ok)
      state.SkipWithError("write failed");
  }
  std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(readManyValues)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(readPerValueRatio)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(setOneOfManyValues)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
