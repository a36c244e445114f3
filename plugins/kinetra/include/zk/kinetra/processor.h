#pragma once
// Velocity processors: the common base, the parameter descriptors and the table of the seven
// types. A processor keeps its parameters (changed on the GUI thread) and publishes an immutable
// velocity map that the host's threads read.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zk::kinetra {

// The four characters of a type id, first character in the most significant byte.
constexpr std::int32_t MakeFourcc(const char (&s)[5]) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) << 24) |
                                   (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 16) |
                                   (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 8) |
                                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])));
}
std::string FourccToText(std::int32_t fourcc);

inline constexpr std::int32_t kEnhancer = MakeFourcc("ench");
inline constexpr std::int32_t kCompressor = MakeFourcc("comp");
inline constexpr std::int32_t kExpander = MakeFourcc("expd");
inline constexpr std::int32_t kCompExp = MakeFourcc("cmex");
inline constexpr std::int32_t kCurve3 = MakeFourcc("Crv1");
inline constexpr std::int32_t kCurve5 = MakeFourcc("Crv2");
inline constexpr std::int32_t kCurve7 = MakeFourcc("Crv3");

// How the parameter control shows a value.
enum DisplayKind : std::int32_t { kPlain = 0, kCompressorRatio = 1, kExpanderRatio = 2 };

struct ParameterDescriptor {
  const char* name;
  std::int32_t min;
  std::int32_t max;
  std::int32_t defaultValue;
  std::int32_t kind;
  const char* description;
};

class VelocityProcessor;

struct ProcessorType {
  const char* name;
  std::int32_t fourcc;
  std::int32_t velocityMin;
  std::int32_t velocityMax;
  std::int32_t segments;
  const ParameterDescriptor* descriptors;
  std::int32_t count;
};

// The seven rows in selector order.
const std::array<ProcessorType, 7>& ProcessorTypeTable();
const ProcessorType* FindProcessorType(std::int32_t fourcc);

// The ratio that means a vertical slope (thousandths of a radian).
inline constexpr std::int32_t kVerticalAngle = 1570;

// A published mapping: output velocity per input velocity and the gain added when a note plays.
struct VelocityMap {
  std::int32_t min = 1;
  std::int32_t max = 127;
  std::int32_t gain = 0;
  std::array<std::int32_t, 128> table{};  // index = input velocity - min

  // The table entry of v (clamped to the range) plus the gain, clamped to the range.
  std::int32_t Lookup(std::int32_t v) const;
  std::int32_t Clamp(std::int32_t v) const { return v < min ? min : (v > max ? max : v); }
  friend bool operator==(const VelocityMap&, const VelocityMap&) = default;
};

// Maps the notes of one slice: one map and one audition state for all of them.
struct NoteMapper {
  std::shared_ptr<const VelocityMap> map;
  bool audition = false;
  std::int32_t auditionCentre = 64;
  std::int32_t operator()(std::int32_t velocity) const {
    if (audition) return map->Clamp(auditionCentre + map->gain);
    return map->Lookup(velocity);
  }
};

// Byte-exact records: little-endian int32 words.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void PutInt32(std::int32_t v) = 0;
};
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // False when the stream has no four more bytes.
  virtual bool GetInt32(std::int32_t& v) = 0;
};

// Told what a processor does; the filter answers. Called on the thread that changes the processor.
class ProcessorOwner {
 public:
  virtual ~ProcessorOwner() = default;
  virtual void TablePublished(const VelocityProcessor& p) = 0;
  virtual void ShowParameterValue(std::int32_t index, std::int32_t value) = 0;
  virtual void AuditionChanged(const VelocityProcessor& p) = 0;
  virtual void GainChanged(const VelocityProcessor& p) = 0;
};

// Records in memory (tests, the counting of sizes and the fuzz target).
class ByteRecordSink : public RecordSink {
 public:
  void PutInt32(std::int32_t v) override;
  std::vector<std::uint8_t> bytes;
};
class ByteRecordSource : public RecordSource {
 public:
  ByteRecordSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool GetInt32(std::int32_t& v) override;
  std::size_t remaining() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct Rect {
  std::int32_t left, top, right, bottom;
  friend bool operator==(const Rect&, const Rect&) = default;
};

class VelocityProcessor {
 public:
  VelocityProcessor(const ProcessorType& type);
  virtual ~VelocityProcessor() = default;
  VelocityProcessor(const VelocityProcessor&) = delete;
  VelocityProcessor& operator=(const VelocityProcessor&) = delete;

