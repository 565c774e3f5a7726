// The text a phone-list reader gives for a number cell, the same whichever
// file kind stored it: a whole number as its decimal digits with no exponent
// and no fraction (13800138000, not 1.38e10), another number as its shortest
// text that reads back as the same double.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace offerscan {

// The text of a stored double. Beyond 2^53 a whole double gives the digits of
// its exact value. Not finite: nullopt.
std::optional<std::string> double_text(double value);

// The text of a number written as a literal (an .xlsx <v>, blanks around it
// allowed). An integer literal beyond 2^53, where a double no longer holds
// every integer, keeps the digits it was written with. nullopt when the
// literal is no finite number.
std::optional<std::string> number_literal_text(std::string_view literal);

// Whether `text` holds a run of at least `length` digits, ASCII or
// full-width (０ to ９), uninterrupted: what any phone number, however
// formatted, holds and a title, a header or a sequence number does not.
bool holds_digit_run(std::string_view text, std::size_t length = 5);

}  // namespace offerscan
