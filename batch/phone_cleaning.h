// One cell of a phone list as a phone number: the number with what is
// formatting and never part of a number taken away, or why the cell is none.
// A pure function of the cell; the phone list applies it to every cell and the
// run words what it did.
#pragma once

#include <string>

#include "platform/lists/list_cells.h"

namespace offerscan {

enum class NotANumber {
  kNone,
  kScientific,      // 1.38001E+10: digits lost to scientific notation
  kSeveralNumbers,  // two runs of five or more digits
  kSequenceNumber,  // a whole number below 10000 (or fewer than five digits)
  kFraction,        // a number with a fraction that is not zeros
  kDate,            // a date, by its number format or as written (2024-05-06)
  kBoolean,         // TRUE / FALSE
  kText,            // anything else
};

struct CleanedCell {
  std::string number;  // the cleaned digits; empty when `why` is set
  NotANumber why = NotANumber::kNone;
  bool changed = false;  // number differs from the cell's text
  // An 11-digit number beginning with 1: what every mobile number is. Others
  // (landlines, short service numbers) are still sent.
  bool mobile = false;
};

// The rules, in order, on a text cell: blanks of every kind around it (space,
// tab, CR, LF, no-break space, U+3000) go; Excel's ="..." wrapper and a leading
// apostrophe go; full-width digits become ASCII; a fraction of zeros (".0")
// goes; then what remains must be digits only, at least five of them. Blanks
// and dashes inside, and a "+86" or "0086" before them, go only when the
// result is 11 digits beginning with 1, so a date or two numbers in one cell
// never become one number. A number cell gives its whole value (below 10000
// it is a sequence number); a date cell and a TRUE/FALSE cell are never
// numbers. A cell with an issue is not given here.
CleanedCell clean_phone_cell(const ListCell& cell);

}  // namespace offerscan
