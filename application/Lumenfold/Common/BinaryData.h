#pragma once

// Resources compiled into the program.
namespace BinaryData {

// The logo of the About box: a 780 x 188 PNG.
extern const char* const temp_binary_data_10;
extern const int temp_binary_data_10Size;

} // namespace BinaryData
