// The text of a list written as markup (an HTML table, an Excel 2003 XML
// workbook), read whole and made UTF-8 before a parser sees it: the MinGW
// build's libxml2 has no converters of its own, and one decoding for both
// builds keeps their readings the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace offerscan {

// The largest markup list read. A 100,000-row export of a few columns is
// some 10 MB; the file and its decoded copy are held at once.
inline constexpr std::uint64_t kMaxMarkupListBytes = 128ull << 20;

// The whole file. Throws ListError naming the file and the reason
// (none such, a folder, larger than kMaxMarkupListBytes).
std::string read_markup_file(const std::string& path);

// `bytes` as UTF-8, without a BOM. Text that is UTF-8 stays UTF-8 whatever
// it declares; otherwise `declared`, the charset the file names (empty for
// none), decides: GBK, GB2312 and GB18030 are read as GB18030, their
// superset, another name through the system's converters. A text that is not
// what it declares, or declares nothing, is read as GB18030 as a .csv is.
// Throws SpreadsheetError with the reason alone when it is neither.
std::string markup_to_utf8(std::string bytes, std::string_view declared);

// The value of the first `charset=` among the first `window` bytes, inside a
// tag (a <meta charset>, an http-equiv content or an XML declaration's
// encoding="..."), lower-cased; empty when there is none.
std::string declared_charset(std::string_view head, std::string_view attribute,
                             std::size_t window = 4096);

}  // namespace offerscan
