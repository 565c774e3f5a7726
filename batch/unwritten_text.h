// The texts of the tool's own in the workbook of numbers without a row
// (reasons, details): Chinese in every locale, from the catalogue under the
// message context "unwritten workbook", where their wording may differ from
// the console's for the same English. Each is marked where it stands with
// tr_noop_ctx("unwritten workbook", "English"), the literal the catalogue
// tools read, and written through unwritten_text; so the catalogue is the only
// place that holds their Chinese.
#pragma once

#include <string>
#include <string_view>

#include "platform/lang/message.h"

namespace offerscan {

inline constexpr const char* kUnwrittenContext = "unwritten workbook";

// The Chinese of such a text whatever the user's language, {0}, {1}, ...
// filled with `args`; an empty text stays empty. A text the catalogue lacks
// under the context is written in English (the catalogue check fails on it).
template <class... Args>
std::string unwritten_text(std::string_view english, const Args&... args) {
  return fill_placeholders(translate_into("zh", kUnwrittenContext, english),
                           {message_detail::as_text(args)...});
}

}  // namespace offerscan
