/*
 * Formats integers as decimal text with Poco, adding '+' to positive values in the plus variant,
 * and parses text back with strtoll. Both variants are explicitly instantiated here to match the
 * header's extern declarations.
 */
#include "core/Parameter/TextConverters/IntegerNumberParameterTextConverter.h"

#include <Poco/NumberFormatter.h>

#include <cstdlib>

namespace Aldervine {

template <bool plus>
const IntegerNumberParameterTextConverter<plus> IntegerNumberParameterTextConverter<plus>::Instance;

template <bool plus>
std::string IntegerNumberParameterTextConverter<plus>::ConvertValueToText(int32_t value) const {
  std::string text;
  if (plus && value > 0)
    text = "+";
  Poco::NumberFormatter::append(text, value);
  return text;
}

template <bool plus>
int32_t IntegerNumberParameterTextConverter<plus>::ConvertTextToValue(const std::string& text) const {
  // strtoll saturates at the 64-bit limits; the low 32 bits are the result.
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  // E.g. "4294967297" keeps the low bits and gives 1, and "-1" wraps to 0xFFFFFFFF and back to -1.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(parsed)));
}

template class IntegerNumberParameterTextConverter<true>;
template class IntegerNumberParameterTextConverter<false>;

} // namespace Aldervine
