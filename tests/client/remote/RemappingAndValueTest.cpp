// The remapping lists and the value equality that decides whether a value is
// sent to the instrument.

#include "core/API/Client/ParameterDescriptorRemapping.h"
#include "core/API/Client/ParameterValueEquality.h"

#include "Parameter/ParameterDescriptor.pb.h"

#include <Poco/UUID.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <limits>
#include <string>

namespace {

using namespace Aldervine;

// Builds a remapping whose target descriptor sets only the maximum, so the maximum is what tells
// remappings apart in these tests.
boost::shared_ptr<const ParameterDescriptorRemapping> Remapping(const std::string& name, int32_t maximum) {
  MirxProtocolMessage::ParameterDescriptor to;
  to.mutable_max_value()->set_int_value(maximum);
  return boost::make_shared<ParameterDescriptorRemapping>(name, to, nullptr);
}

// GetRemapping matches whole, case-sensitive names only. Of two remappings for "Gain", the one
// added first is returned. The empty name is an ordinary key: it finds the entry with maximum 3,
// and that entry is never confused with "Gain".
TEST(ParameterDescriptorRemappingList, FirstRemappingOfTheExactNameWins) {
  ParameterDescriptorRemappingList list;
  EXPECT_FALSE(list.GetRemapping("Gain")) << "an empty list knows no name";
  auto first = Remapping("Gain", 1);
  list.Add(first);
  list.Add(Remapping("Gain", 2));
  list.Add(Remapping("", 3));
  EXPECT_EQ(list.GetRemapping("Gain"), first);
  EXPECT_FALSE(list.GetRemapping("gain")) << "case matters";
  EXPECT_FALSE(list.GetRemapping("Gai")) << "a prefix is no match";
  EXPECT_FALSE(list.GetRemapping("Gain ")) << "nor a longer name";
  ASSERT_TRUE(list.GetRemapping(""));
  EXPECT_EQ(list.GetRemapping("")->GetDescriptor().GetMaxValue(), 3) << "the empty name matches the empty name";
}

// Without an override, conversion passes the value through unchanged in both directions, for an
// int as well as for text, even against an empty device descriptor store.
TEST(ParameterDescriptorRemapping, ConvertsValuesOneToOneUnlessOverridden) {
  auto remapping = Remapping("Gain", 10);
  ParameterDescriptorStorage device;
  EXPECT_TRUE(AreParameterValuesEqual(remapping->ConvertToServerValue(device, ParameterValue(int32_t{7})),
                                      ParameterValue(int32_t{7})));
  EXPECT_TRUE(AreParameterValuesEqual(remapping->ConvertFromServerValue(device, ParameterValue("x")),
                                      ParameterValue("x")));
}

TEST(AreParameterValuesEqual, SameKindAndSameBits) {
  const std::string longText(200, 'a'); // kept on the heap
  Poco::UUID one("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  Poco::UUID two("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  struct Case {
    const char* what;
    ParameterValue a;
    ParameterValue b;
    bool equal;
  };
  // Equality needs the same kind and the same payload bits, which differs from ==. Int32 0 and
  // int64 0 are unequal, and so are 0.0f and -0.0f although they compare equal as floats. The same
  // quiet NaN is equal to itself although NaN == NaN is false.
  const Case cases[] = {
      {"null and null", ParameterValue(), ParameterValue(), true},
      {"int 4 and int 4", ParameterValue(int32_t{4}), ParameterValue(int32_t{4}), true},
      {"int 4 and int 5", ParameterValue(int32_t{4}), ParameterValue(int32_t{5}), false},
      {"int 0 and float 0.0", ParameterValue(int32_t{0}), ParameterValue(0.0f), false},
      {"int 0 and int64 0", ParameterValue(int32_t{0}), ParameterValue(int64_t{0}), false},
      {"int 0 and null", ParameterValue(int32_t{0}), ParameterValue(), false},
      {"int64 and int64", ParameterValue(int64_t{1} << 40), ParameterValue(int64_t{1} << 40), true},
      {"float 0.0 and -0.0 (bits differ)", ParameterValue(0.0f), ParameterValue(-0.0f), false},
      {"float NaN and the same NaN", ParameterValue(std::numeric_limits<float>::quiet_NaN()),
       ParameterValue(std::numeric_limits<float>::quiet_NaN()), true},
      {"equal texts", ParameterValue("abc"), ParameterValue("abc"), true},
      {"different texts", ParameterValue("abc"), ParameterValue("abd"), false},
      {"long equal texts", ParameterValue(longText.c_str()), ParameterValue(longText.c_str()), true},
      {"text and int", ParameterValue("0"), ParameterValue(int32_t{0}), false},
      {"equal UUIDs", ParameterValue(one), ParameterValue(one), true},
      {"different UUIDs", ParameterValue(one), ParameterValue(two), false},
  };
  // Every case is checked in both argument orders, so the function must be symmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(AreParameterValuesEqual(c.a, c.b), c.equal) << c.what;
    EXPECT_EQ(AreParameterValuesEqual(c.b, c.a), c.equal) << c.what << " (reversed)";
  }
}

} // namespace
