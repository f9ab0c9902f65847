#pragma once
// What both back ends share for reading records back: the column order of the rows they
// return and the hexadecimal form the block comes back in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::records {

// Columns of the rows that ForEachRecord reads, in this order: kind (0 run, 1 import), id,
// station, time, outcome, message, run_number, model, product_name, serial, language_mask,
// default_language, clear_print_count, clear_charge_count, splice_allowed, splice,
// block (hex), instance_id, folder, file_type, files_sent, bytes_sent.
inline constexpr int kRowColumns = 22;

std::vector<std::uint8_t> FromHex(std::string_view hex);

}  // namespace tavrin::records
