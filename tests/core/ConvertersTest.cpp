/*
 * These tests check the parameter converters. The integer text converter formats with an optional
 * leading plus and parses text the way strtol does, keeping the low 32 bits. The generic storage
 * converter hands back fresh copies of a value in both directions. The parameter type table
 * translates internal type numbers to stored protocol numbers and back, falling back to the
 * numeric int type for anything it does not hold.
 */
#include "core/Parameter/ParameterDescriptor.h"
#include "core/Parameter/StorageConverters/GenericParameterStorageConverter.h"
#include "core/Parameter/TextConverters/IntegerNumberParameterTextConverter.h"

#include "Parameter/ParameterDescriptor.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Aldervine;
using MirxProtocolMessage::ParameterDescriptor_Type;

TEST(IntegerNumberTextConverter, ValueToText) {
  // The true instance puts a '+' only before positive numbers: zero and negatives look the same in
  // both forms.
  const auto& plus = IntegerNumberParameterTextConverter<true>::Instance;
  const auto& plain = IntegerNumberParameterTextConverter<false>::Instance;
  EXPECT_EQ(plus.ConvertValueToText(5), "+5");
  EXPECT_EQ(plus.ConvertValueToText(0), "0");
  EXPECT_EQ(plus.ConvertValueToText(-5), "-5");
  // INT32_MIN must print in full, so the formatter cannot get there by negating the value.
  EXPECT_EQ(plus.ConvertValueToText(INT32_MIN), "-2147483648");
  EXPECT_EQ(plain.ConvertValueToText(5), "5");
  EXPECT_EQ(plain.ConvertValueToText(1234567), "1234567");
  // The plain converter reports no length limit (0) and an empty unit.
  EXPECT_EQ(plain.GetMaxTextLength(), 0);
  EXPECT_EQ(plain.GetUnitText(), "");
}

// Parsing skips leading blanks and an optional sign and stops at the first non-digit, so " +12abc"
// gives 12 and text with no digits gives 0. The result is then cut to 32 bits: 4294967297 is 2^32
// + 1 and reads as 1, and 2147483648 is 2^31 and reads as INT32_MIN.
TEST(IntegerNumberTextConverter, TextToValueParsesLikeStrtolAndKeepsTheLow32Bits) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {" +12abc", 12},        {"abc", 0},        {"-7", -7},          {"", 0},
      {"4294967297", 1},      {"2147483648", INT32_MIN},               {"\t 42 ", 42},
      {"99999999999999999999", -1}, // saturates at INT64_MAX, whose low 32 bits are all ones
  };
  for (const auto& c : cases) {
    // Both instances must parse alike; the plus sign only affects output.
    EXPECT_EQ(IntegerNumberParameterTextConverter<false>::Instance.ConvertTextToValue(c.text), c.value) << c.text;
    EXPECT_EQ(IntegerNumberParameterTextConverter<true>::Instance.ConvertTextToValue(c.text), c.value) << c.text;
  }
}

// Distinct string pointers show that neither direction hands back the source's own buffer.
TEST(GenericStorageConverter, ReturnsAnIndependentCopy) {
  const std::string text(100, 'q');
  const ParameterValue value(text.c_str());
  ParameterValue to =
      GenericParameterStorageConverter::m_instance.ConvertValueToStorage(IntParameterDescriptor::sDummyInstance, value);
  ParameterValue from =
      GenericParameterStorageConverter::m_instance.ConvertValueFromStorage(IntParameterDescriptor::sDummyInstance, value);
  EXPECT_EQ(to.ToString(), text);
  EXPECT_EQ(from.ToString(), text);
  EXPECT_NE(to.GetConstString(), value.GetConstString());
  EXPECT_NE(from.GetConstString(), value.GetConstString());
}

TEST(ParameterTypeTable, MapsBothWays) {
  const auto& table = sParameterTypeStorageConverter;
  const auto& d = IntParameterDescriptor::sDummyInstance;
  // Indexed by internal type, this gives each type's stored number. Internal 0 to 5 keep their
  // numbers, while internal 6, 7 and 8 are stored as 8, 6 and 7.
  const int stored[ParameterDescriptor::kNumParameterTypes] = {0, 1, 2, 3, 4, 5, 8, 6, 7};
  for (int internal = 0; internal < ParameterDescriptor::kNumParameterTypes; ++internal) {
    EXPECT_EQ(table.ConvertValueToStorage(d, ParameterValue(internal)).GetInt32(), stored[internal]);
    EXPECT_EQ(table.ConvertValueFromStorage(d, ParameterValue(stored[internal])).GetInt32(), internal);
  }
  EXPECT_EQ(table.ToInternal(MirxProtocolMessage::ParameterDescriptor_Type_OBJECT_ALIAS),
            ParameterDescriptor::kObjectAlias);
  EXPECT_EQ(table.ToStorage(ParameterDescriptor::kMultisampleSelector),
            MirxProtocolMessage::ParameterDescriptor_Type_MULTISAMPLE_SELECTOR);
  // A stored number the table does not hold reads back as the default.
  EXPECT_EQ(table.ConvertValueFromStorage(d, ParameterValue(9)).GetInt32(), ParameterDescriptor::kNumericInt);
  EXPECT_EQ(table.ConvertValueFromStorage(d, ParameterValue(-1)).GetInt32(), ParameterDescriptor::kNumericInt);
}

// Each out-of-range internal value is stored as NUMERIC_INT, and a "BUG: " report is logged.
TEST(ParameterTypeTable, InternalValuesOutsideTheTableAreStoredAsTheDefault) {
  lftest::LogCapture log;
  const auto& d = IntParameterDescriptor::sDummyInstance;
  for (int outside : {-1, 9, INT32_MAX, INT32_MIN})
    EXPECT_EQ(sParameterTypeStorageConverter.ConvertValueToStorage(d, ParameterValue(outside)).GetInt32(),
              MirxProtocolMessage::ParameterDescriptor_Type_NUMERIC_INT)
        << outside;
  EXPECT_TRUE(log.Contains("BUG: "));
  // A value of another kind arrives as 0 after the accessor's report.
  log.Clear();
  // A string value is not an int32, so the accessor logs its report and yields 0. The table stores
  // that 0 as it is.
  EXPECT_EQ(sParameterTypeStorageConverter.ConvertValueToStorage(d, ParameterValue("x")).GetInt32(), 0);
  EXPECT_TRUE(log.Contains("ParameterValue not an int32 type"));
}
