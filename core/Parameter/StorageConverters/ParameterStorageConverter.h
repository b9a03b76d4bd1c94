#pragma once

#include "core/Parameter/ParameterValue.h"

namespace Aldervine {

class ParameterDescriptor;

// Maps a value between the form a descriptor works with and the form in which
// it is stored or sent. Stateless process-wide singletons.
class ParameterStorageConverter {
public:
  virtual ~ParameterStorageConverter() = default;
  virtual ParameterValue ConvertValueToStorage(const ParameterDescriptor& descriptor,
                                               const ParameterValue& value) const = 0;
  virtual ParameterValue ConvertValueFromStorage(const ParameterDescriptor& descriptor,
                                                 const ParameterValue& value) const = 0;
};

} // namespace Aldervine
