#pragma once

#include "core/API/Client/Client.h"
#include "core/API/DUV/DUVConstants.h"

namespace lftest {

// A plain device client that requires the platform's API, as the product
// client does; one per test (a process may build only one product client).
// It closes and stops its thread before it stops being a TestClient.
class TestClient : public Aldervine::Client {
public:
  ~TestClient() override { CloseAndStopThread(); }
  const char* GetRequiredApiName() override { return Aldervine::DUVConstants::AldervineApiName; }
  int GetRequiredApiVersion() override { return 1; }
};

} // namespace lftest
