#include "platform/lists/spreadsheet_xml_list.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/cell_collector.h"
#include "platform/lists/markup_text.h"
#include "platform/lists/number_text.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/xml_stream.h"

namespace offerscan {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxRows = 1'048'576;
constexpr std::size_t kMaxColumns = 16'384;

// A whole number in [1, most], or nullopt.
std::optional<std::size_t> index_of(const char* value, std::size_t most) {
  if (value == nullptr) return std::nullopt;
  std::size_t n = 0;
  const char* c = value;
  for (; *c >= '0' && *c <= '9'; ++c) {
    n = n * 10 + static_cast<std::size_t>(*c - '0');
    if (n > most) return std::nullopt;
  }
  if (c == value || *c != '\0' || n == 0) return std::nullopt;
  return n;
}

struct Sheet {
  std::string name;
  bool hidden = false;
  CellCollector column_a;
  std::size_t counted = 0;                     // cells that pass the run's test
  std::vector<std::size_t> counted_by_column;  // of the sheet read
};

class SpreadsheetWalk : public XmlStreamHandler {
 public:
  explicit SpreadsheetWalk(const CellTest& test) : test_(test) {}
  void attach(XmlStream& stream) { stream_ = &stream; }

  void start(std::string_view name, const char** atts) override {
    if (++depth_ > kMaxDepth) {
      return stream_->fail(
          tr_refusal("the workbook's elements nest more than {0} deep", kMaxDepth));
    }
    if (name == "Worksheet" && !sheet_) {
      sheet_.emplace();
      if (const char* sheet_name = find_attribute(atts, "Name")) sheet_->name = sheet_name;
      row_ = 0;
      return;
    }
    if (!sheet_) return;
    if (name == "Row") return begin_row(atts);
    if (name == "Cell" && in_row_) return begin_cell(atts);
    if (name == "Data" && in_cell_ && depth_ == cell_depth_ + 1) {
      in_data_ = true;
      data_depth_ = depth_;
      const char* type = find_attribute(atts, "Type");
      data_type_ = type ? type : "String";
      has_data_ = true;
      return;
    }
    if (name == "Visible") {
      in_visible_ = true;
      visible_text_.clear();
    }
  }

  void end(std::string_view name) override {
    const std::size_t depth = depth_--;
    if (!sheet_) return;
    if (in_data_ && depth == data_depth_) {
      in_data_ = false;
    } else if (name == "Cell" && in_cell_ && depth == cell_depth_) {
      end_cell();
    } else if (name == "Row") {
      in_row_ = false;
    } else if (name == "Visible" && in_visible_) {
      in_visible_ = false;
      const std::string state = ascii_lower(visible_text_);
      if (state.find("hidden") != std::string::npos) sheet_->hidden = true;
    } else if (name == "Worksheet") {
      end_sheet();
    }
  }

  void text(std::string_view chunk) override {
    if (in_data_ && !too_long_) {
      if (!append_within_cell_limit(text_, chunk)) {
        too_long_ = true;
        text_.clear();
      }
    } else if (in_visible_ && visible_text_.size() < 64) {
      visible_text_.append(chunk.substr(0, 64));
    }
  }

  ListCells finish(const std::string& path) {
    if (!error_.empty()) refuse_list(path, error_);
    if (!chosen_) {
      if (sheets_ == 0) refuse_list(path, tr_refusal("no worksheet"));
      refuse_list(path, tr_refusal("no visible worksheet"));
    }
    ListCells list;
    list.kind = "xml";
    list.sheet_name = chosen_->name;
    list.cells = chosen_->column_a.take();
    list.hidden_sheets = std::move(hidden_sheets_);
    if (test_) {
      for (std::size_t c = 1; c < chosen_->counted_by_column.size(); ++c) {
        if (chosen_->counted_by_column[c] > 0) {
          list.elsewhere.push_back(
              {column_letters(static_cast<std::uint32_t>(c + 1)), chosen_->counted_by_column[c]});
        }
      }
      for (auto& other : other_sheets_) list.elsewhere.push_back(std::move(other));
    }
    return list;
  }

 private:
  void begin_row(const char** atts) {
    const char* index = find_attribute(atts, "Index");
    std::size_t row = row_ + 1;
    if (index != nullptr) {
      const auto given = index_of(index, kMaxRows);
      if (!given || *given <= row_) {
        return stream_->fail(
            tr_refusal("damaged workbook (row index {0} after row {1})", index, row_));
      }
      row = *given;
    }
    if (row > kMaxRows) return stream_->fail(tr_refusal("more than {0} rows", kMaxRows));
    row_ = row;
    in_row_ = true;
    const char* hidden = find_attribute(atts, "Hidden");
    row_hidden_ =
        hidden != nullptr && (std::string_view(hidden) == "1" || ascii_lower(hidden) == "true");
    column_ = 0;
  }

  void begin_cell(const char** atts) {
    std::size_t column = column_ + 1;
    if (const char* index = find_attribute(atts, "Index")) {
      const auto given = index_of(index, kMaxColumns);
      if (!given || *given < column) {
        return stream_->fail(
            tr_refusal("damaged workbook (cell index {0} in row {1})", index, row_));
      }
      column = *given;
    }
    std::size_t across = 0;
    if (const char* merge = find_attribute(atts, "MergeAcross")) {
      across = index_of(merge, kMaxColumns).value_or(0);
    }
    cell_column_ = column;
    column_ = std::min(column + across, kMaxColumns);
    in_cell_ = true;
    cell_depth_ = depth_;
    has_formula_ = find_attribute(atts, "Formula") != nullptr;
    has_data_ = false;
    text_.clear();
    too_long_ = false;
  }

