#include "platform/lists/list_readers.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <system_error>

#include "platform/lang/message.h"
#include "platform/lists/number_text.h"
#include "platform/lists/text_encoding.h"
#include "platform/os/file_system.h"
#include "platform/text/charset.h"
#include "platform/xlsx/cell_ref.h"

namespace offerscan {
namespace {

constexpr std::size_t kChunkBytes = 64 << 10;
// A text list is read in pieces of this size.
constexpr std::size_t kReadBytes = 1 << 20;

// The separator: the one of comma, semicolon and tab that splits the first
// records (up to kSampleRecords, from `head`) into a consistent number of
// fields, more than one, in the most records. Records of one field (a title,
// a blank line) do not decide. A tie goes to the one that comes first in the
// first record that holds any of those tied; none splits a record: comma.
// Excel's "sep=X" first line names it.
constexpr std::size_t kSampleRecords = 20;

char separator_of(std::string_view head, bool whole) {
  if (head.size() >= 5 && head.substr(0, 4) == "sep=" && head[4] != '\n' && head[4] != '\r' &&
      head[4] != '"' && (head.size() == 5 || head[5] == '\n' || head[5] == '\r')) {
    return head[4];
  }
  constexpr char kCandidates[] = {',', ';', '\t'};
  struct Tally {
    std::size_t fields = 0;  // of the records it splits
    std::size_t split = 0;   // records split
    bool consistent = true;
  };
  Tally tallies[3];
  std::string_view first;  // the first record that some candidate splits, for the tie
  for (std::size_t k = 0; k < 3; ++k) {
    const char separator = kCandidates[k];
    std::size_t taken = 0;
    std::size_t start = 0;
    std::size_t fields = 1;
    bool quoted = false;
    bool at_field_start = true;
    for (std::size_t i = 0; i <= head.size() && taken < kSampleRecords; ++i) {
      const bool end = i == head.size();
      if (end && !whole) break;  // a record cut by the head's end is not counted
      const char c = end ? '\n' : head[i];
      if (quoted) {
        if (c == '"') quoted = false;  // "" re-opens at once: same count
        continue;
      }
      if (c == '"' && at_field_start) {
        quoted = true;
        continue;
      }
      at_field_start = false;
      if (c == separator) {
        ++fields;
        at_field_start = true;
      } else if (c == '\n' || c == '\r') {
        if (i > start) {
          ++taken;
          Tally& tally = tallies[k];
          if (fields > 1) {
            if (tally.split > 0 && tally.fields != fields) tally.consistent = false;
            tally.fields = fields;
            ++tally.split;
            if (first.empty() || head.data() + start < first.data()) {
              first = head.substr(start, i - start);
            }
          }
        }
        start = i + 1;
        fields = 1;
        at_field_start = true;
      }
    }
  }
  // The most records split, by the consistent candidates when there are any.
  const bool any_consistent =
      std::ranges::any_of(tallies, [](const Tally& t) { return t.split > 0 && t.consistent; });
  std::size_t best = 0;
  for (const Tally& tally : tallies) {
    if (tally.consistent || !any_consistent) best = std::max(best, tally.split);
  }
  const auto tied = [&](char c) {
    const std::size_t k = std::string_view(kCandidates, 3).find(c);
    return best > 0 && k != std::string_view::npos && tallies[k].split == best &&
           (tallies[k].consistent || !any_consistent);
  };
  for (char c : first) {
    if (tied(c)) return c;
  }
  for (char c : kCandidates) {
    if (tied(c)) return c;
  }
  return ',';
}

// The place of the first of a, b and c in bytes from `from` on, or its size:
// eight bytes at a time, a field of a long list being a dozen bytes.
std::size_t find_first_of3(std::string_view bytes, std::size_t from, char a, char b, char c) {
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const auto spread = [](char x) { return kOnes * static_cast<unsigned char>(x); };
    const std::uint64_t pa = spread(a);
    const std::uint64_t pb = spread(b);
    const std::uint64_t pc = spread(c);
    // The high bit of each zero byte; a byte above the first zero may be
    // marked too, never one below it.
    const auto zeros = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    for (; i + 8 <= bytes.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, 8);
      const std::uint64_t hits = zeros(word ^ pa) | zeros(word ^ pb) | zeros(word ^ pc);
      if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
    }
  }
  while (i < bytes.size() && bytes[i] != a && bytes[i] != b && bytes[i] != c) ++i;
  return i;
}

// A quote that opened a field and was still open at the end of the file.
struct OpenQuote {
  std::size_t record = 0;        // the record it opens in
  std::uint64_t resume = 0;      // the offset of the line after it
  bool resume_after_cr = false;  // that line follows a CR (a LF there ends nothing)
  std::string first_field;       // the record's first field, up to the line's end
  bool first_field_too_long = false;
  std::size_t lines = 0;  // lines after its own that it took
};

