#pragma once

#include "core/Object/ObjectID.h"

#include <memory>
#include <vector>

namespace Aldervine {

class Client;

// The description of a mirrored object's value, shared through a cache. This
// form provides only the batch fetch that the client's modulation-target
// lookup makes before it builds the target mirrors.
class RemoteParameterDescriptor {
public:
  // Keeps fetched descriptors alive while the caller builds its mirrors.
  using Holder = std::shared_ptr<void>;

  // Fetches the descriptors of the ids in one call. Throws what the stub
  // throws; a non-OK result gives an empty holder.
  static Holder GetUncachedRemoteParameterDescriptors(Client* client, const std::vector<ObjectID>& ids);
};

} // namespace Aldervine
