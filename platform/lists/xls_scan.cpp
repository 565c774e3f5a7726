// The .xls reader's scan of an OLE2 compound file holding a BIFF5 or BIFF8
// workbook stream. It walks the compound file's structures bounded (a FAT
// listed again and again, a chain that loops, a size that lies are refused
// as damage) and refuses a workbook whose declared sheets, FAT and strings
// would take more than kMaxXlsWorkingBytes to hold, as a reader holding every
// cell would. It reads column A of the first visible worksheet, from the
// Excel 97 stream when a file holds both: every string record (rich text
// included), numbers typed by their cell format, booleans, errors, the stored
// values of formulas, and hidden rows.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/list_readers.h"
#include "platform/lists/number_text.h"
#include "platform/os/file_system.h"
#include "platform/text/charset.h"
#include "platform/text/utf8.h"
#include "platform/xlsx/cell_ref.h"

namespace offerscan {
namespace {

// The largest .xls file read; it is held in memory while it is scanned.
constexpr std::uint64_t kMaxXlsFileBytes = 64ull << 20;
// What the declared sheets, FAT and strings may take.
constexpr std::uint64_t kMaxXlsWorkingBytes = 64ull << 20;

constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::size_t kMaxRecordBytes = 8224;

// What freexl's allocations cost, with glibc's per-block overhead: a FAT
// entry is a 16-byte block in a linked list plus a pointer in an array; a
// cell of a sheet is 16 bytes; a string is a block of its UTF-8 bytes (at
// most twice what it takes in the file) plus a pointer.
constexpr std::uint64_t kFatEntryCost = 32 + 8;
constexpr std::uint64_t kCellCost = 16;
constexpr std::uint64_t kStringCost = 32 + 8;
constexpr std::uint64_t kFixedCost = 1 << 20;

// BIFF record types.
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kDimension = 0x0200;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kBof = 0x0809;

std::uint16_t u16(std::string_view bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
  return u16(bytes, at) | std::uint32_t{u16(bytes, at + 2)} << 16;
}

[[noreturn]] void damaged(const std::string& detail) {
  throw SpreadsheetError(tr_refusal("damaged .xls workbook ({0})", detail));
}

// The compound file as freexl reads it: sector n at (n + 1) * sector size,
// computed in 32 bits as freexl computes it.
struct CompoundFile {
  explicit CompoundFile(std::string_view file) : bytes(file) {
    if (bytes.size() < 512) damaged(tr("shorter than its header"));
    if (bytes.substr(0, 8) != "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
      damaged(tr("not a compound file"));
    const std::uint16_t shift = u16(bytes, 30);
    if (shift != 9 && shift != 12) damaged(tr("sector size 2^{0}", shift));
    sector_size = 1u << shift;
  }

  std::string_view bytes;
  std::uint32_t sector_size = 512;

  // The bytes of a sector, or empty when it lies beyond the end.
  std::string_view sector(std::uint32_t number) const {
    const std::uint32_t offset = (number + 1u) * sector_size;
    if (offset > bytes.size() || bytes.size() - offset < sector_size) return {};
    return bytes.substr(offset, sector_size);
  }
};

// What holding the workbook would take, counted as the scan meets it; past
// kMaxXlsWorkingBytes the workbook is refused.
struct Budget {
  void add(std::uint64_t bytes) {
    used += std::min(bytes, kMaxXlsWorkingBytes + 1);
    if (used > kMaxXlsWorkingBytes) {
      throw SpreadsheetError(tr_refusal("the .xls workbook would take more than {0} MiB to read",
                                        kMaxXlsWorkingBytes >> 20));
    }
  }
  std::uint64_t used = kFixedCost;
};

// The FAT in the order freexl builds it: the header's sectors, then those
// the DIFAT chain lists.
std::vector<std::uint32_t> read_fat(const CompoundFile& file, Budget& budget) {
  std::vector<std::uint32_t> fat;
  const std::uint32_t entries = file.sector_size / 4;
  const auto add_fat_sector = [&](std::uint32_t number) {
    const std::string_view bytes = file.sector(number);
    if (bytes.empty()) damaged(tr("FAT sector {0} lies beyond the end", number));
    budget.add(std::uint64_t{entries} * kFatEntryCost);
    for (std::uint32_t i = 0; i < entries; ++i) fat.push_back(u32(bytes, i * 4));
  };
  for (std::size_t i = 0; i < 109; ++i) {
    const std::uint32_t number = u32(file.bytes, 76 + i * 4);
    if (number != kFreeSector) add_fat_sector(number);
  }
  const std::uint32_t difat_sectors = u32(file.bytes, 72);
  std::uint32_t next = u32(file.bytes, 68);
  std::uint32_t blocks = 0;
  for (bool end = false; !end && blocks < difat_sectors; ++blocks) {
    const std::string_view bytes = file.sector(next);
    if (bytes.empty()) damaged(tr("DIFAT sector {0} lies beyond the end", next));
    for (std::uint32_t i = 0; !end && i < entries; ++i) {
      const std::uint32_t value = u32(bytes, i * 4);
      end = value == kEndOfChain;
      if (end) {
        if (blocks + 1 != difat_sectors) damaged(tr("the DIFAT ends early"));
      } else if (i + 1 == entries) {
        next = value;
      } else if (value != kFreeSector) {
        add_fat_sector(value);
      }
    }
  }
  if (fat.empty()) damaged(tr("no FAT"));
  return fat;
}

// The sectors of a chain, in order; a chain that loops, leaves the FAT or
// the file is damaged.
std::vector<std::uint32_t> chain_of(const CompoundFile& file, const std::vector<std::uint32_t>& fat,
                                    std::uint32_t start) {
  std::vector<std::uint32_t> chain;
  std::vector<bool> seen(fat.size());
  for (std::uint32_t sector = start; sector != kEndOfChain; sector = fat[sector]) {
    if (sector >= fat.size() || file.sector(sector).empty()) {
      damaged(tr("a sector chain leaves the file at sector {0}", sector));
    }
    if (seen[sector]) damaged(tr("a sector chain loops at sector {0}", sector));
    seen[sector] = true;
    chain.push_back(sector);
  }
  return chain;
}

// The first `size` bytes of a chain's sectors (size <= what they hold), or
// all of them.
std::string chain_bytes(const CompoundFile& file, const std::vector<std::uint32_t>& chain,
                        std::uint64_t size = SIZE_MAX) {
  std::string bytes;
  for (const std::uint32_t sector : chain) {
    bytes.append(file.sector(sector).substr(0, static_cast<std::size_t>(size) - bytes.size()));
  }
  return bytes;
}

struct DirectoryEntry {
  std::u16string name;
  std::uint32_t start = 0;
  std::uint32_t size = 0;
};

// The 128-byte entries of a directory sector. freexl converts as many name
// bytes as an entry says from a 64-byte field: such an entry is damage, or
// where `skip_damaged`, left out.
std::vector<DirectoryEntry> directory_entries(std::string_view sector, bool skip_damaged) {
  std::vector<DirectoryEntry> entries;
  for (std::size_t at = 0; at + 128 <= sector.size(); at += 128) {
    const std::string_view bytes = sector.substr(at, 128);
    const std::uint16_t name_bytes = u16(bytes, 0x40);
    if (name_bytes > 64) {
      if (skip_damaged) continue;
      damaged(tr("a directory name of {0} bytes", name_bytes));
    }
    DirectoryEntry& entry = entries.emplace_back();
    for (std::size_t i = 0; i + 1 < name_bytes && u16(bytes, i) != 0; i += 2) {
      entry.name += static_cast<char16_t>(u16(bytes, i));
    }
    entry.start = u32(bytes, 0x74);
    entry.size = u32(bytes, 0x78);
  }
  return entries;
}

// What a compound file without a workbook is, from the names in its whole
// directory (read bounded).
std::string describe_other(const CompoundFile& file, const std::vector<std::uint32_t>& fat) {
  std::vector<DirectoryEntry> entries;
  try {
    for (const std::uint32_t sector : chain_of(file, fat, u32(file.bytes, 48))) {
      if (entries.size() > 4096) break;
      const std::vector<DirectoryEntry> more = directory_entries(file.sector(sector), true);
      entries.insert(entries.end(), more.begin(), more.end());
    }
  } catch (const SpreadsheetError&) {
  }
  const auto has = [&](std::u16string_view name) {
    return std::ranges::find(entries, name, &DirectoryEntry::name) != entries.end();
  };
  if (has(u"EncryptedPackage")) return tr("a document protected by a password");
  if (has(u"WordDocument")) return tr("a Word 97-2003 document (.doc)");
  if (has(u"PowerPoint Document")) return tr("a PowerPoint 97-2003 presentation (.ppt)");
  return tr("a compound document that holds no workbook");
}

// Latin-1 text, or UTF-16LE where `wide` (a lone surrogate read as U+FFFD),
// in UTF-8.
std::string utf8_of(std::string_view bytes, bool wide) {
  std::string out;
  const std::size_t width = wide ? 2 : 1;
  for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
    char32_t c = wide ? u16(bytes, i) : static_cast<unsigned char>(bytes[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = u16(bytes, i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    append_utf8(out, c);
  }
  return out;
}

// BIFF5 text in the workbook's code page. Phone numbers are ASCII in every
// code page; names and titles are not.
std::string code_page_text(std::string_view bytes, std::uint16_t code_page) {
  const char* charset = code_page == 936    ? "gbk"
                        : code_page == 950  ? "big5"
                        : code_page == 1252 ? "windows-1252"
                                            : nullptr;
  if (code_page == 65001 && is_valid_utf8(bytes)) return std::string(bytes);
  if (auto text = charset != nullptr ? decode_to_utf8(bytes, charset) : std::nullopt) return *text;
  return utf8_of(bytes, false);
}

// Text of a string record at `at`: BIFF8 a count of characters, a flags byte,
// then Latin-1 or UTF-16LE (rich-text runs and phonetic data after it are
// skipped by the count); BIFF5 a count of bytes of the code page (one byte of
// count where `short_count`). nullopt when it does not fit the record.
std::optional<std::string> record_text(std::string_view record, std::size_t at, bool biff8,
                                       std::uint16_t code_page, bool short_count = false) {
  if (at + (short_count ? 1 : 2) > record.size()) return std::nullopt;
  const std::size_t count =
      short_count ? static_cast<unsigned char>(record[at]) : std::size_t{u16(record, at)};
  at += short_count ? 1 : 2;
  if (!biff8) {
    if (at + count > record.size()) return std::nullopt;
    return code_page_text(record.substr(at, count), code_page);
  }
  if (at + 1 > record.size()) return std::nullopt;
  const auto flags = static_cast<unsigned char>(record[at++]);
  const bool wide = (flags & 1) != 0;
  if ((flags & 8) != 0) at += 2;  // count of rich-text runs
  if ((flags & 4) != 0) at += 4;  // size of phonetic data
  const std::size_t bytes = wide ? count * 2 : count;
  if (at + bytes > record.size()) return std::nullopt;
  return utf8_of(record.substr(at, bytes), wide);
}

// The shared strings: the SST record and its CONTINUE records, where a
// string's characters may run on into the next record, which then begins
// with a flags byte of its own.
class SharedStrings {
 public:
  void begin(std::string_view record) {
    bytes_.assign(record);
    ends_.assign(1, bytes_.size());
  }
  // A CONTINUE record, kept when it follows the SST or its CONTINUE records:
  // whether it does.
  bool add(std::string_view record) {
    if (ends_.empty()) return false;
    bytes_.append(record);
    ends_.push_back(bytes_.size());
    return true;
  }
  // Decodes what was gathered, if anything; strings beyond kMaxCellTextBytes
  // are kept as nullopt (they can be no phone number). The records' bytes
  // read as one run, but for a string's characters, which stop at a record's
  // end.
  void finish() {
    if (ends_.empty()) return;
    at_ = std::min<std::size_t>(8, ends_[0]);
    record_ = 0;
    ended_ = false;
    const std::uint32_t unique = u32(std::string_view(bytes_).substr(0, ends_[0]), 4);
    for (std::uint32_t i = 0; i < unique && !ended_; ++i) strings_.push_back(next());
    ends_.clear();
  }
  // The string at `index` (nullopt: too long to keep); null beyond the table.
  const std::optional<std::string>* at(std::uint32_t index) const {
    return index < strings_.size() ? &strings_[index] : nullptr;
  }

 private:
  // `size` bytes, little-endian; past the last record, what there was, and
  // the strings end.
  std::uint32_t take(std::size_t size) {
    ended_ = bytes_.size() - at_ < size;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size && at_ < bytes_.size(); ++i) {
      value |= std::uint32_t{static_cast<unsigned char>(bytes_[at_++])} << (8 * i);
    }
    return value;
  }
  // Kept out of line: inlined into the record walk through finish(), it
  // slowed the walk's loop by about 3%.
  [[gnu::noinline]] std::optional<std::string> next() {
    const std::uint32_t count = take(2);
    const std::uint32_t flags = take(1);
    bool wide = (flags & 1) != 0;
    const std::uint64_t runs = (flags & 8) != 0 ? take(2) : 0;
    const std::uint32_t phonetic = (flags & 4) != 0 ? take(4) : 0;
    std::optional<std::string> raw = std::string();
    while (ends_[record_] < at_) ++record_;  // to the record whose bytes were read last
    for (std::uint32_t left = count; left > 0 && !ended_;) {
      if (at_ == ends_[record_]) {
        // Characters that run on: a new record, a new flags byte.
        ended_ = ++record_ == ends_.size();
        if (ended_ || ends_[record_] == at_) break;
        wide = (bytes_[at_++] & 1) != 0;
        continue;
      }
      const std::size_t width = wide ? 2 : 1;
      const std::size_t chars = std::min<std::size_t>(left, (ends_[record_] - at_) / width);
      if (chars == 0) {
        ++at_;  // half a character at a record's end: damaged
        continue;
      }
      if (raw) {
        *raw += utf8_of(std::string_view(bytes_).substr(at_, chars * width), wide);
        if (raw->size() > kMaxCellTextBytes) raw.reset();
      }
      at_ += chars * width;
      left -= static_cast<std::uint32_t>(chars);
    }
    const std::uint64_t skipped = runs * 4 + phonetic;
    ended_ = ended_ || skipped > bytes_.size() - at_;
    at_ += static_cast<std::size_t>(std::min<std::uint64_t>(skipped, bytes_.size() - at_));
    return raw;
  }

  std::string bytes_;              // the records', copied: the walk reuses its record buffer
  std::vector<std::size_t> ends_;  // where each record ends in bytes_
  std::size_t at_ = 0;
  std::size_t record_ = 0;  // the record at_ is in (or at the end of)
  bool ended_ = false;
  std::vector<std::optional<std::string>> strings_;
};

// Whether a number format shows dates or times (number_text.h).
bool is_date_format(std::uint16_t index, const std::map<std::uint16_t, bool>& formats) {
  if (is_builtin_date_format(index)) return true;
  const auto format = formats.find(index);
  return format != formats.end() && format->second;
}

double rk_value(std::uint32_t rk) {
  const double value = (rk & 2) != 0 ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                                     : std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
  return (rk & 1) != 0 ? value / 100 : value;
}

// The little-endian double at `at` (at + 8 <= bytes.size()).
double f64(std::string_view bytes, std::size_t at) {
  double value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

ListCell text_cell(std::uint16_t row, std::optional<std::string> text) {
  if (!text || text->size() > kMaxCellTextBytes) {
    return {.row = row + 1u, .text = {}, .issue = ListCell::Issue::kTooLong};
  }
  return {.row = row + 1u, .text = std::move(*text)};
}

// A BOOLERR value (of a cell or a formula's result): an error, or TRUE/FALSE.
ListCell flag_cell(std::uint16_t row, bool error, bool value) {
  if (error) return {.row = row + 1u, .text = {}, .issue = ListCell::Issue::kErrorValue};
  return {.row = row + 1u, .text = value ? "TRUE" : "FALSE", .type = ListCell::Type::kBoolean};
}

// One sheet's substream as freexl sizes it.
struct SheetSize {
  std::uint64_t declared_cells = 0;  // from its DIMENSION records
  bool declared = false;
  std::uint32_t max_row = 0;  // from its cells, when nothing is declared
  std::uint32_t max_column = 0;
};

struct BoundSheet {
  std::uint32_t offset = 0;
  bool worksheet = false;
  bool hidden = false;
  std::string name;
  std::size_t counted = 0;  // cells that pass the run's test, in any column
};

// What the scan finds: the list but its cells, and column A's cells that
// hold something, in row order, which become the list's once the file is
// let go.
struct XlsScan {
  ListCells list;
  std::vector<ListCell> column_a;
  int first_worksheet = -1;  // the first visible worksheet among the sheets; -1: none
};

class WorkbookWalk {
 public:
  WorkbookWalk(XlsScan& scan, Budget& budget, const CellTest& test)
      : scan_(scan), budget_(budget), test_(test) {}

  // The records of a stream of `size` bytes that its chain lays out in
  // pieces of `piece_size` bytes, piece(i) the i-th (the file's sectors, or
  // the mini stream's).
  template <class Piece>
  void walk(const Piece& piece, std::size_t piece_size, std::uint64_t size) {
    std::uint64_t position = 0;
    std::string record;
    const auto read = [&](std::size_t count) {
      record.clear();
      while (count > 0) {
        const std::size_t within = static_cast<std::size_t>(position % piece_size);
        const std::size_t take = std::min(count, piece_size - within);
        record.append(piece(static_cast<std::size_t>(position / piece_size)).data() + within, take);
        position += take;
        count -= take;
      }
    };
    while (size - position >= 4) {
      const std::uint64_t offset = position;
      read(4);
      const std::uint16_t type = u16(record, 0);
      const std::uint16_t length = u16(record, 2);
      if (length > kMaxRecordBytes || length > size - position) {
        damaged(tr("a record of {0} bytes at offset {1}", length, offset));
      }
      read(length);
      take(type, record, offset);
    }
    finish();
  }

 private:
  void take(std::uint16_t type, std::string_view record, std::uint64_t offset) {
    if (type != kContinue && type != kSst) sst_.finish();
    switch (type) {
      case kBof:
        return begin_substream(record, offset);
      case kEof:
        if (depth_ > 0 && --depth_ == 0) current_sheet_ = -1;
        return;
      case kFilePass:
        throw SpreadsheetError(
            tr_refusal("the .xls workbook is protected by a password; save it without one"));
      case kBoundSheet:
        return bound_sheet(record);
      case kSst:
        budget_.add(std::uint64_t{std::min<std::uint32_t>(u32(record, 4), 1u << 20)} * kStringCost +
                    2 * record.size());
        return sst_.begin(record);
      case kContinue:
        if (sst_.add(record)) budget_.add(2 * record.size());
        return;
      case kCodePage:
        if (depth_ <= 1 && current_sheet_ < 0) code_page_ = u16(record, 0);
        return;
      case kDateMode:
        from_1904_ = u16(record, 0) == 1;
        return;
      case kFormat:
        return format(record);
      case kXf:
        if (current_sheet_ < 0) xf_formats_.push_back(u16(record, 2));
        return;
      case kRow:
        if (in_chosen_sheet() && (u16(record, 12) & 0x20) != 0) hidden_rows_[u16(record, 0)] = true;
        return;
      case kDimension:
        return dimension(record);
      case kString:
        if (pending_) {
          place(pending_->column,
                text_cell(pending_->row, record_text(record, 0, biff8_, code_page_)));
        }
        pending_.reset();
        return;
      case kLabel:
      case kRString:
        budget_.add(kStringCost + 2 * record.size());
        [[fallthrough]];
      case kFormula:
      case kNumber:
      case kLabelSst:
      case kBoolErr:
      case kRk:
      case kMulRk:
        return cell(type, record);
      default:
        return;
    }
  }

  // A cell record: it sizes an undeclared sheet, and its cells are placed
  // when the walk is in a sheet.
  void cell(std::uint16_t type, std::string_view record) {
    if (record.size() < 4) return;
    const std::uint16_t row = u16(record, 0);
    const std::uint16_t column = u16(record, 2);
    const std::uint16_t last_column =
        type == kMulRk && record.size() >= 6 ? u16(record, record.size() - 2) : column;
    if (current_ != nullptr && !current_->declared) {
      current_->max_row = std::max<std::uint32_t>(current_->max_row, row);
      current_->max_column = std::max<std::uint32_t>(current_->max_column, last_column);
    }
    pending_.reset();
    if (depth_ != 1 || current_sheet_ < 0) return;
    if (type == kMulRk) {
      for (std::size_t at = 4, c = column; at + 6 <= record.size() - 2 && c <= last_column;
           at += 6, ++c) {
        place(static_cast<std::uint16_t>(c),
              number_cell(row, u16(record, at), rk_value(u32(record, at + 2))));
      }
      return;
    }
    if (record.size() < 6) return;
    const std::uint16_t xf = u16(record, 4);
    switch (type) {
      case kNumber:
        if (record.size() >= 14) place(column, number_cell(row, xf, f64(record, 6)));
        return;
      case kRk:
        if (record.size() >= 10) place(column, number_cell(row, xf, rk_value(u32(record, 6))));
        return;
      case kLabelSst:
        if (const std::optional<std::string>* text = sst_.at(u32(record, 6))) {
          return place(column, text_cell(row, *text));
        }
        damaged(tr("cell A{0} names shared string {1}, which the workbook lacks", row + 1,
                   u32(record, 6)));
      case kLabel:
      case kRString:
        return place(column, text_cell(row, record_text(record, 6, biff8_, code_page_)));
      case kBoolErr:
        if (record.size() >= 8) place(column, flag_cell(row, record[7] != 0, record[6] != 0));
        return;
      default:
        return formula(row, column, xf, record);
    }
  }

  bool in_chosen_sheet() const {
    return depth_ == 1 && current_sheet_ >= 0 && current_sheet_ == scan_.first_worksheet;
  }

  void bound_sheet(std::string_view record) {
    BoundSheet sheet{.offset = u32(record, 0),
                     .worksheet = record.size() > 5 && record[5] == 0,
                     .hidden = record.size() > 4 && (record[4] & 3) != 0,
                     .name = record_text(record, 6, biff8_, code_page_, true).value_or("")};
    if (sheet.worksheet && scan_.first_worksheet < 0) {
      if (sheet.hidden) {
        scan_.list.hidden_sheets.push_back(sheet.name);
      } else {
        scan_.first_worksheet = static_cast<int>(sheets_.size());
        scan_.list.sheet_name = sheet.name;
      }
    }
    sheets_.push_back(std::move(sheet));
  }

  void format(std::string_view record) {
    if (formats_.size() >= 4096) return;
    if (auto code = record_text(record, 2, biff8_, code_page_, !biff8_)) {
      formats_[u16(record, 0)] = is_date_format_code(*code);
    }
  }

  ListCell number_cell(std::uint16_t row, std::uint16_t xf, double value) const {
    ListCell cell{.row = row + 1u, .text = {}};
    const bool date = xf < xf_formats_.size() && is_date_format(xf_formats_[xf], formats_);
    std::optional<std::string> text = date ? date_serial_text(value, from_1904_) : std::nullopt;
    cell.type = text ? ListCell::Type::kDate : ListCell::Type::kNumber;
    if (!text) text = double_text(value);
    cell.issue = text ? ListCell::Issue::kNone : ListCell::Issue::kErrorValue;
    if (text) cell.text = std::move(*text);
    return cell;
  }

  void formula(std::uint16_t row, std::uint16_t column, std::uint16_t xf, std::string_view record) {
    if (record.size() < 14) return;
    const std::string_view result = record.substr(6, 8);
    if (u16(result, 6) != 0xFFFF) return place(column, number_cell(row, xf, f64(result, 0)));
    if (result[0] == 1 || result[0] == 2) {
      return place(column, flag_cell(row, result[0] == 2, result[2] != 0));
    }
    ListCell cell{.row = row + 1u, .text = {}};  // otherwise an empty text
    if (result[0] == 0) {                        // text, in the STRING record that follows
      pending_ = PendingString{row, column};
      cell.issue = ListCell::Issue::kFormulaWithoutValue;
    }
    place(column, std::move(cell));
  }

  // A cell of the sheet being walked: column A of the chosen sheet is kept;
  // with the run's test, every other cell that passes it is counted for
  // `elsewhere`.
  void place(std::uint16_t column, ListCell cell) {
    const bool chosen = in_chosen_sheet();
    if (test_ && (column != 0 || !chosen) && cell.issue == ListCell::Issue::kNone &&
        !cell.text.empty() && test_(cell)) {
      if (!chosen) {
        ++sheets_[static_cast<std::size_t>(current_sheet_)].counted;
      } else if (column < 256) {
        if (numbers_by_column_.size() <= column) numbers_by_column_.resize(column + 1u);
        ++numbers_by_column_[column];
      }
    }
    if (!chosen || column != 0) return;
    // Kept even when empty: a later record of the same cell replaces it.
    cell.hidden = hidden_rows_[cell.row - 1];
    scan_.column_a.push_back(std::move(cell));
  }

  void begin_substream(std::string_view record, std::uint64_t offset) {
    if (!seen_bof_) {
      seen_bof_ = true;
      const std::uint16_t version = u16(record, 0);
      if (version != 0x0600 && version != 0x0500) {
        throw SpreadsheetError(
            tr_refusal("is an Excel workbook older than Excel 95; save it as .xlsx or .xls"));
      }
      biff8_ = version == 0x0600;
    }
    if (depth_++ > 0) return;
    const auto sheet = std::ranges::find(sheets_, offset, &BoundSheet::offset);
    const bool known = sheet != sheets_.end();
    current_sheet_ = known ? static_cast<int>(sheet - sheets_.begin()) : -1;
    current_ = known ? &sizes_.emplace_back() : nullptr;
  }

  void dimension(std::string_view record) {
    if (current_ == nullptr) return;
    const std::uint64_t rows = biff8_ ? u32(record, 4) : u16(record, 2);
    const std::uint64_t columns = biff8_ ? u16(record, 10) : u16(record, 6);
    current_->declared = true;
    current_->declared_cells += rows * columns;
    budget_.add(rows * columns * kCellCost);
  }

  // Sheets without a DIMENSION get one from their cells; freexl then
  // allocates for whichever sheet is active at that moment, so each such
  // sheet is counted at the size of the largest.
  void finish() {
    if (!seen_bof_) damaged(tr("no workbook records"));
    std::uint64_t largest = 0;
    for (const SheetSize& sheet : sizes_) {
      largest = std::max(largest, sheet.declared ? sheet.declared_cells
                                                 : (std::uint64_t{sheet.max_row} + 2) *
                                                       (std::uint64_t{sheet.max_column} + 2));
    }
    for (const SheetSize& sheet : sizes_) {
      if (!sheet.declared) budget_.add(largest * kCellCost);
    }
    in_row_order();
    if (scan_.first_worksheet < 0 || !test_) return;
    for (std::size_t c = 1; c < numbers_by_column_.size(); ++c) {
      if (numbers_by_column_[c] > 0)
        scan_.list.elsewhere.push_back(
            {column_letters(static_cast<std::uint32_t>(c + 1)), numbers_by_column_[c]});
    }
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
      if (static_cast<int>(i) != scan_.first_worksheet && sheets_[i].worksheet &&
          !sheets_[i].hidden && sheets_[i].counted > 0) {
        scan_.list.elsewhere.push_back({sheets_[i].name, sheets_[i].counted, true});
      }
    }
  }

  // Cells come in row order in the files programs write; a file may still
  // list them otherwise, or give one cell twice (the last one counts, as
  // it does for freexl).
  void in_row_order() {
    std::vector<ListCell>& cells = scan_.column_a;
    std::stable_sort(cells.begin(), cells.end(),
                     [](const ListCell& a, const ListCell& b) { return a.row < b.row; });
    const auto same_row = [](const ListCell& a, const ListCell& b) { return a.row == b.row; };
    cells.erase(cells.begin(), std::unique(cells.rbegin(), cells.rend(), same_row).base());
    std::erase_if(cells, [](const ListCell& cell) {
      return cell.text.empty() && cell.issue == ListCell::Issue::kNone;
    });
  }

  XlsScan& scan_;
  Budget& budget_;
  const CellTest& test_;
  std::vector<BoundSheet> sheets_;
  std::vector<SheetSize> sizes_;
  SheetSize* current_ = nullptr;
  int current_sheet_ = -1;
  int depth_ = 0;
  bool seen_bof_ = false;
  bool biff8_ = true;
  bool from_1904_ = false;
  std::uint16_t code_page_ = 1252;
  SharedStrings sst_;
  std::map<std::uint16_t, bool> formats_;  // whether each FORMAT's code shows a date
  std::vector<std::uint16_t> xf_formats_;
  std::vector<bool> hidden_rows_ = std::vector<bool>(65536);  // of the chosen sheet, by row
  std::vector<std::size_t> numbers_by_column_;
  struct PendingString {
    std::uint16_t row = 0;
    std::uint16_t column = 0;
  };
  std::optional<PendingString> pending_;  // a formula's cell whose text a STRING record gives
};

// Throws SpreadsheetError with the reason alone (no path): no compound file,
// a damaged compound file or workbook stream, a workbook protected by a
// password, an Excel version before 95, an allocation beyond
// kMaxXlsWorkingBytes, a compound file that holds no workbook, or no worksheet.
XlsScan scan_xls(std::string_view file, const CellTest& elsewhere) {
  XlsScan scan;
  Budget budget;
  const CompoundFile compound(file);
  std::vector<std::uint32_t> fat = read_fat(compound, budget);

  // freexl reads mini_fat_sectors sectors from (start - 1) * sector size,
  // as far as the file goes.
  const std::uint32_t mini_fat_sectors = u32(file, 64);
  if (mini_fat_sectors > 0) {
    const std::uint32_t from = (u32(file, 60) - 1u) * compound.sector_size;
    const std::uint64_t readable =
        from < file.size() ? (file.size() - from) / compound.sector_size : 0;
    budget.add(std::min<std::uint64_t>(mini_fat_sectors, readable) * (compound.sector_size / 4) *
               kFatEntryCost);
  }

  // freexl looks for the workbook in the first directory sector only.
  const std::string_view directory = compound.sector(u32(file, 48));
  if (directory.empty()) damaged(tr("the directory lies beyond the end"));
  std::optional<DirectoryEntry> root;
  std::optional<DirectoryEntry> workbook;
  // A file with both streams (Excel 95 and 97 in one) is read from the
  // Excel 97 one, "Workbook": the Excel 95 copy holds text in a code page
  // that may lack its characters.
  for (const DirectoryEntry& entry : directory_entries(directory, false)) {
    if (entry.name == u"Root Entry") root = entry;
    if (entry.name == u"Workbook" || (entry.name == u"Book" && !workbook)) workbook = entry;
  }
  if (!workbook) throw SpreadsheetError(not_a_list_reason(describe_other(compound, fat)));

  const std::uint32_t cutoff = mini_fat_sectors > 0 ? u32(file, 56) : 0;
  constexpr std::uint32_t kMiniSector = 64;
  const bool mini = workbook->size <= cutoff;
  std::vector<std::uint32_t> chain;  // the workbook's sectors, or its mini stream's
  std::string mini_stream;
  if (mini) {
    // freexl reads the whole mini stream into memory (and takes the workbook
    // from its start); the scan follows the workbook's own mini chain, which
    // matters when a small file holds two workbook streams.
    if (!root) damaged(tr("no root entry"));
    const std::vector<std::uint32_t> root_chain = chain_of(compound, fat, root->start);
    if (std::uint64_t{root->size} > std::uint64_t{root_chain.size()} * compound.sector_size ||
        workbook->size > root->size) {
      damaged(tr("the mini stream is shorter than it says"));
    }
    budget.add(root->size);
    mini_stream = chain_bytes(compound, root_chain, root->size);
    const std::string mini_fat = chain_bytes(compound, chain_of(compound, fat, u32(file, 60)));
    std::vector<bool> seen(mini_fat.size() / 4);
    for (std::uint32_t sector = workbook->start; chain.size() * kMiniSector < workbook->size;) {
      if (sector >= seen.size() || std::uint64_t{sector + 1u} * kMiniSector > mini_stream.size()) {
        damaged(tr("a sector chain leaves the file at sector {0}", sector));
      }
      if (seen[sector]) damaged(tr("a sector chain loops at sector {0}", sector));
      seen[sector] = true;
      chain.push_back(sector);
      sector = u32(mini_fat, std::size_t{sector} * 4);
    }
  } else {
    chain = chain_of(compound, fat, workbook->start);
    const std::uint64_t sectors =
        (std::uint64_t{workbook->size} + compound.sector_size - 1) / compound.sector_size;
    // freexl reads the chain to its end whatever the size says.
    if (chain.size() != sectors) damaged(tr("the workbook stream's chain does not match its size"));
  }
  fat.clear();
  fat.shrink_to_fit();

  const auto piece = [&](std::size_t i) {
    return mini ? std::string_view(mini_stream)
                      .substr(std::size_t{chain[i]} * kMiniSector, kMiniSector)
                : compound.sector(chain[i]);
  };
  WorkbookWalk(scan, budget, elsewhere)
      .walk(piece, mini ? kMiniSector : compound.sector_size, workbook->size);
  if (scan.first_worksheet < 0) throw SpreadsheetError(tr_refusal("no worksheet"));
  return scan;
}

}  // namespace

ListCells read_xls_cells(const std::string& path, const CellTest& elsewhere) {
  XlsScan scan;
  try {
    // The whole file, which the scan reads out of order. Not cleared first:
    // every byte kept is read, and clearing costs about a twentieth of an
    // .xls read.
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    {
      InputFile file(path);
      if (file.size() > kMaxXlsFileBytes) {
        throw SpreadsheetError(
            tr_refusal(".xls workbook larger than {0} MiB", kMaxXlsFileBytes >> 20));
      }
      bytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(file.size()));
      while (size < file.size()) {
        const std::size_t got =
            file.read(bytes.get() + size, static_cast<std::size_t>(file.size()) - size);
        if (got == 0) break;
        size += got;
      }
    }
    scan = scan_xls({bytes.get(), size}, elsewhere);
  } catch (const std::system_error& error) {
    refuse_list(path, system_reason(error));
  } catch (const SpreadsheetError& error) {
    refuse_list(path, error.what());
  }
  scan.list.kind = "xls";
  scan.list.cells = std::move(scan.column_a);
  return std::move(scan.list);
}

}  // namespace offerscan