// The record and field structure, fed byte by byte; keeps the first field of
// each record, bounded. Given a test to count by (the run's second look), it
// keeps no cell but counts, by column, the fields after the first that pass
// it; a field's text is kept up to kMaxCellTextBytes, and a longer one is no
// number and is not asked about.
class CsvScanner {
 public:
  // `record` records came before the first byte fed; `after_cr` when that
  // byte follows a CR.
  CsvScanner(CellColumn& cells, char separator, std::size_t record, bool after_cr,
             const CellTest* count = nullptr)
      : cells_(cells), separator_(separator), record_(record), count_(count) {
    if (after_cr) state_ = State::kAfterCr;
  }

  // False when the list passed kMaxListCells.
  bool feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (state_ == State::kQuoted) {
        // Inside quotes only a quote matters: take the run up to it at once.
        const std::size_t quote = bytes.find('"', i);
        const std::size_t end = quote == std::string_view::npos ? bytes.size() : quote;
        const std::string_view run = bytes.substr(i, end - i);
        if (!run.empty()) note_lines(run, offset_ + i);
        keep(run);
        if (quote == std::string_view::npos) break;
        state_ = State::kQuoteInQuoted;
        i = quote + 1;
        continue;
      }
      if (state_ == State::kFieldStart && !ends_field(bytes[i]) && bytes[i] != '"') {
        // A field that is not quoted: its text runs to its end.
        record_open_ = true;
        state_ = State::kUnquoted;
      }
      if (state_ == State::kUnquoted) {
        // Up to the end of the field nothing but the field's text: the first
        // field's is kept in one piece, a later field's is skipped.
        const std::size_t start = i;
        i = find_first_of3(bytes, i, separator_, '\n', '\r');
        if ((field_ == 0 || count_) && i > start) keep(bytes.substr(start, i - start));
        if (i == bytes.size()) break;
      }
      if (!step(bytes[i])) return false;
      ++i;
    }
    offset_ += bytes.size();
    return true;
  }

  // False when the list passed kMaxListCells. A quote still open at the end
  // after a line break is left in open_quote() instead of ending a record:
  // the lines after it are to be read again (when counting, it ends its field).
  bool finish() {
    if (state_ == State::kQuoted && quote_.lines > 0 && !count_) {
      quote_.lines -= last_was_break_ ? 1 : 0;
      open_quote_ = std::move(quote_);
      return true;
    }
    if (state_ == State::kAfterCr ||
        (state_ == State::kFieldStart && field_ == 0 && !record_open_)) {
      return true;
    }
    return end_record();
  }

  const std::optional<OpenQuote>& open_quote() const { return open_quote_; }
  // Counting: the fields that passed the test, by column (counts[0] is column A's).
  const std::vector<std::size_t>& counts() const { return counts_; }

 private:
  enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted, kAfterCr };

  // Line breaks inside a quoted field: the first one marks where the lines
  // after the quote begin, should it never close.
  void note_lines(std::string_view run, std::uint64_t at) {
    for (std::size_t k = 0; k < run.size(); ++k) {
      const char c = run[k];
      if (c != '\n' && c != '\r') continue;
      if (c == '\n' && k > 0 && run[k - 1] == '\r') continue;
      if (quote_.lines == 0) {
        quote_.resume = at + k + 1;
        quote_.resume_after_cr = c == '\r';
        quote_.first_field = text_;
        if (field_ == 0) quote_.first_field += run.substr(0, k);
        quote_.first_field_too_long = too_long_;
        if (field_ == 0) {
          const std::size_t cut = quote_.first_field.find(separator_);
          if (cut != std::string::npos) quote_.first_field.resize(cut);
        }
        if (quote_.first_field.size() > kMaxCellTextBytes) {
          quote_.first_field.clear();
          quote_.first_field_too_long = true;
        }
      }
      ++quote_.lines;
    }
    const char last = run.back();
    last_was_break_ = last == '\n' || last == '\r';
  }

  bool ends_field(char c) const { return c == separator_ || c == '\n' || c == '\r'; }

  // The field's text is kept in a string and a flag of the scanner's own
  // rather than a CellText: CellText::add here, or one for an open quote's
  // first field, cost 3 to 8% of a read.
  void keep(std::string_view run) {
    if ((field_ != 0 && !count_) || too_long_) return;
    if (run.size() > kMaxCellTextBytes - text_.size()) {
      too_long_ = true;  // the text is no longer kept: no phone number is that long
    } else {
      text_.append(run);
    }
  }
  void keep(char c) { keep(std::string_view(&c, 1)); }

  // A character outside quotes: a line end closes the record, a separator the
  // field; anything else belongs to the field.
  bool unquoted(char c) {
    if (c == '\n' || c == '\r') {
      state_ = c == '\r' ? State::kAfterCr : State::kFieldStart;
      return end_record();
    }
    if (c == separator_) {
      if (count_) end_counted_field();
      ++field_;
      state_ = State::kFieldStart;
      return true;
    }
    keep(c);
    return true;
  }

  void end_counted_field() {
    if (field_ > 0 && field_ < kMaxColumns && !too_long_ && !text_.empty()) {
      probe_.text = text_;
      if ((*count_)(probe_)) count_column(counts_, field_);
    }
    text_.clear();
    too_long_ = false;
  }

  bool end_record() {
    ++record_;
    bool ok = true;
    if (count_) {
      end_counted_field();
    } else if (too_long_) {
      ok = add_cell(cells_, {record_, {}, ListCell::Issue::kTooLong});
    } else if (!text_.empty()) {
      ok = add_cell(cells_, {record_, text_, ListCell::Issue::kNone});
    }
    text_.clear();
    too_long_ = false;
    field_ = 0;
    record_open_ = false;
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
          quote_ = OpenQuote{};
          quote_.record = record_ + 1;
          return true;
        }
        state_ = State::kUnquoted;
        [[fallthrough]];
      case State::kUnquoted:
        return unquoted(c);
      case State::kQuoted:
        // Not reached: feed() takes quoted runs whole.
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

  CellColumn& cells_;
  State state_ = State::kFieldStart;
  char separator_;
  std::size_t record_;        // records ended so far
  std::size_t field_ = 0;     // field of the current record
  std::uint64_t offset_ = 0;  // bytes fed before the current chunk
  bool record_open_ = false;
  bool too_long_ = false;
  bool last_was_break_ = false;
  std::string text_;
  OpenQuote quote_;
  std::optional<OpenQuote> open_quote_;
  const CellTest* count_;
  ListCell probe_;
  std::vector<std::size_t> counts_;
};

