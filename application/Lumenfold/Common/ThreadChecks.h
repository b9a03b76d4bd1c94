#pragma once

#include "core/Util/Logger.h"

#include <juce_events/juce_events.h>

// The calling thread must be JUCE's message thread. A breach is a fault of our
// own code, so the check reports and traps; it stays live in Release builds.
#define LF_CHECK_MESSAGE_THREAD() LF_BUG(::juce::MessageManager::existsAndIsCurrentThread())
