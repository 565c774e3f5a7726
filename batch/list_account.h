// What the run tells of the phone list it read, in the user's language,
// before the first request: how many numbers from where, what was skipped,
// hidden, cleaned, repeated, and the cells that are not numbers; and the
// refusal of a list that holds no number, saying what it holds instead.
#pragma once

#include <string>
#include <vector>

#include "batch/phone_list.h"

namespace offerscan {

// The lines for standard error, in order; the first is the "Read" line.
std::vector<std::string> list_account(const PhoneList& list, const std::string& path);

// Empty when the list holds a number and its first column is not refused
// by the column rule (wrong_column_of); else the one-line message that ends
// the run before anything is created: where the mobile numbers are and what
// to do, or "<path> holds no phone number in column A[ of sheet "S"]: ..."
// naming what the column holds instead and where else the file holds
// numbers.
std::string refusal_of(const PhoneList& list, const std::string& path);

// Why a cell is not a phone number, as the workbook of numbers without a row
// records it: Chinese in every locale, the catalogue's wording under the context "unwritten
// workbook" (unwritten_book.h).
std::string not_a_number_zh(NotANumber why);

}  // namespace offerscan
