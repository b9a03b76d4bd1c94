/*
 * Defines the two constant strings that DUVConstants declares for device clients.
 */
#include "core/API/DUV/DUVConstants.h"

namespace Aldervine {

const char* const DUVConstants::AldervineApiName = "Aldervine Development";
const char* const DUVConstants::BonjourServiceType = "_mirx-synth._tcp";

} // namespace Aldervine
