// The chord chart as the core's song chart.
#include "zk/accomp/engine/chord_song.h"

#include <algorithm>

#include "zk/frame/server.h"

namespace zk::accomp {

ChordSongChart::ChordSongChart(ChartOwner* owner) : chart_(std::make_unique<CChordChart>(owner)) {}

bool ChordSongChart::LoadPatterns(CUniStream& s, bool resolve) {
  if (!resolve) return chart_->LoadPatterns(s, nullptr);
  StylesPatternResolver resolver;
  return chart_->LoadPatterns(s, &resolver);
}

void ChordSongChart::PatternRefs(std::vector<PatternRef>& out) const {
  out.clear();
  // Each ref points at an event inside the chart, so the caller's lock must last as long as the
  // refs are used.
  for (const auto& e : chart_->Patterns()) out.push_back({&e.pattern, e.pos});
}

void ChordSongChart::TakeContents(SongChart& other, bool keepPatterns) {
  if (&other == this) return;
  // The contents pass through byte streams, so the other chart may be of any kind that writes the
  // same form. Both streams are filled before Load changes this chart, which matters when its own
  // patterns are to be kept.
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
  // A chart part that cannot be read ends the call here, before the patterns are touched and
  // without the notice.
  if (!chart_->Load(c)) return;
  // The patterns were looked up when the other chart was read: told of once, then.
  ByteArrayStream p(patterns);
  StylesPatternResolver resolver;
  chart_->LoadPatterns(p, &resolver, false);
  // Sent last, so that the receiver finds both the chart and its patterns in place.
  if (replaced_) replaced_();
}

namespace {

// The melodic-position note a chord is voiced around; none for a user chord.
std::int16_t PositionTarget(const Chord& chord) {
  if (chord.IsUserChord()) return -1;
  const std::int32_t note = chord.position.MidiNote();
  return note >= 0 && note <= 127 ? static_cast<std::int16_t>(note) : -1;
}

// Each call makes its own voicer, so nothing carries over from one chord to the next. Direction is
// 0 to voice in place, 1 to go up and -1 to go down.
void VoiceWith(CParamSet* params, Chord& chord, std::int16_t direction, std::int16_t target) {
  ChordVoicer voicer;
  voicer.SetParamSet(params);
  voicer.VoiceChord(chord, direction, target);
}

}  // namespace

void CoreChartOwner::VoiceChord(Chord& chord) { VoiceWith(core_->GetParamSet(), chord, 0, PositionTarget(chord)); }

void CoreChartOwner::VoiceChordAfter(Chord& chord, const Chord& previous) {
  // Passing the chord as its own predecessor means there is none, so it is voiced without a
  // target.
  const std::int16_t target = &previous == &chord ? -1 : PositionTarget(previous);
  VoiceWith(core_->GetParamSet(), chord, 0, target);
}

void CoreChartOwner::RaisePosition(Chord& chord) {
  // User chords are left as they are here and in LowerPosition, whereas VoiceChord does voice
  // them, without a target.
  if (!chord.IsUserChord()) VoiceWith(core_->GetParamSet(), chord, 1, PositionTarget(chord));
}

void CoreChartOwner::LowerPosition(Chord& chord) {
  if (!chord.IsUserChord()) VoiceWith(core_->GetParamSet(), chord, -1, PositionTarget(chord));
}

std::int32_t CoreChartOwner::VoiceVelocity(int index, int count, int velocity) const {
  const GuitarParameters* g = core_->GetParamSet();
  // Without a parameter set the velocity comes back unchanged.
  return g ? g->VoiceVelocity(index, count, velocity, false, kVoiceNormal, nullptr) : velocity;
}

std::int32_t CoreChartOwner::TicksPerQuarter() const {
  CMidiPort* port = core_->RealTimePort();
  return port ? port->GetTicksPerQuarter() : 240;
}

std::int32_t CoreChartOwner::RealTimeTick() const {
  CMidiPort* port = core_->RealTimePort();
  return port ? port->CurrentTick() : 0;
}

void CoreChartOwner::LocateChartPos(ChartPos pos) { core_->GetPerformerPair().LocateChartPos(pos); }

// The argument only tells whether there is a chart. The performers are given the wrapping song
// chart, because the pair takes a SongChart.
void CoreChartOwner::SetChart(CChordChart* chart) { core_->GetPerformerPair().SetChart(chart ? song_ : nullptr); }

ChordChartDoc::ChordChartDoc(CAccompCore* core)
    : core_(core), owner_(core ? std::make_unique<CoreChartOwner>(core) : nullptr) {
  // The owner comes first because the chart is built with a pointer to it; only then can the owner
  // be told of the chart. Without a core there is no owner, and the chart is attached to no
  // performers.
  chart_ = std::make_unique<ChordSongChart>(owner_.get());
  chart_->SetReplacedNotice([this] { chartReplaced(); });
  if (owner_) {
    owner_->SetSongChart(chart_.get());
    core->GetPerformerPair().SetChart(chart_.get());
  }
  frame::module::objectCreated();
}

ChordChartDoc::~ChordChartDoc() {
  // The views are told from a copy while views_ is already empty, so a view that calls RemoveView
  // meanwhile does not disturb the loop. The chart is freed before the owner it points to.
  const auto views = views_;
  views_.clear();
  for (ChartDocView* v : views) v->DocumentDestroyed();
  chart_.reset();
  frame::module::objectDestroyed();
}

void ChordChartDoc::DeleteContents() {
  chart_->Clear();
  if (ChartDocView* v = GetChartView()) v->ChartEmptied();
}

bool ChordChartDoc::Serialize(Archive& archive) {
  CUniArchive stream(&archive);
  if (archive.mode() == Archive::Mode::Store) return GetChart().Save(stream);
  const bool ok = GetChart().Load(stream);
  // This load does not pass through TakeContents, which sends the notice itself, so it is given
  // here, and only on success.
  if (ok) chartReplaced();
  return ok;
}

void ChordChartDoc::ReplaceChart(SongChart& other) {
  auto action = std::make_unique<ReplaceChartAction>(&GetChart());
  action->SaveBefore();
  // TakeContents calls chartReplaced before it returns. The flag makes that call tell the view of
  // an emptied chart and leaves the undo history alone, so the replacement can be added as one
  // undo step.
  keepHistory_ = true;
  chart_->TakeContents(other, false);
  keepHistory_ = false;
  action->SaveAfter();
  history_->AddUndo(std::move(action));
}

void ChordChartDoc::chartReplaced() {
  if (keepHistory_) {
    if (ChartDocView* v = GetChartView()) v->ChartEmptied();
    return;
  }
  if (ChartDocView* v = GetChartView()) v->ChartReplaced();
  else history_->Clear();  // records of the earlier chart, kept while no view was open
}

void ChordChartDoc::AddView(ChartDocView* view) {
  // Null and views already listed are ignored, so each view is told of the document's end once.
  if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void ChordChartDoc::RemoveView(ChartDocView* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

ChartDocView* ChordChartDoc::GetChartView() const {
  for (ChartDocView* v : views_)
    if (v->IsChartView()) return v;
  return nullptr;
}

}  // namespace zk::accomp
