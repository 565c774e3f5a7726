// Texts inside spreadsheet XML. XML 1.0 cannot carry most control characters,
// so spreadsheet files write them as _xHHHH_ (four hex digits, the UTF-16 code
// unit); a literal "_xHHHH_" in a text is itself escaped as "_x005F_xHHHH_" so
// that it reads back unchanged.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/utf8.h"  // is_valid_utf8: what append_ooxml_escapes expects of its text

namespace offerscan {

// Replaces each _xHHHH_ escape with the character it names (UTF-8); a pair of
// escapes naming a surrogate pair gives one character; an escape naming a lone
// surrogate, or a malformed one, is kept as it stands.
std::string decode_ooxml_escapes(std::string_view text);

// Appends the inverse for well-formed UTF-8 to `out`: characters that XML 1.0
// cannot carry (C0 controls other than tab, LF and CR; U+FFFE, U+FFFF) become
// _xHHHH_, and a "_x" that starts a literal escape-shaped text becomes
// "_x005F_x". Bytes that are not valid UTF-8 are each replaced by U+FFFD. With
// `markup`, the text is also escaped as XML element content: &, < and > as
// entities, and CR as &#13;, since every XML parser turns a raw CR into LF.
void append_ooxml_escapes(std::string& out, std::string_view text, bool markup = false);

}  // namespace offerscan
