// Inside of the unit layer (not for callers): conversion of input texts into items.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/io.h"

namespace zk::io::detail {

// Integer: optional sign and digits only.
bool parse_int(std::string_view s, std::int64_t& v);
// Real: 5, .5, 5., 1e3, 1d3, 1.0+3 (exponent without its letter), NaN, Inf, Infinity.
bool parse_real(std::string_view s, double& v, bool single);
// Logical: optional '.', then T or F; the rest is ignored.
bool parse_logical(std::string_view s, bool& v);

// Stores a text into a text item; false when the item is not a text.
bool store_text(const InItem& it, std::string_view s);
// Converts a token and stores it into a numeric or logical item; false when it cannot.
bool store_value(const InItem& it, std::string_view s);

}  // namespace zk::io::detail
