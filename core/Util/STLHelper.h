#pragma once

#include <algorithm>
#include <vector>

namespace Aldervine::STLHelper {

// Appends value unless an equal element is present; true when it appended.
template <class T>
bool push_back_unique(std::vector<T>& vector, const T& value) {
  if (std::find(vector.begin(), vector.end(), value) != vector.end())
    return false;
  vector.push_back(value);
  return true;
}

} // namespace Aldervine::STLHelper
