/*
 * Turns a processor's parameters into a table from input velocity to output velocity, and reads
 * and writes processors as 32-bit records. Changes pass through SetParameter, which clamps and
 * stores them; ComputeTable then lets the virtual Fill write a fresh VelocityMap and swaps it in
 * under mapLock_, so a reader holding the old map keeps a complete one. The mapping version is
 * raised after the swap and the owner, if set, is told last. A base constructor cannot reach a
 * subclass's Fill, so CreateProcessor runs Reset before handing a processor out.
 */
#include "zk/kinetra/processor.h"

#include <strings.h>

#include <cmath>

#include "zk/bytes.h"
#include "zk/kinetra/processors.h"
#include "zk/numerics.h"

namespace zk::kinetra {
namespace {

constexpr const char* kGainText = "overall velocity +/-";

// A row's position is its parameter index: Fill reads by it and Save writes in this order, so
// moving a row changes both the curve and the meaning of stored records.
constexpr ParameterDescriptor kEnhancerParams[] = {
    {"min", 1, 127, 1, kPlain, "lowest velocity value"},
    {"mid", 1, 127, 64, kPlain, "dynamics center"},
    {"max", 1, 127, 127, kPlain, "highest velocity value"},
    {"dyn", -100, 100, 0, kPlain, "dynamics level"},
    {"gain", -65, 65, 0, kPlain, kGainText},
};
constexpr ParameterDescriptor kCompressorParams[] = {
    {"threshold", 1, 127, 100, kPlain, "threshold level"},
    {"ratio", 0, 1570, 785, kCompressorRatio, "compressor ratio"},
    {"gain", -65, 65, 0, kPlain, kGainText},
};
constexpr ParameterDescriptor kExpanderParams[] = {
    {"threshold", 1, 127, 30, kPlain, "threshold level"},
    {"ratio", 0, 1570, 785, kExpanderRatio, "expander ratio"},
    {"gain", -65, 65, 0, kPlain, kGainText},
};
constexpr ParameterDescriptor kCompExpParams[] = {
    {"ex thr", 1, 127, 30, kPlain, "expander threshold level"},
    {"ex ratio", 0, 1570, 785, kExpanderRatio, "expander ratio"},
    {"cp thr", 1, 127, 100, kPlain, "compressor threshold level"},
    {"cp ratio", 0, 1570, 785, kCompressorRatio, "compressor ratio"},
    {"gain", -65, 65, 0, kPlain, kGainText},
};
constexpr ParameterDescriptor kCurveParams[] = {
    {"gain", -65, 65, 0, kPlain, kGainText},
};

// The last number must equal the length of the descriptor array before it. The number before the
// array counts Bezier segments, from which CurveProcessor derives 3 * segments + 1 points: 4, 7
// and 10. Row order is also the order of the selector's buttons.
const std::array<ProcessorType, 7> kTypes = {{
    {"Enhancer", kEnhancer, 1, 127, 0, kEnhancerParams, 5},
    {"Compressor", kCompressor, 1, 127, 0, kCompressorParams, 3},
    {"Expander", kExpander, 1, 127, 0, kExpanderParams, 3},
    {"Comp./Exp.", kCompExp, 1, 127, 0, kCompExpParams, 5},
    {"3-pt. Curve", kCurve3, 1, 127, 1, kCurveParams, 1},
    {"5-pt. Curve", kCurve5, 1, 127, 2, kCurveParams, 1},
    {"7-pt. Curve", kCurve7, 1, 127, 3, kCurveParams, 1},
}};

std::int32_t Round(double x) { return static_cast<std::int32_t>(zk::RoundHalfEven(x)); }

}  // namespace

std::string FourccToText(std::int32_t fourcc) {
  const auto u = static_cast<std::uint32_t>(fourcc);
  return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                     static_cast<char>(u)};
}

void ByteRecordSink::PutInt32(std::int32_t v) { zk::put_u32le(bytes, static_cast<std::uint32_t>(v)); }

bool ByteRecordSource::GetInt32(std::int32_t& v) {
  if (size_ - pos_ < 4) return false;
  v = static_cast<std::int32_t>(zk::load_u32le(data_ + pos_));
  pos_ += 4;
  return true;
}

const std::array<ProcessorType, 7>& ProcessorTypeTable() { return kTypes; }

const ProcessorType* FindProcessorType(std::int32_t fourcc) {
  for (const auto& t : kTypes)
    if (t.fourcc == fourcc) return &t;
  return nullptr;
}

