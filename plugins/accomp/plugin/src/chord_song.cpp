// The chord chart as the core's song chart.
#include "zk/accomp/chord_song.h"

namespace zk::accomp {

ChordSongChart::ChordSongChart(ChartOwner* owner) : chart_(std::make_unique<CChordChart>(owner)) {}

bool ChordSongChart::LoadPatterns(CUniStream& s) {
  StylesPatternResolver resolver;
  return chart_->LoadPatterns(s, &resolver);
}

// The entries point at patterns the chart owns and copies none, so a list is stale once the
// chart's patterns change.
void ChordSongChart::PatternRefs(std::vector<PatternRef>& out) const {
  out.clear();
  for (const auto& e : chart_->Patterns()) out.push_back({&e.pattern, e.pos});
}

// Copies by saving and loading. Both byte buffers are filled before the load starts: with
// keepPatterns the patterns come from this same chart, and loading first could replace them. A
// chart that fails to load ends the call before the patterns are touched.
void ChordSongChart::TakeContents(SongChart& other, bool keepPatterns) {
  if (&other == this) return;
  std::vector<std::uint8_t> chart, patterns;
  {
    ByteArrayStream s(chart);
    other.Save(s);
  }
  {
    ByteArrayStream s(patterns);
    (keepPatterns ? static_cast<SongChart&>(*this) : other).SavePatterns(s);
  }
  ByteArrayStream c(chart);
  if (!chart_->Load(c)) return;
  ByteArrayStream p(patterns);
  LoadPatterns(p);
}

std::int32_t CoreChartOwner::TicksPerQuarter() const {
  CMidiPort* port = core_->RealTimePort();
  return port ? port->GetTicksPerQuarter() : 240;
}

std::int32_t CoreChartOwner::RealTimeTick() const {
  CMidiPort* port = core_->RealTimePort();
  return port ? port->CurrentTick() : 0;
}

// The argument counts only as null or not null; the performers get song_ in its place.
void CoreChartOwner::SetChart(CChordChart* chart) { core_->GetPerformerPair().SetChart(chart ? song_ : nullptr); }

ChordChartDoc::ChordChartDoc(CAccompCore* core) : owner_(core) {
  chart_ = std::make_unique<ChordSongChart>(&owner_);
  owner_.SetSongChart(chart_.get());
  core->GetPerformerPair().SetChart(chart_.get());
}

}  // namespace zk::accomp
