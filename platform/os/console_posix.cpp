#include "platform/os/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string_view>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/os/interrupt.h"
#include "platform/os/line_reader.h"

namespace offerscan {
namespace {

constexpr int kPollMs = 100;
constexpr int kUnknownColumns = 80;

// Turns terminal echo off for its lifetime; the saved settings come back on
// every exit path, exceptions and Ctrl+C included.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    active_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// A stream buffer straight over a descriptor. A write that fails for good (a
// pipe whose reader quit, a closed descriptor) notes the console gone, which
// ends the run as a hang-up does; what is written afterwards is dropped.
class DescriptorBuffer final : public ConsoleOutput {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {}
  ~DescriptorBuffer() override { sync(); }

 private:
  std::size_t send(std::string_view bytes) override {
    const std::size_t size = bytes.size();
    while (!bytes.empty() && !failed_) {
      const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
      if (wrote >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
      } else if (errno != EINTR && errno != EAGAIN) {
        failed_ = true;
        note_console_gone();
      }
    }
    return size;
  }

  int fd_;
  bool failed_ = false;
};

class ProcessConsole final : public Console {
 public:
  // Standard error is written as it comes, as std::cerr is.
  ProcessConsole() { err_.setf(std::ios::unitbuf); }

  // The C++ streams of the process are left alone for anything else that
  // writes there; this console's lines go through the buffers below.
  std::ostream& out() override { return out_; }
  std::ostream& err() override { return err_; }
  bool err_is_terminal() const override { return isatty(STDERR_FILENO) == 1; }
  int columns() const override {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kUnknownColumns;
    return size.ws_col;
  }

  std::optional<std::string> read_line(const std::string& prompt, bool hide_echo) override {
    std::optional<EchoOff> echo_off;
    if (hide_echo && in_is_terminal()) echo_off.emplace(STDIN_FILENO);
    return answer_to(out_, prompt, echo_off, [this] { return take_line(); });
  }

  bool in_is_terminal() const override { return isatty(STDIN_FILENO) == 1; }
  // A terminal is a program of its own and stays when the tool exits.
  bool owns_window() const override { return false; }
  void wait_for_enter() override {}
  // A terminal has no mode that a click stops the program in, and the tool
  // does not ask the system to stay awake here.
  void begin_unattended() override {}
  void end_unattended() override {}

  // xterm's title stack (CSI 22;0 t pushes, CSI 23;0 t pops) keeps the
  // shell's title; terminals without it ignore both.
  void set_title(const std::string& title) override {
    if (!err_is_terminal()) return;
    if (!title_pushed_) err_ << "\x1b[22;0t";
    title_pushed_ = true;
    err_ << "\x1b]0;" << printable_title(title) << '\a' << std::flush;
  }

  ~ProcessConsole() override {
    if (title_pushed_) err_ << "\x1b[23;0t" << std::flush;
  }

  void begin_hidden_input() override {
    if (hidden_depth_++ == 0 && in_is_terminal()) hidden_.emplace(STDIN_FILENO);
  }
  void end_hidden_input() override {
    if (hidden_depth_ > 0 && --hidden_depth_ == 0) hidden_.reset();
  }

  // Canonical mode stays on, so a line arrives whole when Enter is pressed;
  // only the echo is off, since the line may be a session value. A nullopt
  // always comes after the whole wait, input that ended included, so a
  // caller counting waits counts time.
  std::optional<std::string> wait_for_line(std::chrono::milliseconds wait) override {
    if (!in_is_terminal()) return std::nullopt;
    EchoOff echo_off(STDIN_FILENO);
    return line_within(lines_, wait, [this](int slice) {
      if (lines_.at_end()) {
        poll(nullptr, 0, slice);
      } else {
        fill(slice);
      }
    });
  }

 private:
  std::optional<std::string> take_line() {
    return lines_.take_line(LineReader::Ends::lf, [this] { fill(); });
  }

  // Waits for input in short slices so that the interrupt flag is seen even
  // when no byte arrives; a signal also cuts the wait short.
  void fill(int wait_ms = kPollMs) {
    throw_if_interrupted();
    pollfd watch{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&watch, 1, wait_ms);
    throw_if_interrupted();
    if (ready < 0) {
      if (errno == EINTR) return;
      throw Error(tr("cannot wait for console input: {0}", std::strerror(errno)));
    }
    if (ready == 0) return;
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      throw Error(tr("cannot read console input: {0}", std::strerror(errno)));
    }
    lines_.append(std::string_view(chunk, static_cast<std::size_t>(got)));
    if (got == 0) lines_.end_input();
  }

  // Control characters would end the title sequence early.
  static std::string printable_title(std::string title) {
    std::ranges::replace_if(
        title, [](unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
    return title;
  }

  bool title_pushed_ = false;

  DescriptorBuffer out_buffer_{STDOUT_FILENO};
  DescriptorBuffer err_buffer_{STDERR_FILENO};
  std::ostream out_{&out_buffer_};
  std::ostream err_{&err_buffer_};
  LineReader lines_;
  // Echo off between begin_hidden_input() and end_hidden_input().
  std::optional<EchoOff> hidden_;
  int hidden_depth_ = 0;
};

}  // namespace

Console& process_console() {
  static ProcessConsole console;
  return console;
}

}  // namespace offerscan
