#pragma once

// Ready-made notification frames for tests of the client's notification
// reader: well-formed members on a chosen id, and the odd frames a client must
// survive. Each has a name, so that tests and the command line share them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Aldervine::Simulator {

// Names of the ready-made frames, with what each holds:
//   "unparsable"        bytes that are no ServerPublishMessage
//   "empty"             a frame of zero bytes
//   "unknown-field"     only a field number the schema does not know
//   "two-members"       a ping and a value change in one frame (the last wins on parse)
//   "odd-id-range"      300 whose id_range has an odd number of entries
//   "view-updated-on-1" 305 on object id 1
//   "stray-checkpoint"  600 with a checkpoint id nobody asked for
//   "collections-unequal" 303 with two names and one UUID text
//   "collection-bad-uuid" 304 whose UUID text is no UUID
//   "preload-short-uuid"  306 with a 15-byte uuid
//   "20" "21" "22" "42" "60" "80" "400"  that member, well formed, on the chosen id
const std::vector<std::string>& NoticeNames();

// The frame of that name on the given object id (ignored by frames whose id is
// part of the fault); nothing for an unknown name.
std::optional<std::string> BuildNotice(const std::string& name, int64_t objectId);

// A checkpoint id the instrument never hands out (ids count up from 1).
constexpr uint32_t kStrayCheckpointId = 0xFFFFFFF0u;

} // namespace Aldervine::Simulator
