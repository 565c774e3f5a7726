#include "platform/lists/xls_scan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/number_text.h"

namespace offerscan {
namespace {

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
constexpr std::uint16_t kBof = 0x0809;

std::uint16_t u16(std::string_view bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(u16(bytes, at)) | static_cast<std::uint32_t>(u16(bytes, at + 2))
                                                          << 16;
}

[[noreturn]] void damaged(const std::string& detail) {
  throw SpreadsheetError(tr("damaged .xls workbook ({0})", detail));
}

// The compound file as freexl reads it: sector n at (n + 1) * sector size,
// computed in 32 bits as freexl computes it.
class CompoundFile {
 public:
  explicit CompoundFile(std::string_view file) : file_(file) {
    if (file.size() < 512) damaged(tr("shorter than its header"));
    const std::uint16_t shift = u16(file, 30);
    if (shift != 9 && shift != 12) damaged(tr("sector size 2^{0}", shift));
    sector_size_ = 1u << shift;
    entries_per_sector_ = sector_size_ / 4;
  }

  std::uint32_t sector_size() const { return sector_size_; }
  std::uint32_t entries_per_sector() const { return entries_per_sector_; }

  // The bytes of a sector, or empty when it lies beyond the end.
  std::string_view sector(std::uint32_t number) const {
    const std::uint32_t offset = (number + 1u) * sector_size_;
    if (offset > file_.size() || file_.size() - offset < sector_size_) return {};
    return file_.substr(offset, sector_size_);
  }

  std::string_view header() const { return file_.substr(0, 512); }
  std::size_t size() const { return file_.size(); }

 private:
  std::string_view file_;
  std::uint32_t sector_size_ = 512;
  std::uint32_t entries_per_sector_ = 128;
};

class Budget {
 public:
  void add(std::uint64_t bytes) {
    used_ = bytes > kMaxXlsWorkingBytes - std::min(used_, kMaxXlsWorkingBytes)
                ? kMaxXlsWorkingBytes + 1
                : used_ + bytes;
    if (used_ > kMaxXlsWorkingBytes) {
      throw SpreadsheetError(
          tr("the .xls workbook would take more than {0} MiB to read", kMaxXlsWorkingBytes >> 20));
    }
  }
  std::uint64_t used() const { return used_; }

 private:
  std::uint64_t used_ = kFixedCost;
};

// The FAT in the order freexl builds it: the header's sectors, then those
// the DIFAT chain lists.
std::vector<std::uint32_t> read_fat(const CompoundFile& file, Budget& budget) {
  std::vector<std::uint32_t> fat;
  const auto add_fat_sector = [&](std::uint32_t number) {
    const std::string_view bytes = file.sector(number);
    if (bytes.empty()) damaged(tr("FAT sector {0} lies beyond the end", number));
    budget.add(std::uint64_t{file.entries_per_sector()} * kFatEntryCost);
    for (std::uint32_t i = 0; i < file.entries_per_sector(); ++i) fat.push_back(u32(bytes, i * 4));
  };
  const std::string_view header = file.header();
  for (std::size_t i = 0; i < 109; ++i) {
    const std::uint32_t number = u32(header, 76 + i * 4);
    if (number != kFreeSector) add_fat_sector(number);
  }
  const std::uint32_t difat_sectors = u32(header, 72);
  std::uint32_t next = u32(header, 68);
  std::uint32_t blocks = 0;
  while (blocks < difat_sectors) {
    const std::string_view bytes = file.sector(next);
    if (bytes.empty()) damaged(tr("DIFAT sector {0} lies beyond the end", next));
    ++blocks;
    bool end = false;
    for (std::uint32_t i = 0; i < file.entries_per_sector(); ++i) {
      const std::uint32_t value = u32(bytes, i * 4);
      if (value == kEndOfChain) {
        end = true;
        break;
      }
      if (i + 1 == file.entries_per_sector()) {
        next = value;
      } else if (value != kFreeSector) {
        add_fat_sector(value);
      }
    }
    if (end) break;
  }
  if (blocks != difat_sectors) damaged(tr("the DIFAT ends early"));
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

// A stream's bytes as its chain lays them out, read in pieces.
class ChainReader {
 public:
  ChainReader(const CompoundFile& file, std::vector<std::uint32_t> chain, std::uint64_t size)
      : file_(file), chain_(std::move(chain)), size_(size) {}

  std::uint64_t position() const { return position_; }
  std::uint64_t left() const { return size_ - position_; }

  // Appends `count` bytes (count <= left()) to `out`.
  void read(std::size_t count, std::string& out) {
    while (count > 0) {
      const std::uint64_t index = position_ / file_.sector_size();
      const std::uint32_t within = static_cast<std::uint32_t>(position_ % file_.sector_size());
      const std::string_view bytes = file_.sector(chain_[static_cast<std::size_t>(index)]);
      const std::size_t take = std::min<std::size_t>(count, file_.sector_size() - within);
      out.append(bytes.substr(within, take));
      position_ += take;
      count -= take;
    }
  }

 private:
  const CompoundFile& file_;
  std::vector<std::uint32_t> chain_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

struct DirectoryEntry {
  std::u16string name;
  std::uint32_t start = 0;
  std::uint32_t size = 0;
};

DirectoryEntry directory_entry(std::string_view bytes) {
  DirectoryEntry entry;
  const std::uint16_t name_bytes = u16(bytes, 0x40);
  // freexl converts name_bytes bytes from a 64-byte field.
  if (name_bytes > 64) damaged(tr("a directory name of {0} bytes", name_bytes));
  for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
    const char16_t c = u16(bytes, i);
    if (c == 0) break;
    entry.name += c;
  }
  entry.start = u32(bytes, 0x74);
  entry.size = u32(bytes, 0x78);
  return entry;
}

std::string describe_other(const std::vector<DirectoryEntry>& entries) {
  const auto has = [&](std::u16string_view name) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const DirectoryEntry& entry) { return entry.name == name; });
  };
  if (has(u"EncryptedPackage")) return tr("a document protected by a password");
  if (has(u"WordDocument")) return tr("a Word 97-2003 document (.doc)");
  if (has(u"PowerPoint Document")) return tr("a PowerPoint 97-2003 presentation (.ppt)");
  return tr("a compound document that holds no workbook");
}

