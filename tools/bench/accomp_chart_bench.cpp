// The chord chart at its largest: 999 measures, 4000 chords, a meter change every 50 measures.
// The index rebuild after an edit, and the tick conversions that run on every slice.
// The chart view on a 500-measure song (16 slots, a chord per beat, patterns throughout, a
// 1200 x 800 client): a paint of the client area, and how long each undo and redo keeps the
// chart's writer lock (the performer waits for it while playing).
// Building a chart of 100, 400 and 999 measures: a pattern per measure, a chord per beat, and a
// paste of a pattern per measure, with `per_measure` for each. The whole chart (a chord per beat
// and a pattern per measure) is built as the program builds it: once, in a fresh process (this
// program started again for each build, so that the build pays for the memory it touches first as
// the program does), its teardown included. Builds of 100 and 999 measures alternate, the order swapped from
// pair to pair; `per_measure_vs_100` is the median of the pairs' time per measure at 999 over that
// at 100 (goal: at most 1.2), `of_goal` the 999-measure build's time over 20 ms (goal: below 1).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <vector>
#include <filesystem>

#include "zk/accomp/chart/chart_transfer.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/db/db.h"

namespace {

using namespace zk::accomp;

std::unique_ptr<CChordChart> bigChart() {
  auto chart = std::make_unique<CChordChart>();
  chart->SetLength(999);
  const Meter meters[] = {Meter(4, 4, 4), Meter(3, 4, 3), Meter(6, 8, 6), Meter(5, 4, 5)};
  for (int m = 50, k = 1; m < 999; m += 50, ++k) chart->ChangeMeter(m, meters[k % 4], -1);
  int placed = 0;
  for (int m = 0; m < 999 && placed < 4000; ++m) {
    const int slots = chart->GetMeasureDivisions(m);
    for (int s = 0; s < slots && placed < 4000; s += (m % 8 == 0 ? 2 : 1)) {
      Chord c;
      c.root.Set((m + s) % 7, 0);
      c.type = static_cast<std::int16_t>((m * 7 + s) % 67);
      chart->SetChord(ChartPos(m, s), c);
      ++placed;
    }
  }
  return chart;
}

void BM_Normalize(benchmark::State& state) {
  auto chart = bigChart();
  state.counters["chords"] = static_cast<double>(chart->Chords().size());
  for (auto _ : state) chart->Normalize();
}
BENCHMARK(BM_Normalize)->Unit(benchmark::kMillisecond);

void BM_TicksToPos(benchmark::State& state) {
  auto chart = bigChart();
  const std::int32_t end = chart->PosToTicks(ChartPos(998, 0), 960);
  std::int32_t t = 0, rem = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chart->TicksToPos(t, 960, &rem));
    t = (t + 7919) % end;
  }
}
BENCHMARK(BM_TicksToPos);

void BM_PosToTicks(benchmark::State& state) {
  auto chart = bigChart();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chart->PosToTicks(ChartPos(i % 999, i % 3), 960));
    i += 13;
  }
}
BENCHMARK(BM_PosToTicks);

// ---- building a chart, one edit at a time

RhythmPattern measurePattern() {
  RhythmPattern p;
  p.length = 960;  // one 4/4 measure at 240 per quarter note
  return p;
}

Chord beatChord(int m, int s) {
  Chord c;
  c.root.Set((m + s) % 7, 0);
  c.type = static_cast<std::int16_t>((m * 3 + s) % 20);
  return c;
}

void placePatterns(CChordChart& chart, int measures) {
  const RhythmPattern p = measurePattern();
  for (int m = 0; m < measures; ++m) chart.SetPatternAt(ChartPos(m, 0), p);
}

void setChords(CChordChart& chart, int measures) {
  for (int m = 0; m < measures; ++m)
    for (int s = 0; s < 4; ++s) chart.SetChord(ChartPos(m, s), beatChord(m, s));
}

