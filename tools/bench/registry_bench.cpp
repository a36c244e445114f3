// Reading a registry file whose one key holds many values: parsing must stay linear in the
// number of values (goal: 100,000 values read in under 100 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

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
BENCHMARK(setOneOfManyValues)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
