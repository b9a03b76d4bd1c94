/*
 * Declares a storage converter whose two directions hand the value back unchanged, plus one static
 * instance, m_instance, that callers can share because the converter holds no state.
 */
#pragma once

#include "core/Parameter/StorageConverters/ParameterStorageConverter.h"

namespace Aldervine {

// The identity: both directions return a copy.
class GenericParameterStorageConverter : public ParameterStorageConverter {
public:
  ParameterValue ConvertValueToStorage(const ParameterDescriptor& descriptor,
                                       const ParameterValue& value) const override;
  ParameterValue ConvertValueFromStorage(const ParameterDescriptor& descriptor,
                                         const ParameterValue& value) const override;

  static const GenericParameterStorageConverter m_instance;
};

} // namespace Aldervine
