#pragma once
// The seven processor types: compressor, expander, compressor/expander, enhancer and free curves.
#include <array>
#include <mutex>
#include <vector>

#include "zk/kinetra/processor.h"

namespace zk::kinetra {

using Point = std::array<std::int32_t, 2>;  // (x, y) in velocity units

class CompressorProcessor : public VelocityProcessor {
 public:
  using VelocityProcessor::VelocityProcessor;

 protected:
  void Fill(VelocityMap& m) const override;
};

class ExpanderProcessor : public VelocityProcessor {
 public:
  using VelocityProcessor::VelocityProcessor;

 protected:
  void Fill(VelocityMap& m) const override;
};

class CompExpProcessor : public VelocityProcessor {
 public:
  using VelocityProcessor::VelocityProcessor;
  Rect GetArrowsRect(std::int32_t i) const override;
  Rect GetValueRect(std::int32_t i) const override;
  Rect GetColumnRect(std::int32_t i) const override;

 protected:
  void Fill(VelocityMap& m) const override;
};

class EnhancerProcessor : public VelocityProcessor {
 public:
  using VelocityProcessor::VelocityProcessor;
  // 0 start, 1 centre, 2 end, 3 lower handle, 5 upper handle; any other k gives (0, 0).
  Point ControlPoint(std::int32_t k) const;
  Rect GetArrowsRect(std::int32_t i) const override;
  Rect GetValueRect(std::int32_t i) const override;
  Rect GetColumnRect(std::int32_t i) const override;

 protected:
  void Fill(VelocityMap& m) const override;
};

class CurveProcessor : public VelocityProcessor {
 public:
  explicit CurveProcessor(const ProcessorType& type);
  std::int32_t pointCount() const { return n_; }
  std::vector<Point> points() const;
  // Stores a point clamped to the velocity range (no recompute).
  void SetPoint(std::int32_t k, Point p);
  void ResetPoints();
  void Reset() override;
  void Save(RecordSink& out) const override;
  bool Load(RecordSource& in) override;

 protected:
  void Fill(VelocityMap& m) const override;

 private:
  const std::int32_t n_;
  mutable std::mutex pointsLock_;  // the graph moves points while the host saves
  std::vector<Point> points_;
};

}  // namespace zk::kinetra
