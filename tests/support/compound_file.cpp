/*
 * Builds compound files and BIFF8 workbook streams in memory as byte strings. compound_file first
 * plans every sector number and fills the FAT, then appends header, FAT, directory and stream data
 * in that same order, so the planned numbers match where the bytes land. The biff functions prefix
 * each body with its type and length, and biff_workbook joins such records into a stream that can
 * serve as a CompoundStream's data. No state is kept between calls.
 */
#include "support/compound_file.h"

#include <cstring>

namespace offerscan::testing {
namespace {

constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

// Rounds up to whole sectors: 513 bytes take 2, and 0 bytes take none.
std::uint32_t sectors_for(std::size_t bytes) {
  return static_cast<std::uint32_t>((bytes + kSectorSize - 1) / kSectorSize);
}

std::string u16le(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string u32le(std::uint32_t value) {
  return u16le(static_cast<std::uint16_t>(value & 0xFFFF)) +
         u16le(static_cast<std::uint16_t>(value >> 16));
}

std::string directory_entry(const std::u16string& name, std::uint8_t type, std::uint32_t child,
                            std::uint32_t right, std::uint32_t start, std::uint32_t size) {
  std::string entry(128, '\0');
  for (std::size_t i = 0; i < name.size() && i < 31; ++i) put_u16(entry, i * 2, name[i]);
  // The length is in bytes and counts the terminating zero: "Root Entry" has 10 units, so 22 is
  // stored.
  put_u16(entry, 0x40, static_cast<std::uint16_t>((name.size() + 1) * 2));
  entry[0x42] = static_cast<char>(type);
  entry[0x43] = 1;  // black
  put_u32(entry, 0x44, kFree);
  put_u32(entry, 0x48, right);
  put_u32(entry, 0x4C, child);
  put_u32(entry, 0x74, start);
  put_u32(entry, 0x78, size);
  return entry;
}

}  // namespace

// Overwrites bytes already there and never grows the string, so at + 1 must lie within it.
void put_u16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  put_u16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  put_u16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::size_t sector_offset(std::uint32_t number) {
  // The header fills the first 512 bytes, so sector 0 starts at 512 and sector 1 at 1024.
  return (std::size_t{number} + 1) * kSectorSize;
}

std::size_t fat_entry_offset(const CompoundLayout& layout, std::uint32_t sector) {
  // A FAT sector holds 128 four-byte entries. With fat_start 0, sector 130 has entry 2 of FAT
  // sector 1: 1024 + 8 = 1032.
  return sector_offset(layout.fat_start + sector / (kSectorSize / 4)) + (sector % 128) * 4;
}

std::string compound_file(const std::vector<CompoundStream>& streams, CompoundLayout* layout) {
  const std::uint32_t entries = static_cast<std::uint32_t>(streams.size()) + 1;
  const std::uint32_t directory_sectors = (entries + 3) / 4;
  std::uint32_t data_sectors = 0;
  for (const CompoundStream& stream : streams) data_sectors += sectors_for(stream.data.size());
  // The FAT also has to cover its own sectors, so the count grows until it fits. One directory
  // sector and 127 data sectors make 129 with one FAT sector, which exceeds 128 entries, so a
  // second is added.
  std::uint32_t fat_sectors = 1;
  while (fat_sectors * 128 < fat_sectors + directory_sectors + data_sectors) ++fat_sectors;

  std::vector<std::uint32_t> fat(fat_sectors * 128, kFree);
  for (std::uint32_t i = 0; i < fat_sectors; ++i) fat[i] = kFatSector;
  std::uint32_t next = fat_sectors;
  // Takes the next count sectors, links each to the following one and returns the first. With next
  // at 1, a count of 3 writes 2, 3 and end-of-chain into entries 1 to 3. A count of 0 takes
  // nothing and returns end-of-chain.
  const auto chain = [&](std::uint32_t count) {
    const std::uint32_t start = count == 0 ? kEndOfChain : next;
    for (std::uint32_t i = 0; i < count; ++i, ++next) {
      fat[next] = i + 1 == count ? kEndOfChain : next + 1;
    }
    return start;
  };
  CompoundLayout where;
  where.fat_start = 0;
  where.directory_start = chain(directory_sectors);
  for (const CompoundStream& stream : streams) {
    where.stream_starts.push_back(chain(sectors_for(stream.data.size())));
  }

  std::string file(kSectorSize, '\0');
  std::memcpy(file.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  put_u16(file, 24, 0x3E);
  put_u16(file, 26, 3);
  put_u16(file, 28, 0xFFFE);
  put_u16(file, 30, 9);
  put_u16(file, 32, 6);
  put_u32(file, 44, fat_sectors);
  put_u32(file, 48, where.directory_start);
  put_u32(file, 56, 4096);
  put_u32(file, 60, kEndOfChain);
  put_u32(file, 68, kEndOfChain);
  // FAT sectors start at sector 0, so slot i simply holds i.
  for (std::uint32_t i = 0; i < 109; ++i) put_u32(file, 76 + i * 4, i < fat_sectors ? i : kFree);

  for (std::uint32_t value : fat) file += u32le(value);
  std::string directory =
      directory_entry(u"Root Entry", 5, streams.empty() ? kFree : 1, kFree, kEndOfChain, 0);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // Entry 0 is the root, so stream i is entry i + 1 and its right sibling i + 2. The root's
    // child is entry 1, which makes the streams one right-linked list.
    const auto right = i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree;
    directory += directory_entry(streams[i].name, 2, kFree, right, where.stream_starts[i],
                                 static_cast<std::uint32_t>(streams[i].data.size()));
  }
  directory.resize(directory_sectors * kSectorSize, '\0');
  file += directory;
  for (const CompoundStream& stream : streams) {
    std::string data = stream.data;
    // Padding must fill exactly the sectors chained for this stream, or every later stream would
    // start at the wrong offset.
    data.resize(sectors_for(data.size()) * kSectorSize, '\0');
    file += data;
  }
  if (layout) *layout = where;
  return file;
}

std::string biff_record(std::uint16_t type, std::string_view body) {
  // The length field has 16 bits, so it matches the body only up to 65535 bytes.
  return u16le(type) + u16le(static_cast<std::uint16_t>(body.size())) + std::string(body);
}

std::string biff_number(std::uint16_t row, std::uint16_t column, double value) {
  std::string body = u16le(row) + u16le(column) + u16le(15);
  char bytes[8];
  // Copies the double in the host's byte order, which is the record's order on a little-endian
  // machine.
  std::memcpy(bytes, &value, 8);
  body.append(bytes, 8);
  return biff_record(0x0203, body);
}

std::string biff_label(std::uint16_t row, std::uint16_t column, std::string_view latin1) {
  return biff_record(0x0204, u16le(row) + u16le(column) + u16le(15) +
                                 u16le(static_cast<std::uint16_t>(latin1.size())) +
                                 std::string(1, '\0') + std::string(latin1));
}

std::string biff_dimension(std::uint32_t rows, std::uint16_t columns) {
  return biff_record(0x0200, u32le(0) + u32le(rows) + u16le(0) + u16le(columns) + u16le(0));
}

std::string biff_workbook(const std::vector<std::string>& sheet_records,
                          const std::string& globals_records) {
  const auto bof = [](std::uint16_t kind) {
    return biff_record(0x0809, u16le(0x0600) + u16le(kind) + u16le(0x0DBB) + u16le(0x07CC) +
                                   u32le(0) + u32le(0x06));
  };
  const std::string eof = biff_record(0x000A, "");
  std::vector<std::string> names;
  // Each sheet's record stores the offset of its BOF from the start of the stream, so the full
  // size of the globals must be known before the first is written.
  std::size_t globals_size = bof(0x0005).size() + globals_records.size() + eof.size();
  for (std::size_t i = 0; i < sheet_records.size(); ++i) {
    names.push_back("Sheet" + std::to_string(i + 1));
    globals_size += 4 + 8 + names.back().size();
  }
  std::string globals = bof(0x0005) + globals_records;
  std::string sheets;
  for (std::size_t i = 0; i < sheet_records.size(); ++i) {
    // With two empty sheets and no extra globals, the globals take 20 + 4 + 2 * 18 = 60 bytes, so
    // the sheets start at 60 and 84.
    const auto offset = static_cast<std::uint32_t>(globals_size + sheets.size());
    globals += biff_record(0x0085, u32le(offset) + std::string(1, '\0') + std::string(1, '\0') +
                                       std::string(1, static_cast<char>(names[i].size())) +
                                       std::string(1, '\0') + names[i]);
    sheets += bof(0x0010) + sheet_records[i] + eof;
  }
  return globals + eof + sheets;
}

}  // namespace offerscan::testing
