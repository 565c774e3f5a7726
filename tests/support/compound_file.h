// .xls files written byte by byte, for tests that need what no spreadsheet
// program writes: sector chains that loop, sheets that declare millions of
// cells, directories that lie. A compound file (version 3, 512-byte
// sectors, every stream in regular sectors) around streams given as bytes,
// and the BIFF8 records of a workbook stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace offerscan::testing {

struct CompoundStream {
  std::u16string name;  // "Workbook", "WordDocument", ...
  std::string data;
};

// Where the parts of a compound file lie, for tests that tamper with them.
struct CompoundLayout {
  std::uint32_t fat_start = 0;  // first FAT sector; FAT sectors are consecutive
  std::uint32_t directory_start = 0;
  std::vector<std::uint32_t> stream_starts;  // first sector of each stream
};

std::string compound_file(const std::vector<CompoundStream>& streams,
                          CompoundLayout* layout = nullptr);

// Little-endian stores into a file's bytes.
void put_u16(std::string& bytes, std::size_t at, std::uint16_t value);
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value);
// The byte offset of sector `number` and of its FAT entry.
std::size_t sector_offset(std::uint32_t number);
std::size_t fat_entry_offset(const CompoundLayout& layout, std::uint32_t sector);

// BIFF8 records.
std::string biff_record(std::uint16_t type, std::string_view body);
std::string biff_number(std::uint16_t row, std::uint16_t column, double value);
std::string biff_label(std::uint16_t row, std::uint16_t column, std::string_view latin1);
std::string biff_dimension(std::uint32_t rows, std::uint16_t columns);

// A workbook stream: globals (BOF, one BOUNDSHEET a sheet, EOF), then each
// sheet's substream (BOF, its records, EOF). Sheets are worksheets named
// Sheet1, Sheet2, ... `globals` (formats, XFs) stands after the globals' BOF.
std::string biff_workbook(const std::vector<std::string>& sheet_records,
                          const std::string& globals = {});

}  // namespace offerscan::testing