// The table holds no gain; it is added after the lookup and the sum is clamped again. The input is
// clamped first because it becomes an array index.
std::int32_t VelocityMap::Lookup(std::int32_t v) const {
  return Clamp(table[static_cast<std::size_t>(Clamp(v) - min)] + gain);
}

VelocityProcessor::VelocityProcessor(const ProcessorType& type)
    : type_(type),
      min_(type.velocityMin),
      max_(type.velocityMax),
      values_(static_cast<std::size_t>(type.count)),
      auditionCentre_((min_ + max_) / 2) {
  for (std::int32_t i = 0; i < type.count; ++i) {
    if (strcasecmp(type.descriptors[i].name, "gain") == 0) {
      gainIndex_ = i;
      break;
    }
  }
  auto m = std::make_shared<VelocityMap>();
  m->min = min_;
  m->max = max_;
  for (std::int32_t v = min_; v <= max_; ++v) m->table[static_cast<std::size_t>(v - min_)] = v;
  map_ = std::move(m);
  bumpMappingVersion();
}

// The counter is shared by all processors, so a replacement does not repeat a number its
// predecessor had.
void VelocityProcessor::bumpMappingVersion() {
  // After the change it stands for: a reader that sees the new number sees the new state.
  static std::atomic<std::uint64_t> next{1};
  mappingVersion_.store(next.fetch_add(1));
}

std::shared_ptr<const VelocityMap> VelocityProcessor::map() const {
  std::lock_guard lock(mapLock_);
  return map_;
}

// The map is filled outside the lock, which covers just the swap. The owner is called after the
// lock is released, so it can call map() without a deadlock.
void VelocityProcessor::ComputeTable() {
  auto m = std::make_shared<VelocityMap>();
  m->min = min_;
  m->max = max_;
  m->gain = gain();
  // Entries no computation writes (control points out of order) keep the identity.
  for (std::int32_t v = min_; v <= max_; ++v) m->table[static_cast<std::size_t>(v - min_)] = v;
  Fill(*m);
  {
    std::lock_guard lock(mapLock_);
    map_ = std::move(m);
  }
  bumpMappingVersion();
  if (auto* o = owner_.load()) o->TablePublished(*this);
}

// Returns false for a bad index or a value equal to the stored one. With update false the table
// stays as it was and the caller owes a ComputeTable, as Reset pays once through NotifyAll after
// storing all defaults.
bool VelocityProcessor::SetParameter(std::int32_t index, std::int32_t value, bool update) {
  if (index < 0 || index >= count()) return false;
  auto& stored = values_[static_cast<std::size_t>(index)];
  if (stored == value) return false;
  const auto& d = descriptor(index);
  if (value > d.max) value = d.max;
  if (value < d.min) value = d.min;
  stored = value;
  // The value must already be stored here: SetGain calls back into SetParameter, where the
  // equality test then ends the recursion.
  if (index == gainIndex_) SetGain(value);
  if (!update) return true;
  ComputeTable();
  if (auto* o = owner_.load()) o->ShowParameterValue(index, value);
  return true;
}

void VelocityProcessor::SetGain(std::int32_t value) {
  if (gainIndex_ < 0) return;
  if (auto* o = owner_.load()) o->GainChanged(*this);
  SetParameter(gainIndex_, value, true);
}

void VelocityProcessor::NotifyAll() {
  ComputeTable();
  if (auto* o = owner_.load())
    for (std::int32_t i = 0; i < count(); ++i) o->ShowParameterValue(i, value(i));
}

void VelocityProcessor::Reset() {
  for (std::int32_t i = 0; i < count(); ++i) SetParameter(i, descriptor(i).defaultValue, false);
  NotifyAll();
}

void VelocityProcessor::Save(RecordSink& out) const {
  out.PutInt32(fourcc());
  out.PutInt32(count());
  for (const auto& v : values_) out.PutInt32(v.load());
}

// Expects the fourcc to be consumed already, as ReadProcessor does. If the record has fewer values
// than the type, the rest keep what they held. The table is not recomputed here.
bool VelocityProcessor::Load(RecordSource& in) {
  std::int32_t n = 0;
  if (!in.GetInt32(n)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t v = 0;
    if (!in.GetInt32(v)) return false;  // bounded by what the stream holds
    if (i >= count()) continue;         // surplus values are skipped before a type's tail
    const auto& d = descriptor(i);
    values_[static_cast<std::size_t>(i)] = v > d.max ? d.max : (v < d.min ? d.min : v);
  }
  return true;
}

