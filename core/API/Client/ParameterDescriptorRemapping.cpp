/*
 * Builds remappings whose description is recalled from a protocol descriptor and whose default
 * conversions return values unchanged, and a list that finds them by name in the order they were
 * added.
 */
#include "core/API/Client/ParameterDescriptorRemapping.h"

#include "Parameter/ParameterDescriptor.pb.h"

#include <utility>

namespace Aldervine {

ParameterDescriptorRemapping::ParameterDescriptorRemapping(std::string descriptorName,
                                                           const MirxProtocolMessage::ParameterDescriptor& remappedTo,
                                                           const ParameterTextConverter* textConverter)
    : mDescriptorName(std::move(descriptorName)), mTextConverter(textConverter) {
  mDescriptor.Recall(remappedTo);
}

// Identity: the device descriptor is ignored, so int32 5 comes back as int32 5 in both directions.
ParameterValue ParameterDescriptorRemapping::ConvertFromServerValue(const ParameterDescriptor&,
                                                                    const ParameterValue& value) const {
  return value;
}

ParameterValue ParameterDescriptorRemapping::ConvertToServerValue(const ParameterDescriptor&,
                                                                  const ParameterValue& value) const {
  return value;
}

void ParameterDescriptorRemappingList::Add(boost::shared_ptr<const ParameterDescriptorRemapping> remapping) {
  // A null pointer is dropped, so GetRemapping can dereference every entry.
  if (remapping)
    mRemappings.push_back(std::move(remapping));
}

boost::shared_ptr<const ParameterDescriptorRemapping> ParameterDescriptorRemappingList::GetRemapping(
    const std::string& name) const {
  // Linear scan from the front: of two remappings with one name, the one added first is returned.
  for (const auto& remapping : mRemappings)
    if (remapping->GetDescriptorName() == name)
      return remapping;
  return {};
}

} // namespace Aldervine
