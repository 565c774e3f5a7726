// The session value typed at its prompt goes to the service's socket and
// nowhere else: every write of the built offerscan is traced (strace -y names
// each descriptor's file or socket), the result's parts are read inflated,
// and the running process's command line and environment are read from /proc.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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
using namespace std::chrono_literals;

const std::string kProgram = OFFERSCAN_BINARY_DIR "/offerscan";

std::string child_of(pid_t pid) {
  return testing::read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                            "/children");
}

TEST(Secrecy, TheSessionValueIsWrittenOnlyToTheServiceSocket) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  testing::ScratchDir dir;
  // The second number's answer waits, so the process can be looked at running.
  ordered_json slow = testing::good_subscriber();
  slow["phone"]["delay_ms"] = 1500;
  sim::Simulator sim(
      testing::scenario_of({{"13800000001", testing::good_subscriber()}, {"13800000002", slow}}));
  sim.start();
  {
    Workbook list = Workbook::create();
    for (const char* phone : {"13800000001", "13800000002"}) {
      list.active_sheet().append_row({CellValue(std::string(phone))});
    }
    list.save(dir.file("phones.xlsx"));
  }
  std::ofstream(dir.file("answers.txt")) << dir.file("phones.xlsx") << "\n"
                                         << testing::kSession << "\n流量\n5G\n月享\n";
  const std::string trace = dir.file("writes.trace");

  const pid_t tracer = fork();
  if (tracer == 0) {
    const int in = open(dir.file("answers.txt").c_str(), O_RDONLY);
    const int out = open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("OFFERSCAN_SERVICE_URL", sim.base_url().c_str(), 1);
    // LeakSanitizer cannot run under ptrace (sanitizer builds only).
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execlp("strace", "strace", "-f", "-y", "-s", "65536", "-o", trace.c_str(), "-e",
           "trace=write,writev,pwrite64,pwritev,sendto,sendmsg", kProgram.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the second answer is awaited: the program's command line and
  // environment as any local user could read them.
  std::string cmdline;
  std::string environ_text;
  for (int i = 0; i < 200 && cmdline.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    const std::string child = child_of(tracer);
    if (child.empty() || sim.requests().size() < 6) continue;
    const std::string pid = child.substr(0, child.find(' '));
    cmdline = testing::read_file("/proc/" + pid + "/cmdline");
    environ_text = testing::read_file("/proc/" + pid + "/environ");
  }
  int status = 0;
  waitpid(tracer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << testing::read_file(dir.file("out.txt"));

  EXPECT_NE(cmdline.find("offerscan"), std::string::npos) << "the process was not seen running";
  EXPECT_EQ(cmdline.find(testing::kSession), std::string::npos);
  EXPECT_EQ(environ_text.find(testing::kSession), std::string::npos);
  EXPECT_EQ(testing::read_file(dir.file("out.txt")).find(testing::kSession), std::string::npos);
  EXPECT_EQ(testing::read_file(dir.file("err.txt")).find(testing::kSession), std::string::npos);

  std::istringstream lines(testing::read_file(trace));
  std::string line;
  int to_socket = 0;
  while (std::getline(lines, line)) {
    if (line.find(testing::kSession) == std::string::npos) continue;
    const bool socket =
        line.find("<TCP") != std::string::npos || line.find("<socket:") != std::string::npos;
    EXPECT_TRUE(socket) << line.substr(0, 200);
    to_socket += socket;
  }
  EXPECT_GE(to_socket, 10) << "the requests carry the value: the trace must show it";

  // Every part of the result, inflated.
  std::string result;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    if (name.rfind("phones2", 0) == 0) result = entry.path().string();
  }
  ASSERT_FALSE(result.empty());
  FILE* pipe = popen(("/usr/bin/python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                      "[sys.stdout.buffer.write(z.read(n)) for n in z.namelist()]' '" +
                      result + "'")
                         .c_str(),
                     "r");
  ASSERT_NE(pipe, nullptr);
  std::string parts;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) parts.append(buf, n);
  pclose(pipe);
  EXPECT_NE(parts.find("13800000002"), std::string::npos) << "the result holds both rows";
  EXPECT_EQ(parts.find(testing::kSession), std::string::npos);
}

}  // namespace
}  // namespace offerscan