// The texts of the cells from GB18030 to UTF-8. ASCII reads the same in both;
// the other texts go through the charset layer in one call, joined by NULs
// (a NUL is never part of a GB18030 character), since a call per cell would
// open a converter per cell. Texts that hold a NUL themselves are decoded one
// by one.
void decode_gb18030(const std::string& path, CellColumn& cells) {
  std::vector<std::size_t> pending;
  std::string joined;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const CellView cell = cells[i];
    if (std::ranges::all_of(cell.text, [](char c) { return (c & 0x80) == 0; })) continue;
    if (cell.text.find('\0') != std::string::npos) {
      auto text = decode_to_utf8(cell.text, "gb18030");
      if (!text) refuse_list(path, tr_refusal("row {0} is not GB18030 text", cell.row));
      cells.set_text(i, *text);
      continue;
    }
    pending.push_back(i);
    joined += cell.text;
    joined += '\0';
  }
  if (pending.empty()) return;
  const auto decoded = decode_to_utf8(joined, "gb18030");
  if (!decoded) {
    // Name the first text that fails.
    for (std::size_t i : pending) {
      if (!decode_to_utf8(cells[i].text, "gb18030")) {
        refuse_list(path, tr_refusal("row {0} is not GB18030 text", cells[i].row));
      }
    }
    refuse_list(path, tr_refusal("row {0} is not GB18030 text", cells[pending.front()].row));
  }
  std::size_t from = 0;
  for (std::size_t i : pending) {
    const std::size_t end = decoded->find('\0', from);
    cells.set_text(i, std::string_view(*decoded).substr(from, end - from));
    from = end + 1;
  }
}

// Reads the file from `from` (an offset past the BOM) to its end through
// `sink`.
void read_from(const std::string& path, std::uint64_t from,
               const std::function<void(std::string_view)>& sink) {
  InputFile file(path);
  std::string buffer(kChunkBytes, '\0');
  std::uint64_t at = 0;
  for (;;) {
    const std::size_t got = file.read(buffer.data(), buffer.size());
    if (got == 0) return;
    std::string_view chunk(buffer.data(), got);
    if (at + got > from) {
      if (at < from) chunk.remove_prefix(static_cast<std::size_t>(from - at));
      sink(chunk);
    }
    at += got;
  }
}

// Where the numbers of a list stand when its first column holds none: the
// fields of each column after the first that pass the run's test, by the
// same quoting rules.
std::vector<ListCells::Elsewhere> counted_elsewhere(const std::string& path, std::uint64_t from,
                                                    char separator, const CellTest& test) {
  CellColumn unused;
  CsvScanner scanner(unused, separator, 0, false, &test);
  read_from(path, from, [&](std::string_view chunk) { scanner.feed(chunk); });
  scanner.finish();
  return column_places(scanner.counts());
}

}  // namespace