// Seconds per measure: flat when the build is linear in the chart's length.
void perMeasure(benchmark::State& state) {
  state.counters["per_measure"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildPatterns(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CChordChart chart;
    chart.SetLength(n);
    placePatterns(chart, n);
    benchmark::DoNotOptimize(chart.Patterns().size());
  }
  perMeasure(state);
}
BENCHMARK(BM_BuildPatterns)->Arg(100)->Arg(400)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_BuildChords(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CChordChart chart;
    chart.SetLength(n);
    setChords(chart, n);
    benchmark::DoNotOptimize(chart.Chords().size());
  }
  perMeasure(state);
}
BENCHMARK(BM_BuildChords)->Arg(100)->Arg(400)->Arg(999)->Unit(benchmark::kMillisecond);

// The whole chart, measure by measure: a chord per beat and a pattern per measure, then its teardown.
void buildChart(int n) {
  const RhythmPattern p = measurePattern();
  CChordChart chart;
  chart.SetLength(n);
  for (int m = 0; m < n; ++m) {
    for (int s = 0; s < 4; ++s) chart.SetChord(ChartPos(m, s), beatChord(m, s));
    chart.SetPatternAt(ChartPos(m, 0), p);
  }
  benchmark::DoNotOptimize(chart.Patterns().size());
}

