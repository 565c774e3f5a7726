// One cell of a phone list as a phone number: the number with what is
// formatting and never part of a number taken away, or why the cell is none.
// A pure function of the cell; the phone list applies it to every cell and the
// run words what it did.
#pragma once

#include <string>
#include <string_view>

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

// The rules a list is read by. Today's, and the first rules, by which the
// tool read lists until invisible format characters were taken away (only
// U+200B was), scientific notation gave its whole number (it was always
// digits lost), a whole number was never a leading row and a web page's list
// was the table with the most mobile numbers (phone_list.h). A run's record
// holds the fingerprint of its list as read by the rules of its version
// (ledger.h): a record of a run by the first rules is completed by them.
enum class ListRules { kFirst = 1, kCurrent = 2 };

struct CleanedCell {
  // The cleaned digits; empty when `why` is set, except for a sequence
  // number, which keeps its digits so that a column of them can be told.
  std::string number;
  NotANumber why = NotANumber::kNone;
  bool changed = false;  // number differs from the cell's text
  // An 11-digit number beginning with 1: what every mobile number is. Others
  // (landlines, short service numbers) are still sent.
  bool mobile = false;
};

// The rules, in order, on a text cell: blanks of every kind around it (space,
// tab, CR, LF, no-break space, U+3000, and every invisible format character,
// such as U+200B, the direction marks U+202A to U+202E and U+FEFF) go; Excel's
// ="..." wrapper and a leading apostrophe go; full-width digits become ASCII;
// a fraction of zeros (".0") goes; scientific notation gives its whole number
// when it keeps every digit (scientific_whole in the source: 1.3800138E10 as
// a program writes a double, 1.3800138001E+10 as Excel shows one) and is
// named digits lost otherwise (1.38E+10); then what remains must be digits
// only, at least five of them. Blanks and dashes inside, and a "+86" or
// "0086" before them, go only when the result is 11 digits beginning with 1,
// so a date or two numbers in one cell never become one number. A number
// cell gives its whole value (below 10000 it is a sequence number), and a
// number cell that is not whole goes by its text; a date cell and a
// TRUE/FALSE cell are never numbers. A cell with an issue is not given here.
CleanedCell clean_phone_cell(const CellView& cell, ListRules rules = ListRules::kCurrent);

// Whether clean_phone_cell gives the cell back as it stands, as a mobile
// number: a text or number cell of 11 digits beginning with 1, what most
// cells of a long list are. Telling that costs less than the cleaning.
bool is_plain_mobile_cell(const CellView& cell);

// What cleaned digits look like. A mobile number: 11 digits beginning with
// 1. Fixed-line shaped: 0 and 9 to 11 more digits (an area code with the
// number), or 7 or 8 digits beginning with 2 to 9 (the number alone). Other
// digits: anything else, such as a sequence number or a code.
enum class NumberShape { kMobile, kFixedLine, kOther };
NumberShape shape_of(std::string_view digits);

// Digits a phone list holds besides mobile and fixed-line numbers: a
// service number (5 digits beginning with 1 or 9: 10086, 95588), a 400 or
// 800 number, a mobile number written with 86 before it.
bool is_service_shaped(std::string_view digits);

}  // namespace offerscan
