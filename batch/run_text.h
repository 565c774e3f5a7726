// The texts that a run derives from its answers and its clock readings: the
// stripped answers, the result path, the start and finish lines and the
// elapsed time. Pure functions; the driver owns every value they are given.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/os/interrupt.h"

namespace offerscan {

// Drops leading and trailing Unicode White_Space (U+3000 and U+00A0 among
// them); white space inside the text stays. Bytes that are not valid UTF-8
// are never taken for white space.
std::string strip_white_space(std::string_view text);

// A path pasted with one pair of matching surrounding quotes ("..." or '...',
// as a file manager's "copy as path" gives) without them; any other text as
// it stands.
std::string unquote_path(std::string_view path);

// The result workbook's path: `source_path` up to the last "." of its file
// name (the part after the last "/" or "\"), so that the result lands beside
// the phone list and keeps a name such as "5.20 名单"; a "." that begins the
// name is part of it. Then `stamp` as "%Y%m%d %H-%M-%S"; then ".xlsx".
std::string res_path_for(std::string_view source_path, LocalTime stamp);

// "0:00:05"; hours go past a day ("30:00:00") and a negative span shows 0.
std::string clock_text(std::chrono::seconds span);

// "2024-05-06 07:08:09.123456": the date and time of day to the microsecond.
std::string format_local_time(LocalTime time);

// The span as hours without leading zeros, minutes and seconds in two digits,
// and ".ffffff" only when the microseconds are not zero; a whole number of
// days (rounded down, so a negative span shows "-1 day, " and a remainder
// counting forward) comes first when not zero: "1 day, 3:00:00".
std::string format_elapsed(std::chrono::microseconds span);

// "(2024-05-06 07:08:09.123456, 'Begin-----------------------')"
std::string start_line(LocalTime start);
// "(<end>, 'Finish-----------------------共耗时', '<elapsed>')": `end` is
// the wall clock's reading, `elapsed` the run's span on its monotonic clock.
std::string finish_line(LocalTime end, std::chrono::microseconds elapsed);

}  // namespace offerscan