// Milliseconds of one build and teardown of n measures.
double timeBuild(int n) {
  const auto start = std::chrono::steady_clock::now();
  buildChart(n);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds of one build of n measures in a fresh run of this program; -1 when it failed.
double buildInChild(int n) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string count = std::to_string(n);
  char self[] = "/proc/self/exe", flag[] = "--build-chart";
  char* argv[] = {self, flag, count.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char text[64] = {};
  const ssize_t got = spawned == 0 ? read(fds[0], text, sizeof text - 1) : -1;
  close(fds[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::strtod(text, nullptr);
}

void BM_BuildChart(benchmark::State& state) {
  std::vector<double> small, large, ratios;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (small.size() % 2 == 0) {
      a = buildInChild(100);
      b = buildInChild(999);
    } else {
      b = buildInChild(999);
      a = buildInChild(100);
    }
    if (a <= 0 || b <= 0) {
      state.SkipWithError("a build in a child process failed");
      return;
    }
    small.push_back(a);
    large.push_back(b);
    ratios.push_back((b / 999) / (a / 100));
    state.SetIterationTime(b / 1000.0);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["ms_100"] = median(small);
  state.counters["ms_999"] = median(large);
  state.counters["per_measure_vs_100"] = median(ratios);
  state.counters["goal"] = 1.2;
  state.counters["of_goal"] = median(large) / 20.0;
}
BENCHMARK(BM_BuildChart)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// A paste of a pattern per measure over a chart of that length that holds chords, with its undo
// record filled.
void BM_PastePatterns(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TickPatternList list;
  for (int m = 0; m < n; ++m) list.push_back(TickPattern{measurePattern(), m * 960});
  for (auto _ : state) {
    state.PauseTiming();
    auto chart = std::make_unique<CChordChart>();
    chart->SetLength(n);
    setChords(*chart, n);
    state.ResumeTiming();
    ChangePatternAction action(chart.get(), nullptr);
    std::vector<ChartPos> selected;
    benchmark::DoNotOptimize(PastePatternList(*chart, list, ChartPos(0, 0), action, selected));
    state.PauseTiming();
    chart.reset();
    state.ResumeTiming();
  }
  perMeasure(state);
}
BENCHMARK(BM_PastePatterns)->Arg(100)->Arg(400)->Arg(999)->Unit(benchmark::kMillisecond);

// ---- the view and the undo records on a 500-measure song

RhythmPattern factoryPattern() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "zk_chart_bench";
  fs::create_directories(dir);
  fs::copy_file(fs::path(ZK_BINARY_DIR) / "bin/StylesLite.db", dir / "StylesLite.db",
                fs::copy_options::overwrite_existing);
  RhythmPattern p;
  try {
    zk::db::Database db;
    db.open(dir / "StylesLite.db", zk::db::Database::Kind::Styles);
    CPatternsRecordSet rs(db);
    rs.Open();
    for (; !rs.IsEOF(); rs.MoveNext())
      if (!rs.patternIdNull && p.LoadFromDb(rs.patternId, &rs, false)) break;
  } catch (const zk::db::Error&) {}
  if (p.length <= 0) p.length = 1920;
  return p;
}

void fillSong(CChordChart& chart) {
  static const RhythmPattern pattern = factoryPattern();
  chart.SetLength(500);
  chart.ChangeMeter(0, Meter(4, 4, 16), -1);
  for (int m = 0; m < 500; ++m) {
    for (int s = 0; s < 16; s += 4) {
      Chord c;
      c.root.Set((m + s) % 7, 0);
      c.type = static_cast<std::int16_t>((m + s) % 20);
      chart.SetChord(ChartPos(m, s), c);
    }
    if (m % 2 == 0) {
      RhythmPattern p = pattern;
      p.length = 1920;
      chart.SetPatternAt(ChartPos(m, 0), p);
    }
  }
}

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *a;
}

struct Song {
  Song() : view(&doc) {
    fillSong(doc.GetChart());
    view.resize(1200, 800);
    view.show();
    view.OnInitialUpdate();
    view.Render();
  }
  struct AppFirst {
    AppFirst() { app(); }
  } appFirst;
  ChordChartDoc doc;
  ChartView view;
};

void BM_ViewPaint(benchmark::State& state) {
  Song song;
  for (auto _ : state) benchmark::DoNotOptimize(song.view.Render());
  state.SetLabel("client area, laid out");
}
BENCHMARK(BM_ViewPaint)->Unit(benchmark::kMillisecond);

void BM_ViewFirstPaint(benchmark::State& state) {
  Song song;
  for (auto _ : state) {
    song.doc.GetChart().ClearStaffSelectionFrom(0);
    benchmark::DoNotOptimize(song.view.Render());
  }
  state.SetLabel("staffs in view laid out again");
}
BENCHMARK(BM_ViewFirstPaint)->Unit(benchmark::kMillisecond);

// The longest song, 4 measures a staff: a first paint costs what the client area shows.
void BM_ViewFirstPaintLongestSong(benchmark::State& state) {
  app();
  ChordChartDoc doc;
  doc.GetChart().SetLength(CChordChart::kMaxLength);
  ChartView view(&doc);
  view.resize(1200, 800);
  view.show();
  view.OnInitialUpdate();
  for (auto _ : state) {
    doc.GetChart().ClearStaffSelectionFrom(0);
    benchmark::DoNotOptimize(view.Render());
  }
  state.counters["staffs"] = doc.GetChart().GetStaffCount();
}
BENCHMARK(BM_ViewFirstPaintLongestSong)->Unit(benchmark::kMillisecond);

// Every writer hold of the chart lock while the records ran (window thread only).
std::vector<std::int64_t> g_holds, g_cpuHolds;
void observeHold(std::int64_t wallNs, std::int64_t cpuNs) {
  if (g_holds.size() < g_holds.capacity()) g_holds.push_back(wallNs);
  if (g_cpuHolds.size() < g_cpuHolds.capacity()) g_cpuHolds.push_back(cpuNs);
}

template <class Make>
void undoRedo(benchmark::State& state, Make make) {
  Song song;
  CChordChart& chart = song.doc.GetChart();
  song.view.RecordEdit(make(chart));
  g_holds.clear();
  g_holds.reserve(1 << 20);
  g_cpuHolds.clear();
  g_cpuHolds.reserve(1 << 20);
  ReaderWriterLock::SetWriteHoldObserver(&observeHold);
  for (auto _ : state) {
    song.view.OnUndo();
    song.view.OnRedo();
  }
  ReaderWriterLock::SetWriteHoldObserver(nullptr);
  // On a busy machine the longest wall-clock holds include the thread's preemption; the CPU
  // time held is the records' own cost.
  std::sort(g_holds.begin(), g_holds.end());
  std::sort(g_cpuHolds.begin(), g_cpuHolds.end());
  auto at = [](const std::vector<std::int64_t>& v, double q) {
    return v.empty() ? 0.0
                     : static_cast<double>(v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]) / 1e6;
  };
  state.counters["hold_p99_ms"] = at(g_holds, 0.99);
  state.counters["hold_max_ms"] = at(g_holds, 1.0);
  state.counters["hold_cpu_max_ms"] = at(g_cpuHolds, 1.0);
}

