// Saving the result workbook when the system fails it: errors injected into
// single system calls of one save (strace), the order of those calls, and a
// real full disk under the built offerscan. Whatever fails before the rename
// leaves the previous file byte for byte and no temporary file; a folder that
// cannot be flushed after the rename is a failed save too, with the complete
// new file in place.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/xlsx/workbook.h"
#include "sim/simulator.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/subscriber_scenarios.h"

namespace offerscan {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

const std::string kDriver = OFFERSCAN_BINARY_DIR "/tests/tools/offerscan-save-driver";
const std::string kProgram = OFFERSCAN_BINARY_DIR "/offerscan";

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string out;
  std::string err;
};

// Runs a shell command with its two output streams kept apart.
Outcome run_shell(const std::string& command, const std::string& err_path) {
  Outcome run;
  FILE* pipe = popen((command + " 2>" + testing::shell_quoted(err_path)).c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.err = testing::read_file(err_path);
  return run;
}

constexpr const char* kUntracedLeaks = "ASAN_OPTIONS=detect_leaks=0 ";

bool have_strace() {
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

class SaveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    ASSERT_EQ(run_shell(testing::shell_quoted(kDriver) + " build " +
                            testing::shell_quoted(target_) + " 3",
                        err_)
                  .status,
              0);
    previous_ = testing::read_file(target_);
  }

  // The driver appending one row and saving, under strace with `options`.
  // LeakSanitizer cannot run under ptrace, so a sanitizer build leaves it off
  // in traced children.
  Outcome save_under_strace(const std::string& options) {
    return run_shell(std::string(kUntracedLeaks) + "strace -f -o " + testing::shell_quoted(trace_) +
                         " -y " + options + " " + testing::shell_quoted(kDriver) + " append " +
                         testing::shell_quoted(target_) + " 1",
                     err_);
  }

  // Which call of `syscall` in one plain save is the first whose traced line
  // holds `marker` (1-based), or 0.
  int nth_call(const std::string& syscall, const std::string& marker) {
    const std::string copy = dir_.file("probe.xlsx");
    fs::copy_file(target_, copy, fs::copy_options::overwrite_existing);
    const std::string log = dir_.file("probe.trace");
    run_shell(std::string(kUntracedLeaks) + "strace -f -y -o " + testing::shell_quoted(log) +
                  " -e trace=" + syscall + " " + testing::shell_quoted(kDriver) + " append " +
                  testing::shell_quoted(copy) + " 1 >/dev/null",
              err_);
    std::istringstream lines(testing::read_file(log));
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
      if (line.find(syscall + "(") == std::string::npos) continue;
      if (line.find("resumed>") != std::string::npos) continue;
      ++n;
      if (line.find(marker) != std::string::npos) return n;
    }
    return 0;
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  std::string rows_held() {
    return run_shell(testing::shell_quoted(kDriver) + " check " + testing::shell_quoted(target_),
                     err_)
        .out;
  }

  testing::ScratchDir dir_;
  std::string target_ = dir_.file("result.xlsx");
  std::string trace_ = dir_.file("save.trace");
  std::string err_ = dir_.file("stderr.txt");
  std::string previous_;
};

TEST_F(SaveFaults, AnInjectedErrorLeavesThePreviousFileOrReportsTheUnflushedNewOne) {
  struct Case {
    const char* syscall;
    const char* marker;  // picks the call of the save among the program's calls
    const char* error;
    const char* reason;
    bool after_rename;
  } cases[] = {
      {"pwrite64", ".tmp-", "ENOSPC", "No space left on device", false},
      {"pwrite64", ".tmp-", "EIO", "Input/output error", false},
      {"pwrite64", ".tmp-", "EDQUOT", "Disk quota exceeded", false},
      {"fsync", ".tmp-", "EIO", "Input/output error", false},
      {"fsync", ".tmp-", "ENOSPC", "No space left on device", false},
      {"close", ".tmp-", "EIO", "Input/output error", false},
      {"rename", ".tmp-", "EIO", "Input/output error", false},
      {"rename", ".tmp-", "ENOSPC", "No space left on device", false},
      {"rename", ".tmp-", "EACCES", "Permission denied", false},
      {"openat", ".tmp-", "ENOSPC", "No space left on device", false},
      {"fsync", "", "EIO", "Input/output error", true},
  };
  const std::string folder = dir_.path().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.syscall) + " " + c.error);
    // The folder's flush is the fsync whose descriptor is the folder itself.
    const std::string marker = c.after_rename ? "<" + folder + ">" : c.marker;
    const int n = nth_call(c.syscall, marker);
    ASSERT_GT(n, 0) << "no " << c.syscall << " call matching " << marker;
    std::ofstream(target_, std::ios::binary | std::ios::trunc) << previous_;

    const Outcome run = save_under_strace("-e inject=" + std::string(c.syscall) +
                                          ":error=" + c.error + ":when=" + std::to_string(n));

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.find("saved"), std::string::npos) << "a failed save claimed";
    EXPECT_NE(run.err.find(target_ + ": cannot save: " + c.reason), std::string::npos) << run.err;
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    if (c.after_rename) {
      EXPECT_EQ(rows_held(), "rows 4\n");
    } else {
      EXPECT_TRUE(testing::read_file(target_) == previous_) << "the previous file changed";
    }
  }
}

