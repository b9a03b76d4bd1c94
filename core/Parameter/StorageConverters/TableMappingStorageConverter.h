#pragma once

#include "core/Parameter/StorageConverters/ParameterStorageConverter.h"
#include "core/Util/Logger.h"

#include <array>
#include <cstdint>

namespace Aldervine {

// Maps internal values 0..N-1 to the stored enumeration values of a table,
// and stored values back to the first internal value that holds them.
// Stored values the table does not hold read back as kDefault; internal
// values outside 0..N-1 (which only a value from outside can produce) are
// stored as the entry of kDefault.
template <class StorageType, class InternalType, int N, InternalType kDefault>
class TableMappingStorageConverter : public ParameterStorageConverter {
  static_assert(N > 0, "a mapping needs entries");
  static_assert(static_cast<int>(kDefault) >= 0 && static_cast<int>(kDefault) < N, "the default must be in the table");

public:
  explicit TableMappingStorageConverter(const std::array<StorageType, N>& table) {
    for (int i = 0; i < N; ++i)
      mTable[i] = static_cast<int32_t>(table[i]);
  }

  ParameterValue ConvertValueToStorage(const ParameterDescriptor&, const ParameterValue& value) const override {
    return ParameterValue(static_cast<int32_t>(ToStorage(value.GetInt32())));
  }

  ParameterValue ConvertValueFromStorage(const ParameterDescriptor&, const ParameterValue& value) const override {
    return ParameterValue(static_cast<int32_t>(ToInternal(value.GetInt32())));
  }

  // The typed forms of the two directions.
  StorageType ToStorage(int32_t internal) const {
    if (!LF_BUG_SOFT(internal >= 0 && internal < N))
      internal = static_cast<int32_t>(kDefault);
    return static_cast<StorageType>(mTable[internal]);
  }

  InternalType ToInternal(int32_t stored) const {
    for (int i = 0; i < N; ++i)
      if (mTable[i] == stored)
        return static_cast<InternalType>(i);
    return kDefault;
  }

private:
  int32_t mTable[N];
};

} // namespace Aldervine
