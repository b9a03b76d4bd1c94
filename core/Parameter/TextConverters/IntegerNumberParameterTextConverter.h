#pragma once

#include "core/Parameter/TextConverters/ParameterTextConverter.h"

namespace Aldervine {

// Plain decimal integers; with `plus`, values above 0 carry a plus sign.
template <bool plus>
class IntegerNumberParameterTextConverter : public ParameterTextConverter {
public:
  std::string ConvertValueToText(int32_t value) const override;
  // Parses like strtol with base 10 and keeps the low 32 bits of the result;
  // the caller range-checks.
  int32_t ConvertTextToValue(const std::string& text) const override;

  static const IntegerNumberParameterTextConverter Instance;
};

extern template class IntegerNumberParameterTextConverter<true>;
extern template class IntegerNumberParameterTextConverter<false>;

} // namespace Aldervine
