#pragma once

#include "core/Parameter/ParameterDescriptor.h"
#include "core/Parameter/ParameterValue.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace Aldervine {

class ParameterTextConverter;

// Presents the device descriptor of one name under another description (kind,
// range, flags, unit, texts) and converts values between the device's form and
// this side's. Held only as a shared pointer to const: once built it never
// changes, so any thread may use it.
//
// This form converts values one to one; a remapping that translates values
// overrides the two conversions.
class ParameterDescriptorRemapping {
public:
  ParameterDescriptorRemapping(std::string descriptorName, const MirxProtocolMessage::ParameterDescriptor& remappedTo,
                               const ParameterTextConverter* textConverter);
  virtual ~ParameterDescriptorRemapping() = default;

  ParameterDescriptorRemapping(const ParameterDescriptorRemapping&) = delete;
  ParameterDescriptorRemapping& operator=(const ParameterDescriptorRemapping&) = delete;

  // The device's value, described by the device descriptor's local copy, as
  // this side shows it.
  virtual ParameterValue ConvertFromServerValue(const ParameterDescriptor& deviceDescriptor,
                                                const ParameterValue& value) const;
  // This side's value as the device takes it.
  virtual ParameterValue ConvertToServerValue(const ParameterDescriptor& deviceDescriptor,
                                              const ParameterValue& value) const;

  const std::string& GetDescriptorName() const { return mDescriptorName; }
  const ParameterDescriptorStorage& GetDescriptor() const { return mDescriptor; }
  // Null when texts come from the device.
  const ParameterTextConverter* GetTextConverter() const { return mTextConverter; }

private:
  std::string mDescriptorName;
  ParameterDescriptorStorage mDescriptor;
  const ParameterTextConverter* mTextConverter;
};

// An ordered list of remappings; the first of a name wins.
class ParameterDescriptorRemappingList {
public:
  void Add(boost::shared_ptr<const ParameterDescriptorRemapping> remapping);
  // Byte-for-byte match of the whole name; empty when none matches.
  boost::shared_ptr<const ParameterDescriptorRemapping> GetRemapping(const std::string& name) const;

private:
  std::vector<boost::shared_ptr<const ParameterDescriptorRemapping>> mRemappings;
};

} // namespace Aldervine