TEST_F(SaveFaults, OneSaveWritesFlushesRenamesThenFlushesTheFolderAndNeverOpensTheTarget) {
  const Outcome run = save_under_strace(
      "-e trace=open,openat,creat,truncate,ftruncate,write,pwrite64,fsync,fdatasync,rename,"
      "renameat,renameat2");
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(testing::read_file(trace_));
  std::string line;
  std::vector<std::string> steps;
  const std::string folder = dir_.path().string();
  const std::string target_argument = "\"" + target_ + "\", ";
  int target_opens = 0;  // the load reads it, so the check below is not empty
  while (std::getline(lines, line)) {
    const auto at = line.find(target_argument);
    if (line.find("open") == 0 || line.find(" open") != std::string::npos) {
      if (at != std::string::npos) {
        ++target_opens;
        const std::string flags = line.substr(at + target_argument.size());
        for (const char* flag : {"O_WRONLY", "O_RDWR", "O_TRUNC", "O_CREAT"}) {
          EXPECT_EQ(flags.find(flag), std::string::npos) << line;
        }
      }
    }
    EXPECT_EQ(line.find("truncate(\"" + target_), std::string::npos) << line;
    const bool on_temp = line.find(".tmp-") != std::string::npos;
    std::string step;
    if (line.find("pwrite64(") != std::string::npos && on_temp) step = "write";
    if (line.find("write(") != std::string::npos && on_temp) step = "write";
    if (line.find("fsync(") != std::string::npos && on_temp) step = "fsync temp";
    if (line.find("fsync(") != std::string::npos &&
        line.find("<" + folder + ">") != std::string::npos) {
      step = "fsync folder";
    }
    if (line.find("rename") != std::string::npos && on_temp) step = "rename";
    if (!step.empty() && (steps.empty() || steps.back() != step)) steps.push_back(step);
  }
  EXPECT_GT(target_opens, 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"write", "fsync temp", "rename", "fsync folder"}));
}

// The built tool on a real full disk: the phone list and its result share a
// small tmpfs in a private mount namespace, and the row's texts are bigger than
// what is left there, so the header is saved and the row's save is not.
TEST(FullDisk, TheRunEndsWithTheMessageAndStatus1AndThePreviousFileStays) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unshare -m";
  testing::ScratchDir dir;
  std::mt19937 random(11);
  // Texts are cut to Excel's 32,767 characters per cell, so the row is made
  // big by five cells of random text (about 25 KB each once deflated).
  const auto big = [&random] {
    std::string text;
    for (int i = 0; i < 32'767; ++i) text += static_cast<char>('0' + random() % 75);
    return text;
  };
  ordered_json subscriber = testing::good_subscriber();
  subscriber["phone"]["ok"]["CUST_NAME"] = big();
  subscriber["phone"]["ok"]["PROD_PRC_NAME"] = big();
  for (const char* key : {"city_code", "area_code", "grid_code"}) {
    subscriber["details"]["ok"][0][key] = big();
  }
  sim::Simulator sim(testing::scenario_of({{"13800000001", subscriber}}));
  sim.start();

  {
    Workbook list = Workbook::create();
    list.active_sheet().append_row({CellValue(std::string("13800000001"))});
    list.save(dir.file("phones.xlsx"));
  }
  std::ofstream(dir.file("answers.txt")) << "/mnt/phones.xlsx\n"
                                         << testing::kSession << "\n流量\n5G\n月享\n";
  const std::string mount = dir.file("mnt");
  fs::create_directory(mount);
  // Inside the namespace the tmpfs is mounted at a fixed place so the result
  // path is known; the header-only file is kept aside for the comparison.
  const std::string script =
      "set -e; mount -t tmpfs -o size=96k tmpfs " + testing::shell_quoted(mount) +
      "; mount --bind " + testing::shell_quoted(mount) + " /mnt; cp " +
      testing::shell_quoted(dir.file("phones.xlsx")) +
      " /mnt/; set +e; OFFERSCAN_SERVICE_URL=" + sim.base_url() + " " +
      testing::shell_quoted(kProgram) + " < " + testing::shell_quoted(dir.file("answers.txt")) +
      " >" + testing::shell_quoted(dir.file("out.txt")) + "; echo $? > " +
      testing::shell_quoted(dir.file("status.txt")) + "; ls -a /mnt > " +
      testing::shell_quoted(dir.file("listing.txt")) +
      "; for f in /mnt/phones2*[0-9].xlsx; do cp \"$f\" " +
      testing::shell_quoted(dir.file("kept.xlsx")) + "; done";
  const Outcome run =
      run_shell("unshare -m sh -c " + testing::shell_quoted(script), dir.file("err.txt"));
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(testing::read_file(dir.file("status.txt")), "1\n");
  const std::string out = testing::read_file(dir.file("out.txt"));
  const std::string err = run.err;
  const std::string reason = ": cannot save: No space left on device\n";
  ASSERT_GT(out.size(), reason.size());
  EXPECT_EQ(out.substr(out.size() - reason.size()), reason) << out;
  const auto line_start = out.rfind('\n', out.size() - reason.size()) + 1;
  // The failure line names the number being processed and its row.
  EXPECT_EQ(out.find("number 13800000001 (row 1 of the list): /mnt/phones2", line_start),
            line_start)
      << out;
  EXPECT_NE(err.find("0 rows written"), std::string::npos) << err;
  const std::string listing = testing::read_file(dir.file("listing.txt"));
  EXPECT_EQ(listing.find(".tmp-"), std::string::npos) << listing;
  // The file still holds its header row only.
  Workbook kept = Workbook::load(dir.file("kept.xlsx"));
  EXPECT_EQ(kept.active_sheet().last_row(), 1u);
}

}  // namespace
}  // namespace offerscan
