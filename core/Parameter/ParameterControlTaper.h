#pragma once

#include "core/Parameter/ParameterValue.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace MirxProtocolMessage {
class ControlTaper;
}

namespace Aldervine {

// Maps the position of a continuous control (0 at one end of its travel, 1 at
// the other) to a parameter value and back. A taper is not changed after it
// was recalled; it is shared by shared pointer.
class ParameterControlTaper {
public:
  virtual ~ParameterControlTaper() = default;
  virtual void Store(MirxProtocolMessage::ControlTaper& message) const = 0;
  virtual void Recall(const MirxProtocolMessage::ControlTaper& message) = 0;
  // When resolution is given it receives the value change per unit of
  // control travel at that position.
  virtual ParameterValue TransformControlPositionToValue(float position, float* resolution) const = 0;
  virtual float TransformValueToControlPosition(const ParameterValue& value) const = 0;
  virtual void DebugDump(const char* name) const = 0;

  // A new taper of the kind the message selects; empty when it selects none.
  static boost::shared_ptr<ParameterControlTaper> CreateAndRecall(const MirxProtocolMessage::ControlTaper& message);
};

// Break points sorted by position (equal positions allowed) with linear
// interpolation between them; values are read as 32-bit integers.
//
// A taper without break points has no mapping: positions give the null value
// (resolution 1) and values give position 0.
class PiecewiseLinearParameterControlTaper : public ParameterControlTaper {
public:
  struct PiecewiseLinearTaperBreakPoint {
    float mPosition;
    ParameterValue mValue;
  };

  void Store(MirxProtocolMessage::ControlTaper& message) const override;
  void Recall(const MirxProtocolMessage::ControlTaper& message) override;
  ParameterValue TransformControlPositionToValue(float position, float* resolution) const override;
  float TransformValueToControlPosition(const ParameterValue& value) const override;
  void DebugDump(const char* name) const override;

  // Goes before existing points of the same position.
  void AddBreakPoint(float position, const ParameterValue& value);
  // Value change per unit of control travel between two break points; 1 when
  // the two share a position (no slope can be told).
  float GetBreakpointResolution(int32_t first, int32_t second) const;

  std::size_t GetNumBreakPoints() const { return mBreakPoints.size(); }

private:
  std::vector<PiecewiseLinearTaperBreakPoint> mBreakPoints;
};

} // namespace Aldervine
