#pragma once

#include "core/Util/SparseSet.h"

namespace Aldervine::Lumenfold {

// The rows a table has selected, as half-open ranges of row numbers, and the
// way to replace them. Row numbers change with every sort, filter, search and
// change of the instrument's database, so the models keep records by row id
// and use this only for the moment's selection.
class RowSelection {
public:
  virtual ~RowSelection() = default;

  virtual SparseSet<int> GetSelectedRows() const = 0;
  // Replaces the selection; the table reports the change as it reports the
  // user's (command states, inspector, selection on the instrument).
  virtual void SelectRows(const SparseSet<int>& rows) = 0;
};

} // namespace Aldervine::Lumenfold
