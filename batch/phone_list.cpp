#include "batch/phone_list.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

#include "platform/lists/large_pages.h"

#include "platform/lists/number_text.h"

#include "platform/lang/message.h"

namespace offerscan {

void PhoneNumbers::reserve(std::size_t numbers) {
  numbers_.reserve(numbers);
  hint_large_pages(numbers_.data(), numbers_.capacity() * sizeof(std::uint32_t));
}

void PhoneNumbers::push_back_cell(std::size_t cell, bool mobile) {
  if (cell >= kMobile) throw std::length_error("phone number beyond the list's bounds");
  numbers_.push_back(static_cast<std::uint32_t>(cell) | (mobile ? kMobile : 0));
}

void PhoneNumbers::push_back_cell(std::size_t cell, bool mobile, std::string_view cleaned) {
  cells_.set_text(cell, cleaned);
  push_back_cell(cell, mobile);
}

namespace {

// Headers that say the column holds phone numbers, whatever its cells look
// like: the column is read as it stands.
bool names_phone_numbers(std::string_view header) {
  const auto holds = [&](std::string_view word) { return header.find(word) != header.npos; };
  return holds("号码") || holds("手机") || holds("电话");
}

// `kind` is shape_of(digits).
void add_to_shape(ColumnShape& shape, std::string_view digits, NumberShape kind) {
  if (kind == NumberShape::kMobile) {
    ++shape.mobile;  // neither fixed-line nor service shaped
  } else if (kind == NumberShape::kFixedLine || is_service_shaped(digits)) {
    shape.phone_shaped = true;
  }
  if (shape.number_cells == 0) {
    shape.code_length = digits.size();
    shape.example = digits;
  } else if (digits.size() != shape.code_length) {
    shape.code_length = 0;
  }
  // Once the cells are no sequence, their values tell nothing more.
  if (shape.sequence) {
    std::uint64_t value = kSequenceEnd;  // and so for digits beyond 64 bits
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (shape.number_cells == 0) shape.first = value;
    shape.sequence = (shape.number_cells == 0 || value == shape.last + 1) && value < kSequenceEnd;
    shape.last = value;
  }
  ++shape.number_cells;
}

// A page's list is the table whose first column holds the most mobile
// numbers: a summary or a layout table before it must not hide it. The
// others' mobile numbers are counted, so that a list a paged export split
// over several tables is said to be split rather than read in part silently.
void choose_table(ListCells& cells, PhoneList& list) {
  std::vector<std::size_t> counts;
  std::size_t best = 0;
  for (std::size_t i = 0; i < cells.tables.size(); ++i) {
    const ListCells::Table& table = cells.tables[i];
    const CellColumn& column = table.given ? cells.cells : table.cells;
    counts.push_back(std::count_if(column.begin(), column.end(), [](const CellView cell) {
      return cell.issue == ListCell::Issue::kNone && clean_phone_cell(cell).mobile;
    }));
    const bool better = counts[i] > counts[best] ||
                        (counts[i] == counts[best] && table.given && !cells.tables[best].given);
    if (i == 0 || better) best = i;
  }
  // The tables are dropped below: the given one's cells need no keeping.
  ListCells::Table& chosen = cells.tables[best];
  if (!chosen.given) {
    cells.cells = std::move(chosen.cells);
    cells.spanned_rows = std::move(chosen.spanned_rows);
  }
  list.table_read = chosen.number;
  list.tables = cells.tables.size();
  for (std::size_t i = 0; i < cells.tables.size(); ++i) {
    if (i != best && counts[i] > 0)
      list.other_tables.push_back({cells.tables[i].number, counts[i]});
  }
  cells.tables.clear();
}

}  // namespace

PhoneList phone_list_of(ListCells cells, ListRules rules) {
  PhoneList list;
  // The first rules read the table the reader gives.
  if (!cells.tables.empty() && rules == ListRules::kCurrent) choose_table(cells, list);
  list.kind = std::move(cells.kind);
  list.sheet_name = std::move(cells.sheet_name);
  list.hidden_sheets = std::move(cells.hidden_sheets);
  list.elsewhere = std::move(cells.elsewhere);
  list.unclosed_quotes = std::move(cells.unclosed_quotes);
  // Leading rows are skipped while they hold no run of five digits: a title,
  // a header (手机号码(11位) too), "sep=". A damaged number has such a run and
  // is taken by the cleaning rules instead, and so is a number typed in
  // short groups ("138 0013 8000"), which has no such run but is one. A
  // whole number is never a header: a column of sequence numbers 1, 2, 3 ...
  // is a column of cells that are not phone numbers, however long it runs.
  std::size_t first = 0;
  while (first < cells.cells.size() && cells.cells[first].issue == ListCell::Issue::kNone &&
         !holds_digit_run(cells.cells[first].text, 5)) {
    // Only what reads as words (a title, a header) or a date or TRUE above
    // the list is a leading row; a number whose digits are lost, a fraction
    // or a sequence number is a cell of the list that is not a phone number.
    // (The first rules skipped every such cell that was no number.)
    const NotANumber why = clean_phone_cell(cells.cells[first], rules).why;
    if (rules == ListRules::kFirst
            ? why == NotANumber::kNone
            : why != NotANumber::kText && why != NotANumber::kDate && why != NotANumber::kBoolean) {
      break;
    }
    list.skipped.push_back({cells.cells[first].row, std::string(cells.cells[first].text)});
    ++first;
  }
  const std::size_t last_skipped_row = first < cells.cells.size() ? cells.cells[first].row - 1
                                       : list.skipped.empty()     ? 0
                                                                  : list.skipped.back().row;
  list.blank_rows_skipped = last_skipped_row - list.skipped.size();
  // Cells that give no number count only between numbers: blank rows after
  // the last number are the sheet's margin, not a gap, even when a total
  // line (合计) follows them; a cell with an issue is reported wherever it is.
  list.numbers.reserve(cells.cells.size() - first);
  // The numbers are cells of the column: they keep it rather than a copy.
  list.numbers.adopt_cells(std::move(cells.cells));
  const CellColumn& column = list.numbers.cells();
  std::vector<NoNumberCell> pending;
  std::size_t previous_row = 0;
  for (std::size_t i = first; i < column.size(); ++i) {
    const CellView cell = column[i];
    if (previous_row != 0 && !list.numbers.empty()) {
      for (std::size_t row = previous_row + 1; row < cell.row; ++row) {
        if (!std::binary_search(cells.spanned_rows.begin(), cells.spanned_rows.end(), row)) {
          pending.push_back({row, {}});
        }
      }
    }
    previous_row = cell.row;
    if (cell.issue != ListCell::Issue::kNone) {
      pending.push_back({cell.row, cell.issue});
      continue;
    }
    if (is_plain_mobile_cell(cell)) {
      // What clean_phone_cell would give, at less cost: the cell as it stands.
      list.without_number.insert(list.without_number.end(), pending.begin(), pending.end());
      pending.clear();
      add_to_shape(list.column_a, cell.text, NumberShape::kMobile);
      list.numbers.push_back_cell(i, true);
      continue;
    }
    CleanedCell cleaned = clean_phone_cell(cell, rules);
    if (cleaned.why != NotANumber::kNone) {
      if (cleaned.why == NotANumber::kSequenceNumber) {
        add_to_shape(list.column_a, cleaned.number, shape_of(cleaned.number));
      }
      list.not_numbers.push_back(
          {cell.row, std::string(cell.text), cleaned.why, list.numbers.size()});
      continue;
    }
    list.without_number.insert(list.without_number.end(), pending.begin(), pending.end());
    pending.clear();
    add_to_shape(list.column_a, cleaned.number, shape_of(cleaned.number));
    if (cleaned.changed) {
      list.cleaned.push_back({list.numbers.size(), std::string(cell.text)});
      list.numbers.push_back_cell(i, cleaned.mobile, cleaned.number);
    } else {
      list.numbers.push_back_cell(i, cleaned.mobile);
    }
  }
  // A cell with an issue after the last number still needs the user's eye;
  // only the empty rows there are margin.
  for (const NoNumberCell& cell : pending) {
    if (cell.issue != ListCell::Issue::kNone) list.without_number.push_back(cell);
  }
  list.wrong_column = wrong_column_of(list);
  return list;
}

std::optional<WrongColumn> wrong_column_of(const PhoneList& list) {
  const ColumnShape& shape = list.column_a;
  if (shape.mobile > 0 || shape.number_cells == 0) return std::nullopt;
  const auto names = [](const SkippedCell& cell) { return names_phone_numbers(cell.cell); };
  if (std::ranges::any_of(list.skipped, names)) return std::nullopt;
  // A sequence is told by its run, whatever its cells look like one by
  // one: 10000 to 12000 look like service numbers.
  const bool sequence = shape.sequence && shape.number_cells >= 3;
  // Codes of fewer than 5 digits are never sent anyway (sequence numbers to
  // the cleaning): a list of them is refused as one without a number.
  const bool codes = !shape.phone_shaped && shape.code_length >= 5 && shape.code_length != 11;
  if (!sequence && !codes) return std::nullopt;
  const auto most = std::ranges::max_element(list.elsewhere, {}, &ListCells::Elsewhere::count);
  if (most == list.elsewhere.end() || most->count * 2 < shape.number_cells) return std::nullopt;
  WrongColumn wrong;
  wrong.sequence = sequence;
  if (!list.skipped.empty()) wrong.header = list.skipped.back().cell;
  wrong.numbers = *most;
  return wrong;
}

PhoneList load_phone_list(const std::string& path, ListRules rules) {
  PhoneList list = phone_list_of(read_list_cells(path), rules);
  if (list.column_a.mobile > 0 || rules != ListRules::kCurrent) return list;
  const ListCells again =
      read_list_cells(path, [](const ListCell& cell) { return clean_phone_cell(cell).mobile; });
  list.elsewhere = again.elsewhere;
  list.wrong_column = wrong_column_of(list);
  return list;
}

std::string cell_name(const PhoneList& list, std::size_t row) {
  if (list.kind == "csv") return tr("record {0}", row);
  // A web page's table has rows but no column letters a user would see.
  if (list.kind == "html") return tr("table row {0}", row);
  return "A" + std::to_string(row);
}

}  // namespace offerscan