void VelocityProcessor::SetAudition(bool on) {
  auto* o = owner_.load();
  // The exchange yields the old flag, so setting the same state again neither raises the version
  // nor calls the owner.
  if (audition_.exchange(on) == on) return;
  bumpMappingVersion();
  if (o) o->AuditionChanged(*this);
}

Rect VelocityProcessor::GetColumnRect(std::int32_t i) const { return {38 * i, 99, 38 * i + 38, 115}; }
Rect VelocityProcessor::GetArrowsRect(std::int32_t i) const { return {38 * i + 7, 99, 38 * i + 31, 115}; }
Rect VelocityProcessor::GetValueRect(std::int32_t i) const { return {38 * i + 5, 99, 38 * i + 33, 115}; }

// Drops columns outside the range and clamps outputs, so Fill code may overshoot on either axis.
void VelocityProcessor::Write(VelocityMap& m, std::int32_t x, std::int32_t o) const {
  if (x < min_ || x > max_) return;
  m.table[static_cast<std::size_t>(x - min_)] = o > max_ ? max_ : (o < min_ ? min_ : o);
}

// Expands the control points into polynomial coefficients in t for each axis. Both ends are
// written here because FillBezierRange writes strictly between them.
void VelocityProcessor::FillBezierSegment(VelocityMap& m, const std::array<Point, 4>& p) const {
  double cx[4], cy[4];  // a, b, c, d
  for (int k = 0; k < 2; ++k) {
    double* c = k == 0 ? cx : cy;
    const double p0 = p[0][k], p1 = p[1][k], p2 = p[2][k], p3 = p[3][k];
    c[0] = p0;
    c[1] = 3 * (p1 - p0);
    c[2] = 3 * (p2 - 2 * p1 + p0);
    c[3] = (p3 - p0) - 3 * (p2 - p1);
  }
  const std::int32_t xs = Round(cx[0]);
  Write(m, xs, Round(cy[0]));
  const std::int32_t xe = Round(cx[3] + cx[2] + cx[1] + cx[0]);
  Write(m, xe, Round(cy[3] + cy[2] + cy[1] + cy[0]));
  FillBezierRange(m, cx, cy, 0.0, xs, 1.0, xe);
}

void VelocityProcessor::FillBezierRange(VelocityMap& m, const double* cx, const double* cy, double t0, std::int32_t xa,
                                        double t1, std::int32_t xb) const {
  for (;;) {
    const double t = (t0 + t1) * 0.5;
    if (t == t0 || t == t1) return;  // no finer parameter step exists
    const std::int32_t x = Round(((cx[3] * t + cx[2]) * t + cx[1]) * t + cx[0]);
    if (xa < x && x < xb) Write(m, x, Round(((cy[3] * t + cy[2]) * t + cy[1]) * t + cy[0]));
    if (x - xa > 1) FillBezierRange(m, cx, cy, t0, xa, t, x);
    if (xb - x > 1) {
      t0 = t;
      xa = x;
    } else {
      return;
    }
  }
}

// Returns null for a type outside the table. The last branch takes what the tests above leave, the
// three curve types; a new type of another class needs its own test before it.
std::unique_ptr<VelocityProcessor> CreateProcessor(std::int32_t fourcc) {
  const ProcessorType* t = FindProcessorType(fourcc);
  if (!t) return nullptr;
  std::unique_ptr<VelocityProcessor> p;
  if (fourcc == kEnhancer) p = std::make_unique<EnhancerProcessor>(*t);
  else if (fourcc == kCompressor) p = std::make_unique<CompressorProcessor>(*t);
  else if (fourcc == kExpander) p = std::make_unique<ExpanderProcessor>(*t);
  else if (fourcc == kCompExp) p = std::make_unique<CompExpProcessor>(*t);
  else p = std::make_unique<CurveProcessor>(*t);
  p->Reset();
  return p;
}

std::unique_ptr<VelocityProcessor> ReadProcessor(RecordSource& in) {
  std::int32_t fourcc = 0;
  if (!in.GetInt32(fourcc)) return nullptr;
  auto p = CreateProcessor(fourcc);
  if (!p) return nullptr;
  if (!p->Load(in)) return nullptr;
  p->ComputeTable();
  return p;
}

}  // namespace zk::kinetra
