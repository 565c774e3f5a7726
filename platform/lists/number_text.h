// The text a phone-list reader gives for a number cell, the same whichever
// file kind stored it: a whole number as its decimal digits with no exponent
// and no fraction (13800138000, not 1.38e10), another number as its shortest
// text that reads back as the same double; a number shown through a date
// format as its date.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace offerscan {

// `text` without the blanks, tabs and line breaks around it.
std::string_view trim_spaces(std::string_view text);

// The text of a stored double. Beyond 2^53 a whole double gives the digits of
// its exact value. Not finite: nullopt.
std::optional<std::string> double_text(double value);

// The text of a number written as a literal (an .xlsx <v>, blanks around it
// allowed). An integer literal beyond 2^53, where a double no longer holds
// every integer, keeps the digits it was written with. nullopt when the
// literal is no finite number.
std::optional<std::string> number_literal_text(std::string_view literal);

// The date a spreadsheet's serial number stands for, as "2024-05-06", with
// " 07:08:09" when it has a time of day (rounded to the second; 23:59:59.6
// is the next day). Day 1 is 1900-01-01, and serial 60 is the 29 February
// 1900 that the 1900 date system counts though it never was; with
// `date1904`, day 0 is 1904-01-01. nullopt for a serial no date has:
// negative, not a number, or past 9999-12-31.
std::optional<std::string> date_serial_text(double serial, bool date1904);

// Whether a built-in number format (by its id, the same in .xls and .xlsx)
// shows a date or a time: 14 to 22, 45 to 47, and the East Asian ones 27 to
// 36 and 50 to 58.
inline bool is_builtin_date_format(unsigned long id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

// Whether a number format code shows a date or a time: its first section
// holds y, m, d, h or s outside quoted text, brackets and the character
// after \, _ or *.
bool is_date_format_code(std::string_view code);

// Whether `text` holds a run of at least `length` digits, ASCII or
// full-width (０ to ９), uninterrupted: what any phone number, however
// formatted, holds and a title, a header or a sequence number does not.
bool holds_digit_run(std::string_view text, std::size_t length = 5);

}  // namespace offerscan
