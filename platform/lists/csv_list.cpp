#include "platform/lists/csv_list.h"

#include <algorithm>
#include <system_error>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/large_pages.h"
#include "platform/lists/text_encoding.h"
#include "platform/os/file_system.h"
#include "platform/text/charset.h"

namespace offerscan {
namespace {

constexpr std::size_t kChunkBytes = 64 << 10;

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
  throw SpreadsheetError(path + ": " + reason);
}

// The record and field structure, fed byte by byte; keeps the first field of
// each record, bounded.
class CsvScanner {
 public:
  explicit CsvScanner(std::vector<ListCell>& cells) : cells_(cells) {}

  // False when the list passed kMaxListCells.
  bool feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (state_ == State::kQuoted) {
        // Inside quotes only a quote matters: take the run up to it at once.
        const std::size_t quote = bytes.find('"', i);
        const std::size_t end = quote == std::string_view::npos ? bytes.size() : quote;
        keep(bytes.substr(i, end - i));
        if (quote == std::string_view::npos) return true;
        state_ = State::kQuoteInQuoted;
        i = quote + 1;
        continue;
      }
      if (state_ == State::kUnquoted && field_ > 0) {
        // A later field of the record is not kept: skip to its end.
        while (i < bytes.size() && bytes[i] != separator_ && bytes[i] != '\n' && bytes[i] != '\r') {
          ++i;
        }
        if (i == bytes.size()) return true;
      }
      if (!step(bytes[i])) return false;
      ++i;
    }
    return true;
  }

  bool finish() {
    if (state_ == State::kAfterCr ||
        (state_ == State::kFieldStart && field_ == 0 && !record_open_)) {
      return true;
    }
    return end_record();
  }

 private:
  enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted, kAfterCr };

  bool is_separator(char c) {
    if (separator_ != 0) return c == separator_;
    if (c == ',' || c == ';' || c == '\t') {
      separator_ = c;
      return true;
    }
    return false;
  }

  void keep(std::string_view run) {
    if (field_ != 0 || too_long_) return;
    if (run.size() > kMaxCellTextBytes - text_.size()) {
      too_long_ = true;
      return;
    }
    text_.append(run);
  }
  void keep(char c) { keep(std::string_view(&c, 1)); }

  // A character outside quotes: a line end closes the record, a separator the
  // field; anything else belongs to the field.
  bool unquoted(char c) {
    if (c == '\n' || c == '\r') {
      state_ = c == '\r' ? State::kAfterCr : State::kFieldStart;
      return end_record();
    }
    if (is_separator(c)) {
      ++field_;
      state_ = State::kFieldStart;
      return true;
    }
    keep(c);
    return true;
  }

  bool end_record() {
    ++record_;
    bool ok = true;
    if (too_long_ || !text_.empty()) {
      if (cells_.size() == kMaxListCells) {
        ok = false;
      } else if (too_long_) {
        cells_.push_back({record_, {}, ListCell::Issue::kTooLong});
      } else {
        cells_.push_back({record_, text_, ListCell::Issue::kNone});
      }
    }
    text_.clear();
    too_long_ = false;
    field_ = 0;
    record_open_ = false;
    // Records after the first one keep its separator; a first record of one
    // field leaves the comma.
    if (separator_ == 0) separator_ = ',';
    return ok;
  }

  bool step(char c) {
    switch (state_) {
      case State::kAfterCr:
        state_ = State::kFieldStart;
        if (c == '\n') return true;
        [[fallthrough]];
      case State::kFieldStart:
        record_open_ = true;
        if (c == '"') {
          state_ = State::kQuoted;
          return true;
        }
        state_ = State::kUnquoted;
        [[fallthrough]];
      case State::kUnquoted:
        return unquoted(c);
      case State::kQuoted:
        if (c == '"') {
          state_ = State::kQuoteInQuoted;
        } else {
          keep(c);
        }
        return true;
      case State::kQuoteInQuoted:
        if (c == '"') {
          keep(c);
          state_ = State::kQuoted;
          return true;
        }
        // Text after the closing quote belongs to the field, as spreadsheet
        // programs read it.
        state_ = State::kUnquoted;
        return unquoted(c);
    }
    return true;
  }

  std::vector<ListCell>& cells_;
  State state_ = State::kFieldStart;
  char separator_ = 0;
  std::size_t record_ = 0;  // records ended so far
  std::size_t field_ = 0;   // field of the current record
  bool record_open_ = false;
  bool too_long_ = false;
  std::string text_;
};

bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// The texts of the cells from GB18030 to UTF-8. ASCII reads the same in both;
// the other texts go through the charset layer in one call, joined by NULs
// (a NUL is never part of a GB18030 character), since a call per cell would
// open a converter per cell. Texts that hold a NUL themselves are decoded one
// by one.
void decode_gb18030(const std::string& path, std::vector<ListCell>& cells) {
  std::vector<ListCell*> pending;
  std::string joined;
  for (ListCell& cell : cells) {
    if (cell.text.empty() || is_ascii(cell.text)) continue;
    if (cell.text.find('\0') != std::string::npos) {
      auto text = decode_to_utf8(cell.text, "gb18030");
      if (!text) refuse(path, tr("row {0} is not GB18030 text", cell.row));
      cell.text = std::move(*text);
      continue;
    }
    pending.push_back(&cell);
    joined += cell.text;
    joined += '\0';
  }
  if (pending.empty()) return;
  const auto decoded = decode_to_utf8(joined, "gb18030");
  if (!decoded) {
    // Name the first text that fails.
    for (ListCell* cell : pending) {
      if (!decode_to_utf8(cell->text, "gb18030")) {
        refuse(path, tr("row {0} is not GB18030 text", cell->row));
      }
    }
    refuse(path, tr("row {0} is not GB18030 text", pending.front()->row));
  }
  std::size_t from = 0;
  for (ListCell* cell : pending) {
    const std::size_t end = decoded->find('\0', from);
    cell->text = decoded->substr(from, end - from);
    from = end + 1;
  }
}

}  // namespace

ListCells read_csv_cells(const std::string& path) {
  ListCells list{"csv", {}, {}, {}, {}};
  try {
    InputFile file(path);
    if (file.size() > kMaxTextListBytes) {
      refuse(path, tr("text list larger than {0} MiB", kMaxTextListBytes >> 20));
    }
    // A cell takes at least two bytes of the file. Reserving for the most
    // the file can hold spares the copies of a growing list; pages never
    // filled are never touched.
    list.cells.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(kMaxListCells, file.size() / 2 + 1)));
    hint_large_pages(list.cells.data(), list.cells.capacity() * sizeof(ListCell));
    CsvScanner scanner(list.cells);
    EncodingCheck encoding;
    std::string buffer(kChunkBytes, '\0');
    bool bom = false;
    bool first = true;
    std::uint64_t total = 0;
    for (;;) {
      const std::size_t got = file.read(buffer.data(), buffer.size());
      if (got == 0) break;
      total += got;
      // The file may grow while it is read; the limit holds for what is read.
      if (total > kMaxTextListBytes) {
        refuse(path, tr("text list larger than {0} MiB", kMaxTextListBytes >> 20));
      }
      std::string_view chunk(buffer.data(), got);
      if (first) {
        first = false;
        // A BOM cut between two reads would need three bytes in the first
        // read; files read here give at least that.
        if (chunk.substr(0, 3) == "\xEF\xBB\xBF") {
          bom = true;
          chunk.remove_prefix(3);
        }
      }
      encoding.feed(chunk);
      if (bom && !encoding.may_be_utf8()) {
        refuse(path,
               tr("begins with a UTF-8 mark but byte {0} is not UTF-8", encoding.utf8_fault() + 4));
      }
      if (!encoding.may_be_utf8() && !encoding.may_be_gb18030()) {
        refuse(path, tr("is neither UTF-8 nor GB18030 text (byte {0})", encoding.size()));
      }
      if (!scanner.feed(chunk)) {
        refuse(path, tr("more than {0} rows in the first column", kMaxListCells));
      }
    }
    if (!scanner.finish()) {
      refuse(path, tr("more than {0} rows in the first column", kMaxListCells));
    }
    if (encoding.is_utf8()) return list;
    if (bom) refuse(path, tr("begins with a UTF-8 mark but ends inside a character"));
    if (!encoding.is_gb18030()) {
      refuse(path, tr("is neither UTF-8 nor GB18030 text (byte {0})", encoding.size()));
    }
    decode_gb18030(path, list.cells);
    return list;
  } catch (const std::system_error& error) {
    refuse(path, error.code() == std::errc::no_such_file_or_directory ? tr("no such file")
                 : error.code() == std::errc::is_a_directory          ? tr("is a folder")
                                                                      : error.code().message());
  }
}

}  // namespace offerscan
