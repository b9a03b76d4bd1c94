#include "core/API/Client/RemoteParameterDescriptor.h"

#include "core/API/Client/Client.h"

#include "API/Message/ParameterDescriptorMessages.mrpc.h"

namespace Aldervine {

RemoteParameterDescriptor::Holder RemoteParameterDescriptor::GetUncachedRemoteParameterDescriptors(
    Client* client, const std::vector<ObjectID>& ids) {
  auto* service = client->GetParameterDescriptorService();
  if (service == nullptr || ids.empty())
    return {};
  MirxProtocolMessage::GetParameterDescriptorMultipleDigestsRequest request;
  for (const ObjectID& id : ids)
    request.add_value_descriptor_id(id.GetID());
  auto response = std::make_shared<MirxProtocolMessage::GetParameterDescriptorMultipleDigestsResponse>();
  service->GetMultipleDigests(request, response.get(), static_cast<long>(client->GetRpcTimeout()));
  if (response->result() != MirxProtocolMessage::RESULT_OK)
    return {};
  return response;
}

} // namespace Aldervine
