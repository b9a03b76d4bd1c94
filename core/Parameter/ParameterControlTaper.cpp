/*
 * Builds control tapers from protocol messages and maps control positions to integer values and
 * back. Recall refills the break points through AddBreakPoint, which keeps them sorted by
 * position; Store writes them out in that order. Both transforms scan for the first break point at
 * or beyond the input. Outside the points they clamp to an end point, otherwise they interpolate
 * linearly with the point before it.
 */
#include "core/Parameter/ParameterControlTaper.h"

#include "Parameter/ControlTaper.pb.h"
#include "core/Parameter/ParameterMath.h"
#include "core/Util/Logger.h"

#include <algorithm>
#include <cmath>

namespace Aldervine {

// Only the piecewise-linear case yields a taper; any other case gives an empty pointer the caller
// must check.
boost::shared_ptr<ParameterControlTaper>
ParameterControlTaper::CreateAndRecall(const MirxProtocolMessage::ControlTaper& message) {
  if (message.taper_type_case() == MirxProtocolMessage::ControlTaper::kPiecewiseLinear) {
    boost::shared_ptr<ParameterControlTaper> taper(new PiecewiseLinearParameterControlTaper);
    taper->Recall(message);
    return taper;
  }
  return boost::shared_ptr<ParameterControlTaper>();
}

void PiecewiseLinearParameterControlTaper::AddBreakPoint(float position, const ParameterValue& value) {
  // lower_bound stops at the first point of an equal position, so two points at 0.5 recalled as A
  // then B end up B, A.
  auto at = std::lower_bound(mBreakPoints.begin(), mBreakPoints.end(), position,
                             [](const PiecewiseLinearTaperBreakPoint& p, float x) { return p.mPosition < x; });
  mBreakPoints.insert(at, PiecewiseLinearTaperBreakPoint{position, value});
}

void PiecewiseLinearParameterControlTaper::Recall(const MirxProtocolMessage::ControlTaper& message) {
  mBreakPoints.clear();
  // piecewise_linear() gives the empty default when another member or none is selected.
  for (const auto& point : message.piecewise_linear().break_point()) {
    ParameterValue value;
    value.FromMessageValue(point.value());
    AddBreakPoint(point.control_position(), value);
  }
}

void PiecewiseLinearParameterControlTaper::Store(MirxProtocolMessage::ControlTaper& message) const {
  auto* taper = message.mutable_piecewise_linear();
  for (const auto& point : mBreakPoints) {
    auto* out = taper->add_break_point();
    out->set_control_position(point.mPosition);
    point.mValue.ToMessageValue(out->mutable_value());
  }
}

float PiecewiseLinearParameterControlTaper::GetBreakpointResolution(int32_t first, int32_t second) const {
  // at() throws std::out_of_range for an index outside the break points.
  const auto& a = mBreakPoints.at(static_cast<std::size_t>(first));
  const auto& b = mBreakPoints.at(static_cast<std::size_t>(second));
  const float travel = b.mPosition - a.mPosition;
  if (!(travel != 0.0f) || !std::isfinite(travel))
    return 1.0f;
  // Taken in 64 bits so a span like INT32_MIN to INT32_MAX cannot overflow. Example: points (0, 0)
  // and (0.5, 100) give 100 / 0.5 = 200; a falling value gives a negative resolution.
  const int64_t change = static_cast<int64_t>(b.mValue.GetInt32()) - a.mValue.GetInt32();
  return static_cast<float>(change) / travel;
}

ParameterValue PiecewiseLinearParameterControlTaper::TransformControlPositionToValue(float x,
                                                                                    float* resolution) const {
  const std::size_t n = mBreakPoints.size();
  if (n == 0) {
    if (resolution != nullptr)
      *resolution = 1.0f;
    return ParameterValue();
  }
  // First point with x <= p(k); not-a-number compares with nothing and gives 0.
  std::size_t k = 0;
  // Example with points (0, 0), (0.5, 100), (1, 200): x = 0.25 stops at k = 1, x = -1 and NaN
  // leave k = 0, and x = 2 runs to k = 3.
  if (!std::isnan(x))
    while (k < n && !(x <= mBreakPoints[k].mPosition))
      ++k;

  if (k == 0) {
    if (resolution != nullptr)
      *resolution = n < 2 ? 1.0f : GetBreakpointResolution(0, 1);
    return mBreakPoints.front().mValue;
  }
  if (k == n) {
    if (resolution != nullptr)
      *resolution = n < 2 ? 1.0f : GetBreakpointResolution(static_cast<int32_t>(n - 2), static_cast<int32_t>(n - 1));
    return mBreakPoints.back().mValue;
  }
  const auto& a = mBreakPoints[k - 1];
  const auto& b = mBreakPoints[k];
  if (resolution != nullptr)
    *resolution = GetBreakpointResolution(static_cast<int32_t>(k - 1), static_cast<int32_t>(k));
  const float travel = b.mPosition - a.mPosition;
  if (!(travel > 0.0f) || !std::isfinite(travel))
    return b.mValue; // positions that do not span a segment: nothing to interpolate
  // Continuing x = 0.25: t = 0.25 / 0.5 = 0.5, giving 0 + 100 * 0.5 = 50 with resolution 200.
  const float t = (x - a.mPosition) / travel;
  const float va = static_cast<float>(a.mValue.GetInt32());
  const float vb = static_cast<float>(b.mValue.GetInt32());
  return ParameterValue(ParameterMath::RoundToInt32((vb - va) * t + va));
}

float PiecewiseLinearParameterControlTaper::TransformValueToControlPosition(const ParameterValue& value) const {
  const std::size_t n = mBreakPoints.size();
  if (n == 0)
    return 0.0f;
  const int32_t x = value.GetInt32();
  std::size_t k = 0;
  // Scans by value for the first point whose value is at or above x; values outside the points
  // clamp to the end positions.
  while (k < n && !(x <= mBreakPoints[k].mValue.GetInt32()))
    ++k;
  if (k == 0)
    return mBreakPoints.front().mPosition;
  if (k == n)
    return mBreakPoints.back().mPosition;
  const auto& a = mBreakPoints[k - 1];
  const auto& b = mBreakPoints[k];
  // v(a) < x <= v(b), so the value span is positive.
  const int64_t offset = static_cast<int64_t>(x) - a.mValue.GetInt32();
  const int64_t span = static_cast<int64_t>(b.mValue.GetInt32()) - a.mValue.GetInt32();
  // Example with the same points: value 150 gives k = 2, offset 50 of span 100, and position 0.5 +
  // 0.5 * 0.5 = 0.75.
  return a.mPosition + (b.mPosition - a.mPosition) * (static_cast<float>(offset) / static_cast<float>(span));
}

void PiecewiseLinearParameterControlTaper::DebugDump(const char* name) const {
  Logger::WriteFormattedToSystemLogger("PiecewiseLinearParameterControlTaper %s:\n", name);
  for (const auto& point : mBreakPoints)
    Logger::WriteFormattedToSystemLogger("  %f: %d\n", static_cast<double>(point.mPosition), point.mValue.GetInt32());
}

} // namespace Aldervine