  void end_cell() {
    in_cell_ = false;
    in_data_ = false;
    ListCell cell;
    cell.row = row_;
    cell.hidden = row_hidden_;
    if (!has_data_) {
      if (!has_formula_) return;
      cell.issue = ListCell::Issue::kFormulaWithoutValue;
    } else if (too_long_) {
      cell.issue = ListCell::Issue::kTooLong;
    } else if (data_type_ == "Number") {
      cell.type = ListCell::Type::kNumber;
      if (auto text = number_literal_text(text_)) {
        cell.text = std::move(*text);
      } else {
        cell.type = ListCell::Type::kText;
        cell.text = std::move(text_);
      }
    } else if (data_type_ == "DateTime") {
      cell.type = ListCell::Type::kDate;
      cell.text = std::move(text_);
    } else if (data_type_ == "Boolean") {
      cell.type = ListCell::Type::kBoolean;
      cell.text = text_ == "1" || ascii_lower(text_) == "true" ? "TRUE" : "FALSE";
    } else if (data_type_ == "Error") {
      cell.issue = ListCell::Issue::kErrorValue;
    } else {
      cell.text = std::move(text_);
    }
    text_.clear();
    if (cell.text.empty() && cell.issue == ListCell::Issue::kNone) return;
    const bool in_chosen = !chosen_ && !sheet_->hidden;
    if (test_ && (cell_column_ != 1 || !in_chosen) && !sheet_->hidden &&
        cell.issue == ListCell::Issue::kNone && test_(cell)) {
      ++sheet_->counted;
      if (sheet_->counted_by_column.size() < cell_column_) {
        sheet_->counted_by_column.resize(std::min(cell_column_, std::size_t{702}));
      }
      if (cell_column_ <= sheet_->counted_by_column.size()) {
        ++sheet_->counted_by_column[cell_column_ - 1];
      }
    }
    if (cell_column_ != 1 || !in_chosen) return;  // another sheet: only counted
    if (!sheet_->column_a.add(std::move(cell))) return stream_->fail(too_many_cells_reason());
  }

  void end_sheet() {
    ++sheets_;
    Sheet sheet = std::move(*sheet_);
    sheet_.reset();
    if (sheet.hidden) {
      hidden_sheets_.push_back(sheet.name);
    } else if (!chosen_) {
      chosen_ = std::move(sheet);
      // The rest of the file matters only to the run's second look.
      if (!test_) stream_->stop();
      return;
    }
    // A few places are enough to point the user to the numbers.
    if (sheet.counted > 0 && other_sheets_.size() < 10) {
      other_sheets_.push_back({sheet.name, sheet.counted, true});
    }
  }

  const CellTest& test_;
  XmlStream* stream_ = nullptr;
  std::string error_;
  std::size_t depth_ = 0;
  std::optional<Sheet> sheet_;
  std::optional<Sheet> chosen_;
  std::size_t sheets_ = 0;
  std::vector<std::string> hidden_sheets_;
  std::vector<ListCells::Elsewhere> other_sheets_;
  std::size_t row_ = 0;
  bool in_row_ = false;
  bool row_hidden_ = false;
  std::size_t column_ = 0;
  bool in_cell_ = false;
  std::size_t cell_depth_ = 0;
  std::size_t cell_column_ = 0;
  bool has_formula_ = false;
  bool has_data_ = false;
  bool in_data_ = false;
  std::size_t data_depth_ = 0;
  std::string data_type_;
  std::string text_;
  bool too_long_ = false;
  bool in_visible_ = false;
  std::string visible_text_;
};

// The text as UTF-8 under a declaration that says so: XmlStream reads
// UTF-8 only, and a GB-encoded workbook is decoded here.
std::string utf8_document(std::string bytes) {
  const std::string declared = declared_charset(bytes, "encoding", 256);
  const bool utf8 = declared.empty() || declared == "utf-8" || declared == "utf8";
  if (utf8 && bytes.compare(0, 3, "\xEF\xBB\xBF") != 0 && is_valid_utf8(bytes)) return bytes;
  std::string text = markup_to_utf8(std::move(bytes), declared);
  if (text.compare(0, 5, "<?xml") == 0) {
    const std::size_t end = text.find("?>");
    if (end != std::string::npos) text.replace(0, end + 2, "<?xml version=\"1.0\"?>");
  }
  return text;
}

}  // namespace

ListCells spreadsheet_xml_cells_of(std::string bytes, const std::string& path,
                                   const CellTest& elsewhere) {
  std::string text;
  try {
    text = utf8_document(std::move(bytes));
  } catch (const SpreadsheetError& error) {
    refuse_list(path, error.what());
  }
  SpreadsheetWalk walk(elsewhere);
  XmlStream stream(tr("the workbook"), walk);
  walk.attach(stream);
  try {
    for (std::size_t at = 0; at < text.size(); at += kChunkBytes) {
      stream.feed(std::string_view(text).substr(at, kChunkBytes));
    }
    stream.finish();
  } catch (const SpreadsheetError& error) {
    refuse_list(path, error.what());
  }
  return walk.finish(path);
}

ListCells read_spreadsheet_xml_cells(const std::string& path, const CellTest& elsewhere) {
  return spreadsheet_xml_cells_of(read_markup_file(path), path, elsewhere);
}

}  // namespace offerscan
