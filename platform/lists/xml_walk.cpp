#include "platform/lists/xml_walk.h"

#include "platform/lang/message.h"

namespace offerscan {
namespace {

constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::size_t kMaxPlaces = 10;

}  // namespace

void XmlWalk::feed(std::string_view chunk, const std::string& path) {
  refusing_as_list(path, [&] { stream_.feed(chunk); });
}

void XmlWalk::finish(const std::string& path) {
  refusing_as_list(path, [&] { stream_.finish(); });
}

void XmlWalk::walk_entry(const XlsxPackage& package, std::uint64_t max_bytes) {
  // The package's own refusals (a damaged or oversized entry) name the file.
  package.stream_entry(
      stream_.part(), [&](std::string_view chunk) { feed(chunk, package.path()); }, max_bytes);
  finish(package.path());
}

void XmlWalk::walk_text(std::string_view xml, const std::string& path) {
  for (std::size_t at = 0; at < xml.size(); at += kChunkBytes)
    feed(xml.substr(at, kChunkBytes), path);
  finish(path);
}

SheetWalk::SheetWalk(std::string part, std::string kind, const CellTest& test)
    : XmlWalk(std::move(part)), test_(test), kind_(std::move(kind)) {}

ListCells SheetWalk::list(const std::string& path) {
  if (!chosen_) {
    refuse_list(path,
                sheets_ == 0 ? tr_refusal("no worksheet") : tr_refusal("no visible worksheet"));
  }
  ListCells list;
  list.kind = kind_;
  list.sheet_name = *chosen_;
  list.cells = std::move(cells_);
  list.hidden_sheets = std::move(hidden_sheets_);
  if (test_) {
    list.elsewhere = column_places(counted_by_column_);
    for (auto& other : other_sheets_) list.elsewhere.push_back(std::move(other));
  }
  return list;
}

bool SheetWalk::nest() {
  if (++depth_ <= kMaxDepth) return true;
  stream_.fail(tr_refusal("the workbook's elements nest more than {0} deep", kMaxDepth));
  return false;
}

void SheetWalk::count_other_sheet(const std::string& name, std::size_t counted) {
  if (counted > 0 && other_sheets_.size() < kMaxPlaces)
    other_sheets_.push_back({name, counted, true});
}

}  // namespace offerscan