// The entries of the whole directory (bounded), to tell what a compound
// file without a workbook is.
std::vector<DirectoryEntry> all_entries(const CompoundFile& file,
                                        const std::vector<std::uint32_t>& fat) {
  std::vector<DirectoryEntry> entries;
  std::vector<std::uint32_t> chain;
  try {
    chain = chain_of(file, fat, u32(file.header(), 48));
  } catch (const SpreadsheetError&) {
    return entries;
  }
  for (std::uint32_t sector : chain) {
    const std::string_view bytes = file.sector(sector);
    for (std::uint32_t at = 0; at + 128 <= bytes.size(); at += 128) {
      try {
        entries.push_back(directory_entry(bytes.substr(at, 128)));
      } catch (const SpreadsheetError&) {
      }
    }
    if (entries.size() > 4096) break;
  }
  return entries;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | byte >> 6);
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = u16(bytes, i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = u16(bytes, i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The text of a STRING record (a formula's text result). BIFF8: a count of
// characters, a flags byte, then Latin-1 or UTF-16LE; BIFF5: a count of bytes
// of the workbook's code page, read here as Latin-1 (phone numbers are ASCII).
// nullopt when the text does not fit the record (it is then longer than any
// phone number).
std::optional<std::string> string_record_text(std::string_view record, bool biff8) {
  const std::size_t count = u16(record, 0);
  if (!biff8) {
    if (2 + count > record.size()) return std::nullopt;
    return latin1_to_utf8(record.substr(2, count));
  }
  if (record.size() < 3) return std::nullopt;
  const bool wide = (static_cast<unsigned char>(record[2]) & 1) != 0;
  const std::size_t bytes = wide ? count * 2 : count;
  if (3 + bytes > record.size()) return std::nullopt;
  return wide ? utf16le_to_utf8(record.substr(3, bytes)) : latin1_to_utf8(record.substr(3, bytes));
}

// One sheet's substream as freexl sizes it.
struct SheetSize {
  std::uint64_t declared_cells = 0;  // from its DIMENSION records
  bool declared = false;
  std::uint32_t max_row = 0;  // from its cells, when nothing is declared
  std::uint32_t max_column = 0;
};

class WorkbookWalk {
 public:
  WorkbookWalk(XlsScan& scan, Budget& budget) : scan_(scan), budget_(budget) {}

  void walk(ChainReader& stream) {
    std::string record;
    while (stream.left() >= 4) {
      const std::uint64_t offset = stream.position();
      record.clear();
      stream.read(4, record);
      const std::uint16_t type = u16(record, 0);
      const std::uint16_t size = u16(record, 2);
      if (size > kMaxRecordBytes || size > stream.left()) {
        damaged(tr("a record of {0} bytes at offset {1}", size, offset));
      }
      record.clear();
      stream.read(size, record);
      take(type, record, offset);
    }
    finish();
  }

 private:
  void take(std::uint16_t type, std::string_view record, std::uint64_t offset) {
    if (type != kContinue) in_sst_ = type == kSst;
    switch (type) {
      case kBof:
        return begin_substream(record, offset);
      case kEof:
        if (depth_ > 0 && --depth_ == 0) in_first_sheet_ = false;
        return;
      case kFilePass:
        throw SpreadsheetError(
            tr("the .xls workbook is protected by a password; save it without one"));
      case kBoundSheet:
        if (scan_.first_worksheet < 0 && record.size() > 5 && record[5] == 0) {
          scan_.first_worksheet = static_cast<int>(sheet_offsets_.size());
        }
        sheet_offsets_.push_back(u32(record, 0));
        return;
      case kSst:
        budget_.add(std::uint64_t{std::min<std::uint32_t>(u32(record, 4), 1u << 20)} * kStringCost +
                    2 * record.size());
        return;
      case kContinue:
        if (in_sst_) budget_.add(2 * record.size());
        return;
      case kLabel:
        budget_.add(kStringCost + 2 * record.size());
        break;
      case kDimension:
        return dimension(record);
      default:
        break;
    }
    if (type == kString) {
      if (pending_string_) {
        pending_string_ = false;
        auto text = string_record_text(record, biff8_);
        if (!text || text->size() > kMaxCellTextBytes) {
          set_column_a(pending_row_, {}, ListCell::Issue::kTooLong);
        } else {
          set_column_a(pending_row_, std::move(*text), ListCell::Issue::kNone);
        }
      }
      return;
    }
    if (!is_cell(type) || record.size() < 4) return;
    const std::uint16_t row = u16(record, 0);
    const std::uint16_t column = u16(record, 2);
    std::uint16_t last_column = column;
    if (type == kMulRk && record.size() >= 6) last_column = u16(record, record.size() - 2);
    if (current_ != nullptr && !current_->declared) {
      current_->max_row = std::max<std::uint32_t>(current_->max_row, row);
      current_->max_column = std::max<std::uint32_t>(current_->max_column, last_column);
    }
    pending_string_ = false;
    if (!in_first_sheet_ || depth_ != 1 || column != 0) return;
    if (type == kFormula) return formula(row, record);
    if (type == kBoolErr && record.size() >= 8) {
      if (record[7] != 0) return set_column_a(row, {}, ListCell::Issue::kErrorValue);
      return set_column_a(row, record[6] != 0 ? "TRUE" : "FALSE", ListCell::Issue::kNone);
    }
  }

  static bool is_cell(std::uint16_t type) {
    return type == kFormula || type == kNumber || type == kLabel || type == kLabelSst ||
           type == kBoolErr || type == kRk || type == kMulRk;
  }

  void begin_substream(std::string_view record, std::uint64_t offset) {
    if (!seen_bof_) {
      seen_bof_ = true;
      const std::uint16_t version = u16(record, 0);
      if (version != 0x0600 && version != 0x0500) {
        throw SpreadsheetError(
            tr("is an Excel workbook older than Excel 95; save it as .xlsx or .xls"));
      }
      biff8_ = version == 0x0600;
    }
    if (depth_++ > 0) return;
    const auto sheet = std::find(sheet_offsets_.begin(), sheet_offsets_.end(), offset);
    in_first_sheet_ =
        sheet != sheet_offsets_.end() && sheet - sheet_offsets_.begin() == scan_.first_worksheet;
    if (sheet != sheet_offsets_.end()) {
      sheets_.emplace_back();
      current_ = &sheets_.back();
    } else {
      current_ = nullptr;
    }
  }

  void dimension(std::string_view record) {
    if (current_ == nullptr) return;
    const std::uint64_t rows = biff8_ ? u32(record, 4) : u16(record, 2);
    const std::uint64_t columns = biff8_ ? u16(record, 10) : u16(record, 6);
    current_->declared = true;
    current_->declared_cells += rows * columns;
    budget_.add(rows * columns * kCellCost);
  }

  void formula(std::uint16_t row, std::string_view record) {
    if (record.size() < 14) return;
    const std::string_view result = record.substr(6, 8);
    if (u16(result, 6) != 0xFFFF) {
      double value = 0;
      std::memcpy(&value, result.data(), sizeof value);
      auto text = double_text(value);
      if (!text) return set_column_a(row, {}, ListCell::Issue::kErrorValue);
      return set_column_a(row, std::move(*text), ListCell::Issue::kNone);
    }
    switch (result[0]) {
      case 0:  // text, in the STRING record that follows
        pending_string_ = true;
        pending_row_ = row;
        return set_column_a(row, {}, ListCell::Issue::kFormulaWithoutValue);
      case 1:
        return set_column_a(row, result[2] != 0 ? "TRUE" : "FALSE", ListCell::Issue::kNone);
      case 2:
        return set_column_a(row, {}, ListCell::Issue::kErrorValue);
      default:  // an empty text
        scan_.column_a[row] = ListCell{};
        return;
    }
  }

  void set_column_a(std::uint16_t row, std::string text, ListCell::Issue issue) {
    scan_.column_a[row] = ListCell{std::size_t{row} + 1, std::move(text), issue};
  }

  // Sheets without a DIMENSION get one from their cells; freexl then
  // allocates for whichever sheet is active at that moment, so each such
  // sheet is counted at the size of the largest.
  void finish() {
    if (!seen_bof_) damaged(tr("no workbook records"));
    std::uint64_t largest = 0;
    std::size_t undeclared = 0;
    for (const SheetSize& sheet : sheets_) {
      largest = std::max(largest, sheet.declared_cells);
      if (!sheet.declared) {
        ++undeclared;
        largest = std::max(
            largest, (std::uint64_t{sheet.max_row} + 2) * (std::uint64_t{sheet.max_column} + 2));
      }
    }
    for (std::size_t i = 0; i < undeclared; ++i) budget_.add(largest * kCellCost);
  }

  XlsScan& scan_;
  Budget& budget_;
  std::vector<std::uint32_t> sheet_offsets_;
  std::vector<SheetSize> sheets_;
  SheetSize* current_ = nullptr;
  int depth_ = 0;
  bool seen_bof_ = false;
  bool biff8_ = true;
  bool in_first_sheet_ = false;
  bool in_sst_ = false;
  bool pending_string_ = false;
  std::uint16_t pending_row_ = 0;
};

}  // namespace

XlsScan scan_xls(std::string_view file) {
  XlsScan scan;
  Budget budget;
  const CompoundFile compound(file);
  const std::string_view header = compound.header();
  std::vector<std::uint32_t> fat = read_fat(compound, budget);

  // freexl reads mini_fat_sectors sectors from (start - 1) * sector size,
  // as far as the file goes.
  const std::uint32_t mini_fat_sectors = u32(header, 64);
  if (mini_fat_sectors > 0) {
    const std::uint32_t from = (u32(header, 60) - 1u) * compound.sector_size();
    const std::uint64_t readable =
        from < compound.size() ? (compound.size() - from) / compound.sector_size() : 0;
    budget.add(std::min<std::uint64_t>(mini_fat_sectors, readable) * compound.entries_per_sector() *
               kFatEntryCost);
  }

  // freexl looks for the workbook in the first directory sector only.
  const std::string_view directory = compound.sector(u32(header, 48));
  if (directory.empty()) damaged(tr("the directory lies beyond the end"));
  DirectoryEntry root;
  bool have_root = false;
  std::optional<DirectoryEntry> workbook;
  for (std::uint32_t at = 0; at + 128 <= directory.size() && !workbook; at += 128) {
    DirectoryEntry entry = directory_entry(directory.substr(at, 128));
    if (entry.name == u"Root Entry") {
      root = entry;
      have_root = true;
    }
    if (entry.name == u"Workbook" || entry.name == u"Book") workbook = entry;
  }
  if (!workbook) {
    scan.other_document = describe_other(all_entries(compound, fat));
    return scan;
  }

  const std::uint32_t cutoff = mini_fat_sectors > 0 ? u32(header, 56) : 0;
  std::vector<std::uint32_t> chain;
  if (workbook->size <= cutoff) {
    // freexl reads the whole mini stream into memory and takes the workbook
    // from its start.
    if (!have_root) damaged(tr("no root entry"));
    chain = chain_of(compound, fat, root.start);
    if (std::uint64_t{root.size} > std::uint64_t{chain.size()} * compound.sector_size() ||
        workbook->size > root.size) {
      damaged(tr("the mini stream is shorter than it says"));
    }
    budget.add(root.size);
  } else {
    chain = chain_of(compound, fat, workbook->start);
    const std::uint64_t sectors =
        (std::uint64_t{workbook->size} + compound.sector_size() - 1) / compound.sector_size();
    // freexl reads the chain to its end whatever the size says.
    if (chain.size() != sectors) damaged(tr("the workbook stream's chain does not match its size"));
  }
  fat.clear();
  fat.shrink_to_fit();

  ChainReader stream(compound, std::move(chain), workbook->size);
  WorkbookWalk(scan, budget).walk(stream);
  scan.freexl_bytes = budget.used();
  return scan;
}

}  // namespace offerscan