  std::int32_t fourcc() const { return type_.fourcc; }
  const ProcessorType& type() const { return type_; }
  std::int32_t min() const { return min_; }
  std::int32_t max() const { return max_; }
  std::int32_t count() const { return static_cast<std::int32_t>(values_.size()); }
  const ParameterDescriptor& descriptor(std::int32_t i) const { return type_.descriptors[i]; }
  std::int32_t value(std::int32_t i) const { return values_.at(static_cast<std::size_t>(i)).load(); }
  std::int32_t gainIndex() const { return gainIndex_; }
  std::int32_t gain() const { return gainIndex_ < 0 ? 0 : values_[static_cast<std::size_t>(gainIndex_)].load(); }

  void SetOwner(ProcessorOwner* owner) { owner_ = owner; }
  ProcessorOwner* owner() const { return owner_.load(); }

  // Fills a fresh table from the values and publishes it with the gain.
  void ComputeTable();
  // Stores a clamped value; false (and nothing else) when the value is already stored.
  bool SetParameter(std::int32_t index, std::int32_t value, bool update);
  void SetGain(std::int32_t value);
  void NotifyAll();
  virtual void Reset();
  virtual void Save(RecordSink& out) const;
  // Reads the record after its fourcc; values clamped, surplus values skipped. False when the
  // stream ends inside the record (the processor is then not to be used).
  virtual bool Load(RecordSource& in);

  void SetAuditionCentre(std::int32_t v) {
    auditionCentre_.store(v);
    bumpMappingVersion();
  }
  std::int32_t auditionCentre() const { return auditionCentre_.load(); }
  void SetAudition(bool on);
  bool audition() const { return audition_.load(); }

  // The published map (never null after construction) and a mapper for one slice.
  std::shared_ptr<const VelocityMap> map() const;
  NoteMapper Mapper() const { return NoteMapper{map(), audition(), auditionCentre()}; }
  // Changes whenever what Mapper() gives may change: a new map, the audition switch or centre.
  // Unique among all processors, so a cached mapping is never taken for another processor's.
  std::uint64_t mappingVersion() const { return mappingVersion_.load(); }

  // Layout of parameter column i in the parameter panel.
  virtual Rect GetArrowsRect(std::int32_t i) const;
  virtual Rect GetValueRect(std::int32_t i) const;
  virtual Rect GetColumnRect(std::int32_t i) const;

 protected:
  // Writes o (clamped to the range) for input x when x lies in the range.
  void Write(VelocityMap& m, std::int32_t x, std::int32_t o) const;
  // Cubic Bezier segment through four control points.
  void FillBezierSegment(VelocityMap& m, const std::array<std::array<std::int32_t, 2>, 4>& p) const;
  virtual void Fill(VelocityMap& m) const = 0;

 private:
  void bumpMappingVersion();
  void FillBezierRange(VelocityMap& m, const double* cx, const double* cy, double t0, std::int32_t xa, double t1,
                       std::int32_t xb) const;

  const ProcessorType& type_;
  std::int32_t min_, max_;
  // Values are changed on the GUI thread and saved from any thread.
  std::vector<std::atomic<std::int32_t>> values_;
  std::int32_t gainIndex_ = -1;
  std::atomic<std::int32_t> auditionCentre_;
  std::atomic<bool> audition_{false};
  std::atomic<ProcessorOwner*> owner_{nullptr};
  mutable std::mutex mapLock_;
  std::shared_ptr<const VelocityMap> map_;
  std::atomic<std::uint64_t> mappingVersion_{0};
};

// A new processor of the type with its defaults and table; null for an unknown fourcc.
std::unique_ptr<VelocityProcessor> CreateProcessor(std::int32_t fourcc);
// Reads a fourcc and that type's record; null for an unknown type or a record cut short.
std::unique_ptr<VelocityProcessor> ReadProcessor(RecordSource& in);

}  // namespace zk::kinetra
