#pragma once

#include <boost/shared_ptr.hpp>

#include <string>

namespace Aldervine {

// How a parameter of one descriptor name is translated between the
// instrument's and this side's values. No list exists in this system; the
// client only searches the lists it holds.
class ParameterDescriptorRemapping {
public:
  virtual ~ParameterDescriptorRemapping() = default;
};

class ParameterDescriptorRemappingList {
public:
  virtual ~ParameterDescriptorRemappingList() = default;
  // Empty when the list has no remapping for that descriptor name.
  virtual boost::shared_ptr<const ParameterDescriptorRemapping> GetRemapping(const std::string& name) const = 0;
};

} // namespace Aldervine
