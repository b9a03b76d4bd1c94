#pragma once

// A simulated instrument on loopback and a connected client.

#include "core/API/Client/Client.h"
#include "core/API/Client/RemoteSoundLibrary.h"
#include "simulator/SimulatorServer.h"

#include "client/TestClient.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace lftest {

class SoundLibraryLoopback : public ::testing::Test {
protected:
  static constexpr int kItems = 400;

  void SetUp() override {
    Aldervine::Simulator::ServerOptions options;
    options.port = 0;
    options.instrument.items = kItems;
    server = std::make_unique<Aldervine::Simulator::SimulatorServer>(options);
    server->Start();
    client = std::make_unique<TestClient>();
    // Connecting is not what these tests judge: a loaded machine (or a
    // sanitizer build) gets time for it. The tests' own calls then run under
    // short deadlines, so that a lost reply fails fast.
    client->SetRpcTimeouts(10000, 10000);
    ASSERT_EQ(client->Connect("lumenfold Sound Librarian", server->RpcAddress(), server->NotificationAddress(), ""),
              0);
    client->SetRpcTimeouts(1000, 4000);
    library = client->GetSoundLibraryShared();
    ASSERT_TRUE(library);
    // The subscription is live once a checkpoint notice gets through.
    bool live = false;
    for (int i = 0; i < 20 && !live; ++i)
      live = client->MakeCheckpoint(1000);
    ASSERT_TRUE(live);
  }

  void TearDown() override {
    library.reset();
    if (client)
      client->Close();
    client.reset();
    if (server)
      server->Stop(false);
  }

public:
  Aldervine::Simulator::Instrument& Instrument() { return server->GetInstrument(); }

  // Every notice published before now has been handled.
  void Settle() { ASSERT_TRUE(client->MakeCheckpoint(2000)); }

  std::vector<int64_t> RowsOfType(int32_t dataType) {
    return Instrument().WithDatabase([&](const Aldervine::Simulator::SoundDatabase& db) {
      std::vector<int64_t> rows;
      for (const auto& [row, record] : db.Records())
        if (record->dataType == dataType)
          rows.push_back(row);
      return rows;
    });
  }

  size_t NumRecords() {
    return Instrument().WithDatabase([](const Aldervine::Simulator::SoundDatabase& db) { return db.Size(); });
  }

  // First member: it outlives the simulator's and the client's threads,
  // which may log until they are stopped.
  lftest::LogCapture log;
  std::unique_ptr<Aldervine::Simulator::SimulatorServer> server;
  std::unique_ptr<Aldervine::Client> client;
  std::shared_ptr<Aldervine::RemoteSoundLibrary> library;
};

} // namespace lftest
