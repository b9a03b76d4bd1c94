#pragma once

#include "core/API/DUV/DUVClient.h"

#include <memory>
#include <mutex>

namespace MirxProtocolMessage::Orlune {
class ProductService_Stub;
}

namespace Aldervine::Orlune {

// The product's device client: the platform client plus the instrument's
// product service (popup messages on its display, holding off other
// activity during transfers).
class LumenfoldClient : public DUVClient {
public:
  LumenfoldClient();
  ~LumenfoldClient() override;

  // Makes the product stub on a new channel, replacing an earlier one.
  void RegisterAdditionalServices() override;

  // "" removes the popup; -1 shows it until then. Failures are only logged;
  // nothing is sent before the first Connect. Both may be called from any
  // thread: the undoable actions and the backup call them from their workers.
  void ShowPopupMessage(const char* text, int timeMs);
  void PreventActivity(bool prevent);

  // The stub of the current connection; a caller's copy stays valid when a
  // later Connect replaces it.
  std::shared_ptr<MirxProtocolMessage::Orlune::ProductService_Stub> GetProductService() const;

private:
  mutable std::mutex mProductServiceMutex; // a leaf
  std::shared_ptr<MirxProtocolMessage::Orlune::ProductService_Stub> mProductService;
};

} // namespace Aldervine::Orlune
