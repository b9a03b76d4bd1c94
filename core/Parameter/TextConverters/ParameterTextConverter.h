#pragma once

#include <cstdint>
#include <string>

namespace Aldervine {

// Turns an integer value into display text and back. Converters are
// stateless process-wide singletons; callers never delete them.
class ParameterTextConverter {
public:
  virtual ~ParameterTextConverter() = default;
  virtual std::string ConvertValueToText(int32_t value) const = 0;
  virtual int32_t ConvertTextToValue(const std::string& text) const = 0;
  virtual int32_t GetMaxTextLength() const { return 0; }
  virtual std::string GetUnitText() const { return std::string(); }
};

} // namespace Aldervine
