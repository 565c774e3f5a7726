// Hostile spreadsheets, made byte by byte in a scratch folder: deflate bombs,
// sizes that lie, shared and cut-short zip structures, entity expansion,
// escaping names, wrong encodings. Both readers (the phone list and the result
// workbook) must refuse each with a one-line SpreadsheetError naming the file,
// or (for parts the workbook keeps as stored bytes and never inflates) load
// without touching them, and either way quickly and in little memory. Every
// read runs in a child process so that its time and peak memory are its own;
// the figures are printed.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/lists/list_cells.h"
#include "platform/xlsx/workbook.h"
#include "support/compound_file.h"
#include "support/raw_zip.h"
#include "support/scratch_dir.h"

namespace offerscan {
namespace {

using testing::deflate_filled;
using testing::deflate_text;
using testing::Deflated;
using testing::RawZipEntry;
using testing::ScratchDir;

constexpr std::uint64_t kGiB = 1ull << 30;
// A ceiling against runaway work (minutes), not a speed figure: a sanitizer
// build on a loaded two-core machine reads the slowest case in about 2 s; the
// memory ceiling below is what tells a bounded read from one that holds all.
constexpr double kTimeLimitSeconds = 4.0;
constexpr long kRssGrowthLimitKiB = 100 << 10;

const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kSheetPart = "xl/worksheets/sheet1.xml";
const std::string kSharedStringsPart = "xl/sharedStrings.xml";

const std::string kSheet =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
    "<row r=\"2\"><c r=\"A2\"><v>13900139000</v></c></row></sheetData></worksheet>";
const std::string kSharedStrings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>13800138000</t></si></sst>";

std::string workbook_rels(const std::string& sheet_target) {
  return "<Relationships><Relationship Id=\"rId1\" Type=\"" + kRel + "/worksheet\" Target=\"" +
         sheet_target + "\"/><Relationship Id=\"rId2\" Type=\"" + kRel +
         "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
}

// A complete workbook of one sheet and its shared strings; the sheet is the
// second to last entry and the shared strings the last.
std::vector<RawZipEntry> workbook_entries(
    Deflated sheet = deflate_text(kSheet), Deflated shared_strings = deflate_text(kSharedStrings),
    const std::string& sheet_target = "worksheets/sheet1.xml") {
  std::vector<RawZipEntry> entries;
  auto add = [&](std::string name, Deflated content) {
    entries.push_back(RawZipEntry{std::move(name), std::move(content), {}, {}});
  };
  add("[Content_Types].xml",
      deflate_text("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"));
  add("_rels/.rels",
      deflate_text("<Relationships><Relationship Id=\"rId1\" Type=\"" + kRel +
                   "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
  add("xl/workbook.xml",
      deflate_text(
          "<workbook xmlns:r=\"" + kRel +
          "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"));
  add("xl/_rels/workbook.xml.rels", deflate_text(workbook_rels(sheet_target)));
  add(kSheetPart, std::move(sheet));
  add(kSharedStringsPart, std::move(shared_strings));
  return entries;
}

// 1 GiB of zeros deflates to about 1 MiB; made once for the cases that use it.
const Deflated& gigabyte_of_zeros() {
  static const Deflated zeros = deflate_filled("", '\0', kGiB, "");
  return zeros;
}

// What one read in a child process came to.
struct Measured {
  std::string outcome;  // "ok", "refused: <message>", or what else happened
  double seconds = 0;
  long start_rss_kib = 0;
  long peak_rss_kib = 0;
};

long current_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Runs `action` in a child process. A child still running after 30 s is
// killed and reported as hanging.
Measured measure_in_child(const std::function<void()>& action) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {"pipe failed"};
  std::cout.flush();
  const pid_t pid = fork();
  if (pid < 0) return {"fork failed"};
  if (pid == 0) {
    close(pipe_fds[0]);
    const long start_rss = current_rss_kib();
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    try {
      action();
      outcome = "ok";
    } catch (const SpreadsheetError& error) {
      outcome = std::string("refused: ") + error.what();
    } catch (const std::exception& error) {
      outcome = std::string("other exception: ") + error.what();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const std::string report =
        std::to_string(took.count()) + " " + std::to_string(start_rss) + " " + outcome;
    if (write(pipe_fds[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string report;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    pollfd fd{pipe_fds[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      report.clear();
      break;
    }
    char buffer[4096];
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    report.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);

  Measured measured;
  measured.peak_rss_kib = usage.ru_maxrss;
  std::istringstream in(report);
  if (!(in >> measured.seconds >> measured.start_rss_kib)) {
    measured.outcome = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                           : "hung or died without a report";
    return measured;
  }
  in.get();
  std::getline(in, measured.outcome, '\0');
  return measured;
}

struct HostileCase {
  const char* name;
  std::function<std::vector<RawZipEntry>()> entries;  // unused when `bytes` is set
  std::function<std::string()> bytes;
  const char* read_refusal;  // a part of read_phone_list's message
  // A part of Workbook::load's message; null when the workbook loads, because
  // the hostile part is one that it keeps as stored bytes and never inflates.
  const char* load_refusal;
};

std::vector<RawZipEntry> with_declared_size(std::vector<RawZipEntry> entries, std::size_t index,
                                            std::uint64_t size) {
  entries.at(index).declared_size = size;
  return entries;
}

std::string cut_at(std::size_t (*where)(const std::string&)) {
  const std::string whole = testing::raw_zip(workbook_entries());
  return whole.substr(0, where(whole));
}

// A sheet of 10 MB that deflates about 10:1, below the ratio limit.
Deflated ten_megabyte_sheet() {
  std::string rows;
  for (long r = 1; rows.size() < 10'000'000; ++r) {
    rows +=
        "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r * 7919) + "</v></c></row>";
  }
  return deflate_text("<worksheet><sheetData>" + rows + "</sheetData></worksheet>");
}

// The blanks inside the value of cell A1: a reader that gathers a cell's text
// holds them until a limit stops the inflating.
const Deflated& gigabyte_of_blanks_in_one_cell() {
  static const Deflated blanks =
      deflate_filled("<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", ' ',
                     kGiB, "</t></is></c></row></sheetData></worksheet>");
  return blanks;
}

const Deflated& gigabyte_of_blanks_in_sheet() {
  static const Deflated blanks =
      deflate_filled("<worksheet><sheetData>", ' ', kGiB, "</sheetData></worksheet>");
  return blanks;
}

std::string billion_laughs() {
  std::string dtd = "<!DOCTYPE sst [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  return dtd + "]><sst><si><t>&l9;</t></si></sst>";
}

constexpr std::size_t kSheetIndex = 4;
constexpr std::size_t kSharedStringsIndex = 5;

const HostileCase kCases[] = {
    // The bombs come first: the peak memory of a child includes what the
    // parent held when it forked. A NUL is no XML, so zeros stop the phone
    // list's parser at once; blanks in a sheet keep it going until a limit.
    {"1 GiB of zeros as the sheet, true size", [] { return workbook_entries(gigabyte_of_zeros()); },
     nullptr, "damaged part xl/worksheets/sheet1.xml", "sheet1.xml inflates beyond 256 MiB"},
    {"1 GiB of blanks in the sheet, true size",
     [] { return workbook_entries(gigabyte_of_blanks_in_sheet()); }, nullptr,
     "sheet1.xml inflates more than 100:1", "sheet1.xml inflates beyond 256 MiB"},
    {"1 GiB of blanks in the sheet, declared 10 bytes",
     [] {
       return with_declared_size(workbook_entries(gigabyte_of_blanks_in_sheet()), kSheetIndex, 10);
     },
     nullptr, "sheet1.xml inflates more than 100:1", "sheet1.xml inflates more than 100:1"},
    {"1 GiB of blanks inside one cell",
     [] { return workbook_entries(gigabyte_of_blanks_in_one_cell()); }, nullptr,
     "sheet1.xml inflates more than 100:1", "sheet1.xml inflates beyond 256 MiB"},
    {"1 GiB of zeros as the shared strings",
     [] { return workbook_entries(deflate_text(kSheet), gigabyte_of_zeros()); }, nullptr,
     "damaged part xl/sharedStrings.xml", "sharedStrings.xml inflates beyond 256 MiB"},
    // Three million tiny shared strings, varied enough to stay under the
    // inflate ratio: kept whole, their texts alone would pass 100 MB.
    {"3,000,000 tiny shared strings",
     [] {
       std::string items = "<sst>";
       for (long i = 0; i < 3'000'000; ++i) {
         items += "<si><t>" + std::to_string(i * 7919 % 1000003) + "</t></si>";
       }
       return workbook_entries(deflate_text(kSheet), deflate_text(items + "</sst>"));
     },
     nullptr, "more than 1048576 different texts", nullptr},
    {"sheet and shared strings share one local entry",
     [] {
       auto entries = workbook_entries();
       entries[kSharedStringsIndex].shares_data_of = kSheetIndex;
       return entries;
     },
     nullptr, "damaged zip archive", "damaged zip archive"},
    {"1001 entries",
     [] {
       auto entries = workbook_entries();
       while (entries.size() < 1001) {
         entries.push_back(
             RawZipEntry{"xl/media/f" + std::to_string(entries.size()), deflate_text(""), {}, {}});
       }
       return entries;
     },
     nullptr, "too many entries (1001, at most 1000)", "too many entries (1001, at most 1000)"},
    {"sheet declared 10 bytes, inflates to 10 MB",
     [] { return with_declared_size(workbook_entries(ten_megabyte_sheet()), kSheetIndex, 10); },
     nullptr, "its header says 10)", "its header says 10)"},
    {"sheet declared 10 GiB, inflates to a few hundred bytes",
     [] { return with_declared_size(workbook_entries(), kSheetIndex, 10 * kGiB); }, nullptr,
     "its header says 10737418240)", "sheet1.xml inflates beyond 256 MiB"},
    {"billion laughs in the shared strings",
     [] { return workbook_entries(deflate_text(kSheet), deflate_text(billion_laughs())); }, nullptr,
     "part xl/sharedStrings.xml declares a DTD", nullptr},
    {"an entry named ../../evil.sh",
     [] {
       auto entries = workbook_entries();
       entries.push_back(RawZipEntry{"../../evil.sh", deflate_text("#!/bin/sh\n"), {}, {}});
       return entries;
     },
     nullptr, "entry ../../evil.sh lies outside the package",
     "entry ../../evil.sh lies outside the package"},
    {"an entry named xl\\..\\..\\evil.sh",
     [] {
       auto entries = workbook_entries();
       entries.push_back(RawZipEntry{"xl\\..\\..\\evil.sh", deflate_text(""), {}, {}});
       return entries;
     },
     nullptr, "lies outside the package", "lies outside the package"},
    {"the sheet's relationship targets ../../../etc/passwd",
     [] {
       return workbook_entries(deflate_text(kSheet), deflate_text(kSharedStrings),
                               "../../../etc/passwd");
     },
     nullptr, "(target ../../../etc/passwd lies outside the package)",
     "(target ../../../etc/passwd lies outside the package)"},
    {"shared strings declared GBK",
     [] {
       return workbook_entries(deflate_text(kSheet),
                               deflate_text("<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
                                            "<sst><si><t>\xD6\xD0</t></si></sst>"));
     },
     nullptr, "part xl/sharedStrings.xml is not UTF-8", nullptr},
    {"a shared string that is not UTF-8",
     [] {
       return workbook_entries(deflate_text(kSheet),
                               deflate_text("<sst><si><t>138\xC0\xAF\xFF</t></si></sst>"));
     },
     nullptr, "damaged part xl/sharedStrings.xml", nullptr},
    {"cut in the middle", nullptr,
     [] { return cut_at([](const std::string& whole) { return whole.size() / 2; }); },
     "the file is incomplete, download or copy it again",
     "the file is incomplete, download or copy it again"},
    {"cut in the central directory", nullptr,
     [] {
       return cut_at(
           [](const std::string& whole) { return testing::central_directory_offset(whole) + 60; });
     },
     "the file is incomplete, download or copy it again",
     "the file is incomplete, download or copy it again"},
    // A download resumed past a gap: the end record is there, the directory
    // it places is not.
    {"its middle lost, its end kept", nullptr,
     [] {
       const std::string whole = testing::raw_zip(workbook_entries());
       const std::size_t end = whole.rfind(std::string_view("PK\x05\x06", 4));
       return whole.substr(0, whole.size() / 3) + whole.substr(end);
     },
     "the file is incomplete, download or copy it again",
     "the file is incomplete, download or copy it again"},
};

// Checks one measured read against the refusal expected of it (null: loads).
void expect_outcome(const Measured& measured, const std::string& path, const char* refusal) {
  if (refusal == nullptr) {
    EXPECT_EQ(measured.outcome, "ok");
  } else {
    const std::string prefix = "refused: " + path + ": ";
    EXPECT_EQ(measured.outcome.rfind(prefix, 0), 0u) << measured.outcome;
    EXPECT_NE(measured.outcome.find(refusal, prefix.size()), std::string::npos) << measured.outcome;
    EXPECT_EQ(measured.outcome.find('\n'), std::string::npos) << measured.outcome;
  }
  EXPECT_LT(measured.seconds, kTimeLimitSeconds);
  EXPECT_LT(measured.peak_rss_kib - measured.start_rss_kib, kRssGrowthLimitKiB);
}

void print_figures(const char* name, const char* reader, const Measured& measured) {
  std::printf("[figures] %-52s %-15s %8.3f s  peak RSS %6ld KiB (+%ld)  %s\n", name, reader,
              measured.seconds, measured.peak_rss_kib,
              measured.peak_rss_kib - measured.start_rss_kib, measured.outcome.c_str());
}

TEST(HostileSpreadsheetTest, BothReadersRefuseOrIgnoreHostileFilesQuicklyInLittleMemory) {
  ScratchDir dir;
  int n = 0;
  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("hostile" + std::to_string(++n) + ".xlsx");
    testing::write_file(path, c.bytes ? c.bytes() : testing::raw_zip(c.entries()));

    const Measured read = measure_in_child([&] { read_phone_list(path); });
    print_figures(c.name, "read_phone_list", read);
    expect_outcome(read, path, c.read_refusal);

    const Measured load = measure_in_child([&] { Workbook::load(path); });
    print_figures(c.name, "Workbook::load", load);
    expect_outcome(load, path, c.load_refusal);
  }
}

TEST(HostileSpreadsheetTest, Zip64WorkbookIsReadAndExtended) {
  ScratchDir dir;
  const std::string path = dir.file("zip64.xlsx");
  testing::write_file(path, testing::raw_zip(workbook_entries(), {.zip64 = true}));

  EXPECT_EQ(read_phone_list(path), (std::vector<std::string>{"13800138000", "13900139000"}));
  Workbook wk = Workbook::load(path);
  EXPECT_EQ(wk.active_sheet().last_row(), 2u);
  wk.active_sheet().append_row({std::string("13700137000")});
  const std::string saved = dir.file("saved.xlsx");
  wk.save(saved);
  EXPECT_EQ(read_phone_list(saved),
            (std::vector<std::string>{"13800138000", "13900139000", "13700137000"}));
  EXPECT_EQ(Workbook::load(saved).active_sheet().last_row(), 3u);
}

// Hostile text and .xls lists: each is written to `path` by `make`, then read
// by read_list_cells in a child. A null refusal means the list is read (its
// cells bounded).
struct HostileListCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* refusal;
};

// A file of `size` bytes that takes no room: its size alone is what is tested.
void write_sparse(const std::string& path, std::string_view head, std::uint64_t size) {
  testing::write_file(path, head);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

void write_repeated(const std::string& path, std::string_view head, std::string_view unit,
                    std::uint64_t count) {
  std::ofstream out(path, std::ios::binary);
  out << head;
  std::string block;
  for (int i = 0; i < 4096; ++i) block += unit;
  for (std::uint64_t i = 0; i < count / 4096; ++i) out << block;
  for (std::uint64_t i = 0; i < count % 4096; ++i) out << unit;
}

std::string workbook_file(const std::vector<std::string>& sheets,
                          testing::CompoundLayout* layout = nullptr) {
  return testing::compound_file(
      {{u"Workbook", testing::biff_workbook(sheets)}, {u"Filler", std::string(512, '\0')}}, layout);
}

const HostileListCase kListCases[] = {
    {"text list of 300 MiB (sparse)",
     [](const std::string& path) { write_sparse(path, std::string(4096, '1'), 300ull << 20); },
     "text list larger than 256 MiB"},
    {"a quote never closed, 100 MiB of digits",
     [](const std::string& path) { write_repeated(path, "\"", "1234567890", 10ull << 20); },
     nullptr},
    {"1,100,000 records of one digit",
     [](const std::string& path) { write_repeated(path, "", "1\n", 1'100'000); },
     "more than 1048576 rows in the first column"},
    {"text, then bytes of neither encoding after 4 KiB",
     [](const std::string& path) {
       testing::write_file(path, std::string(8192, '1') + "\n\x80\xFF" + std::string(1 << 20, '1'));
     },
     "is neither UTF-8 nor GB18030 text (byte 8194)"},
    {".xls of 100 MiB (sparse)",
     [](const std::string& path) {
       write_sparse(path, workbook_file({testing::biff_number(0, 0, 1)}), 100ull << 20);
     },
     ".xls workbook larger than 64 MiB"},
    // A chain that comes back to itself; refused before freexl reads it.
    {".xls whose workbook chain loops",
     [](const std::string& path) {
       testing::CompoundLayout layout;
       std::string file = workbook_file({std::string(600, '\0')}, &layout);
       testing::put_u32(file, testing::fat_entry_offset(layout, layout.stream_starts[0] + 1),
                        layout.stream_starts[0]);
       testing::write_file(path, file);
     },
     "a sector chain loops at sector"},
    // freexl allocates and clears every declared cell of every sheet on open:
    // for this file, 10 s and 2 GiB.
    {".xls of 8 sheets declaring 65536 x 256 cells",
     [](const std::string& path) {
       testing::write_file(
           path, workbook_file(std::vector<std::string>(
                     8, testing::biff_dimension(65536, 256) + testing::biff_number(0, 0, 1))));
     },
     "would take more than 64 MiB to read"},
    {".xls of a sheet declaring 4294967295 rows",
     [](const std::string& path) {
       testing::write_file(path, workbook_file({testing::biff_dimension(0xFFFFFFFF, 1)}));
     },
     "would take more than 64 MiB to read"},
    {".xls of sheets without a DIMENSION and a cell at row 65535, column 255",
     [](const std::string& path) {
       testing::write_file(
           path, workbook_file(std::vector<std::string>(2, testing::biff_number(65535, 255, 1))));
     },
     "would take more than 64 MiB to read"},
    // Each turn of the loop makes freexl read 127 FAT sectors again.
    {".xls whose DIFAT loops, declaring 4294967295 DIFAT sectors",
     [](const std::string& path) {
       testing::CompoundLayout layout;
       std::string file = workbook_file({testing::biff_number(0, 0, 1)}, &layout);
       const std::uint32_t difat = layout.stream_starts[1];
       for (std::uint32_t i = 0; i < 127; ++i) {
         testing::put_u32(file, testing::sector_offset(difat) + i * 4, layout.fat_start);
       }
       testing::put_u32(file, testing::sector_offset(difat) + 127 * 4, difat);
       testing::put_u32(file, 68, difat);
       testing::put_u32(file, 72, 0xFFFFFFFF);
       testing::write_file(path, file);
     },
     "would take more than 64 MiB to read"},
    // freexl converts as many bytes as the entry says from a 64-byte field.
    {".xls whose directory entry names 65535 bytes",
     [](const std::string& path) {
       testing::CompoundLayout layout;
       std::string file = workbook_file({testing::biff_number(0, 0, 1)}, &layout);
       testing::put_u16(file, testing::sector_offset(layout.directory_start) + 128 + 0x40, 0xFFFF);
       testing::write_file(path, file);
     },
     "a directory name of 65535 bytes"},
    {".xls whose workbook says 1 GiB on a chain of one sector",
     [](const std::string& path) {
       testing::CompoundLayout layout;
       std::string file = workbook_file({testing::biff_number(0, 0, 1)}, &layout);
       testing::put_u32(file, testing::sector_offset(layout.directory_start) + 128 + 0x78,
                        1u << 30);
       testing::write_file(path, file);
     },
     "the workbook stream's chain does not match its size"},
};

TEST(HostileSpreadsheetTest, TextAndXlsListsAreRefusedOrBoundedQuicklyInLittleMemory) {
  ScratchDir dir;
  int n = 0;
  for (const HostileListCase& c : kListCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("hostile-list" + std::to_string(++n));
    c.make(path);
    const Measured read = measure_in_child([&] { read_list_cells(path); });
    print_figures(c.name, "read_list_cells", read);
    expect_outcome(read, path, c.refusal);
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace offerscan
