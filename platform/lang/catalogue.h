// The compiled-in message catalogues: the (key, translation) pairs of a
// po/*.po file, turned into a table by po/make_catalogue.py at build time and
// sorted by the bytes of the key, so a text is found by binary search with
// nothing built at run time. The key is the English text, after its context
// and \x04 for an entry kept under a message context (msgctxt). The gettext runtime is not used: it
// cannot serve every build, and the catalogue in the program cannot go
// missing beside it.
#pragma once

#include <span>
#include <string_view>

namespace offerscan {

struct CatalogueEntry {
  std::string_view english;  // the key, as above
  std::string_view translated;
};

// From po/zh_CN.po; only entries with a translation that is not fuzzy.
std::span<const CatalogueEntry> chinese_catalogue();

}  // namespace offerscan