void BM_UndoMeterChange(benchmark::State& state) {
  undoRedo(state, [](CChordChart& chart) {
    auto r = std::make_unique<ChangeMeterAction>(&chart);
    r->SaveOldMeters();
    chart.ChangeMeter(250, Meter(3, 4, 12), -1);
    r->SaveNewMeters();
    return r;
  });
}
BENCHMARK(BM_UndoMeterChange)->Unit(benchmark::kMillisecond);

void BM_UndoClearChart(benchmark::State& state) {
  undoRedo(state, [](CChordChart& chart) {
    auto r = std::make_unique<ClearChartAction>(&chart);
    r->SaveState();
    chart.Clear();
    return r;
  });
}
BENCHMARK(BM_UndoClearChart)->Unit(benchmark::kMillisecond);

void BM_UndoDeleteMeasures(benchmark::State& state) {
  undoRedo(state, [](CChordChart& chart) {
    auto r = std::make_unique<ChangeBarsAction>(&chart);
    r->SaveState(100, 50, false, -1, -1);
    chart.DeleteMeasures(100, 50);
    return r;
  });
}
BENCHMARK(BM_UndoDeleteMeasures)->Unit(benchmark::kMillisecond);

void BM_UndoShortening(benchmark::State& state) {
  undoRedo(state, [](CChordChart& chart) {
    auto r = std::make_unique<ChangeBarsAction>(&chart);
    r->SaveState(100, 400, false, 100, 500);
    chart.SetLength(100);
    return r;
  });
}
BENCHMARK(BM_UndoShortening)->Unit(benchmark::kMillisecond);

void BM_UndoStaffs(benchmark::State& state) {
  undoRedo(state, [](CChordChart& chart) {
    auto r = std::make_unique<ChangeStaffsAction>(&chart);
    r->SaveBefore(0, chart.GetStaffCount());
    chart.SetMeasuresPerStaff(0, 6);
    r->SaveAfter(0, chart.GetStaffCount());
    return r;
  });
}
BENCHMARK(BM_UndoStaffs)->Unit(benchmark::kMillisecond);

void BM_UndoSplitPaste(benchmark::State& state) {
  undoRedo(state, [](CChordChart& chart) {
    auto r = std::make_unique<InsertChordsAction>(&chart);
    chart.DoubleMeasureDivisions(300, &r->meterSplits);
    Chord c;
    c.root.Set(4, 0);
    r->AddChord(c, ChartPos(300, 1));
    chart.SetChord(ChartPos(300, 1), c);
    return r;
  });
}
BENCHMARK(BM_UndoSplitPaste)->Unit(benchmark::kMillisecond);

void BM_UndoPatternPaste(benchmark::State& state) {
  undoRedo(state, [](CChordChart& chart) {
    auto r = std::make_unique<ChangePatternAction>(&chart, nullptr);
    chart.DoubleMeasureDivisions(301, &r->meterSplits);
    PatternEvent e{RhythmPattern(), ChartPos(301, 1)};
    e.pattern.length = 480;
    r->SavePlaced({e});
    chart.SetPatternAt(e.pos, e.pattern);
    return r;
  });
}
BENCHMARK(BM_UndoPatternPaste)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // One build, as the child of BM_BuildChart.
  if (argc == 3 && std::strcmp(argv[1], "--build-chart") == 0) {
    std::printf("%.6f\n", timeBuild(std::atoi(argv[2])));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
