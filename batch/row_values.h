// Reading the members of the service's records that go into a result row, and
// turning each into the cell it becomes. Every failure is a
// ServiceAnswerError that names the member and the record it was read from.
#pragma once

#include <string>

#include "platform/xlsx/cell_value.h"
#include "service/query_result.h"
#include "service/service_error.h"

namespace offerscan {

// The member as delivered: text stays text, a whole number becomes int64 (one
// beyond its range a double), another number a double (one beyond a double's
// range its text), true/false a boolean, null an empty cell. An array or an
// object cannot fill one cell: error.
CellValue cell_of(const ServiceRecord& record, const char* key, const char* record_name);

// OPEN_TIME without its last six characters (code points, not bytes); six or
// fewer give empty text. Anything but text is an error.
std::string open_time_cell(const ServiceRecord& record, const char* record_name);

// CUR_FEE, sent in hundredths as a number or as text holding a finite decimal
// number (blanks around it allowed), divided by 100. Anything else, an
// infinite or NaN value included, is an error.
double balance_cell(const ServiceRecord& record, const char* record_name);

}  // namespace offerscan
