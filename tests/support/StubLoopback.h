#pragma once

// The generated stubs over the real RPC runtime against the simulator's RPC
// endpoint on loopback. Derive a fixture from StubLoopback, then
// Answer(service, method, payload) and MakeStub<Service_Stub>(); the
// endpoint (mServer) records every request it receives.

#include "library/mrpc/mrpc.h"
#include "simulator/RpcEndpoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lftest {

class StubLoopback : public ::testing::Test {
protected:
  StubLoopback() : mApplication(mrpc::application::options{}) {
    mServer.Bind();
    mServer.Start();
  }
  ~StubLoopback() override { mServer.Stop(); }

  template <class Stub>
  std::unique_ptr<Stub> MakeStub() {
    return std::make_unique<Stub>(mApplication.create_rpc_channel(mServer.Endpoint()), true);
  }

  // The method answers status 0 with these payload bytes.
  void Answer(const std::string& service, const std::string& method, const std::string& payload = "") {
    mServer.Service(service).AddMethod(method, [payload](const std::string&) {
      return Aldervine::Simulator::RpcReply::Ok(payload);
    });
  }

  Aldervine::Simulator::RpcEndpoint mServer;
  mrpc::application mApplication;
};

} // namespace lftest