ListCells read_csv_cells(const std::string& path, const CellTest& elsewhere) {
  ListCells list;
  list.kind = "csv";
  try {
    InputFile file(path);
    if (file.size() > kMaxTextListBytes) {
      refuse_list(path, tr_refusal("text list larger than {0} MiB", kMaxTextListBytes >> 20));
    }
    // A cell takes at least two bytes of the file, and its text no more than
    // the file. Reserving for the most the file can hold spares the copies of
    // a growing list; pages never filled are never touched.
    CellColumn cells;
    cells.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(kMaxListCells, file.size() / 2 + 1)),
        static_cast<std::size_t>(file.size()));
    std::optional<CsvScanner> scanner;
    char separator = ',';
    EncodingCheck encoding;
    // The encoding of each piece is checked on a second thread while this
    // one scans it: the checks are a third of the work. A piece's buffer is
    // read into again only once its check is done.
    std::string buffers[2] = {std::string(kReadBytes, '\0'), std::string(kReadBytes, '\0')};
    std::future<void> checked;
    bool bom = false;
    const auto check_encoding = [&] {
      if (!checked.valid()) return;
      checked.get();
      if (bom && !encoding.may_be_utf8()) {
        refuse_list(path, tr_refusal("begins with a UTF-8 mark but byte {0} is not UTF-8",
                                     encoding.utf8_fault() + 4));
      }
      if (!encoding.may_be_utf8() && !encoding.may_be_gb18030()) {
        refuse_list(path,
                    tr_refusal("is neither UTF-8 nor GB18030 text (byte {0})", encoding.size()));
      }
    };
    std::uint64_t total = 0;
    for (std::size_t piece = 0;; ++piece) {
      std::string& buffer = buffers[piece % 2];
      const std::size_t got = file.read(buffer.data(), buffer.size());
      if (got == 0) break;
      total += got;
      // The file may grow while it is read; the limit holds for what is read.
      if (total > kMaxTextListBytes) {
        check_encoding();
        refuse_list(path, tr_refusal("text list larger than {0} MiB", kMaxTextListBytes >> 20));
      }
      std::string_view chunk(buffer.data(), got);
      if (!scanner) {
        // A BOM cut between two reads would need three bytes in the first
        // read; files read here give at least that.
        if (chunk.substr(0, 3) == "\xEF\xBB\xBF") {
          bom = true;
          chunk.remove_prefix(3);
        }
        separator = separator_of(chunk.substr(0, kChunkBytes), got < kChunkBytes);
        scanner.emplace(cells, separator, 0, false);
      }
      check_encoding();  // the piece before
      checked = std::async(std::launch::async, [&encoding, chunk] { encoding.feed(chunk); });
      if (!scanner->feed(chunk)) {
        check_encoding();  // a text that is no text is told first
        refuse_list(path, too_many_cells_reason());
      }
    }
    check_encoding();
    if (!scanner) return list;  // an empty file
    const std::uint64_t body = bom ? 3 : 0;
    // A quote never closed would take every line after it into one field:
    // its record ends with its line, and the lines after it are read again
    // as records. Each reading starts past the last one's quote, so this ends.
    for (;;) {
      if (!scanner->finish()) {
        refuse_list(path, too_many_cells_reason());
      }
      if (!scanner->open_quote()) break;
      const OpenQuote quote = *scanner->open_quote();
      list.unclosed_quotes.push_back({quote.record, quote.lines});
      const bool kept =
          quote.first_field_too_long
              ? add_cell(cells, {quote.record, {}, ListCell::Issue::kTooLong})
              : quote.first_field.empty() ||
                    add_cell(cells, {quote.record, quote.first_field, ListCell::Issue::kNone});
      if (!kept) refuse_list(path, too_many_cells_reason());
      scanner.emplace(cells, separator, quote.record, quote.resume_after_cr);
      bool within_bound = true;
      read_from(path, body + quote.resume, [&](std::string_view chunk) {
        within_bound = within_bound && scanner->feed(chunk);
      });
      if (!within_bound) refuse_list(path, too_many_cells_reason());
    }
    list.cells = std::move(cells);
    if (elsewhere) list.elsewhere = counted_elsewhere(path, body, separator, elsewhere);
    if (encoding.is_utf8()) return list;
    if (bom) refuse_list(path, tr_refusal("begins with a UTF-8 mark but ends inside a character"));
    if (!encoding.is_gb18030()) {
      refuse_list(path,
                  tr_refusal("is neither UTF-8 nor GB18030 text (byte {0})", encoding.size()));
    }
    decode_gb18030(path, list.cells);
    return list;
  } catch (const std::system_error& error) {
    refuse_list(path, system_reason(error));
  }
}

}  // namespace offerscan
