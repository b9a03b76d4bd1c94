#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace Aldervine {

// Identifies an object of the instrument's one id space (objects, parameter
// descriptors, undo managers, database views).
class ObjectID {
public:
  constexpr ObjectID() = default;
  constexpr explicit ObjectID(int64_t id) : mID(id) {}

  constexpr int64_t GetID() const { return mID; }

  constexpr auto operator<=>(const ObjectID&) const = default;

  // No object.
  static const ObjectID Null;
  // The pseudo-object to which the instrument addresses broadcast notices.
  static const ObjectID ServerBroadcast;

private:
  int64_t mID = 0;
};

inline constexpr ObjectID ObjectID::Null{0};
inline constexpr ObjectID ObjectID::ServerBroadcast{1};

} // namespace Aldervine

template <>
struct std::hash<Aldervine::ObjectID> {
  std::size_t operator()(const Aldervine::ObjectID& id) const noexcept { return std::hash<int64_t>()(id.GetID()); }
};
