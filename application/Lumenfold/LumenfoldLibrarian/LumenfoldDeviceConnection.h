#pragma once

#include "application/Lumenfold/Common/DeviceConnection.h"

#include <memory>

namespace Aldervine::Lumenfold {

// The process's device client for the lumenfold, made once at start-up.
std::unique_ptr<DeviceConnection> CreateLumenfoldDeviceConnection();

} // namespace Aldervine::Lumenfold
