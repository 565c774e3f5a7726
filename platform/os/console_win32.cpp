#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <utility>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/os/console.h"
#include "platform/os/interrupt.h"
#include "platform/os/line_reader.h"
#include "platform/os/win32_text.h"

namespace offerscan {
namespace {

// Short enough that Ctrl+C is noticed well within a second.
constexpr DWORD kPollMs = 100;
constexpr int kUnknownColumns = 80;
// ReadConsoleW returns at once, with nothing read, when Ctrl+C is pressed;
// the handler that sets the flag runs on a thread of its own, so the flag may
// trail the return by a moment.
constexpr DWORD kInterruptGraceMs = 500;

// The console input handle while a ReadConsoleW waits on it, else null.
std::atomic<HANDLE> reading_console{nullptr};

// ReadConsoleW does not always end on Ctrl+C (Wine's console goes on
// waiting; Windows ends it with nothing read): pressing Enter for the user
// ends it everywhere. The flag is set first, so that the line the Enter
// completes is never taken for an answer. Returns FALSE: the handler of the
// interrupt unit, installed before this one, still runs.
BOOL WINAPI end_console_read(DWORD event) {
  const HANDLE input = reading_console.load();
  if (input == nullptr) return FALSE;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  request_interrupt();
  INPUT_RECORD enter[2] = {};
  for (int i = 0; i < 2; ++i) {
    enter[i].EventType = KEY_EVENT;
    enter[i].Event.KeyEvent.bKeyDown = i == 0;
    enter[i].Event.KeyEvent.wRepeatCount = 1;
    enter[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    enter[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  WriteConsoleInputW(input, enter, 2, &written);
  return FALSE;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// How many bytes at the end of `text` begin a UTF-8 sequence that is not
// complete yet; they wait for the next write, so that a character is never
// split between two writes to the console.
std::size_t incomplete_tail(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// A stream buffer over a console screen buffer: UTF-8 in, UTF-16 through
// WriteConsoleW out, so the text shows the same whatever the console's code
// page. "ESC [ K", the only sequence the tool writes, is always done through
// the console API: Windows 7 and 8.1 cannot process it, and a console that
// takes ENABLE_VIRTUAL_TERMINAL_PROCESSING without acting on it (Wine's)
// would print "[K" where the line should be cleared.
class ConsoleWriter final : public ConsoleOutput {
 public:
  explicit ConsoleWriter(HANDLE console) : console_(console) {}

 private:
  // Writes the complete characters and keeps an incomplete last one.
  std::size_t send(std::string_view bytes) override {
    std::string_view text = bytes.substr(0, bytes.size() - incomplete_tail(bytes));
    const std::size_t sent = text.size();
    static constexpr std::string_view kEraseLine = "\x1b[K";
    for (std::size_t at = text.find(kEraseLine); at != std::string_view::npos;
         at = text.find(kEraseLine)) {
      write_wide(to_utf16(text.substr(0, at)));
      erase_to_line_end();
      text.remove_prefix(at + kEraseLine.size());
    }
    write_wide(to_utf16(text));
    return sent;
  }

  // A console that is gone (its window closed while the run unwinds) takes
  // nothing more; the text is dropped rather than the run stopped.
  void write_wide(const std::wstring& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
      DWORD written = 0;
      if (!WriteConsoleW(console_, text.data() + done, chunk, &written, nullptr) || written == 0) {
        return;
      }
      done += written;
    }
  }

  void erase_to_line_end() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console_, &info)) return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
    DWORD done = 0;
    FillConsoleOutputCharacterW(console_, L' ', cells, info.dwCursorPosition, &done);
    FillConsoleOutputAttribute(console_, info.wAttributes, cells, info.dwCursorPosition, &done);
  }

  HANDLE console_;
};

// Sets the input console's mode for its lifetime; the saved mode comes back
// on every way out, exceptions and Ctrl+C included.
class InputMode {
 public:
  InputMode(HANDLE console, DWORD clear, DWORD set) : console_(console) {
    if (!GetConsoleMode(console_, &saved_)) return;
    active_ = SetConsoleMode(console_, (saved_ & ~clear) | set) != 0;
  }
  ~InputMode() {
    if (active_) SetConsoleMode(console_, saved_);
  }
  InputMode(const InputMode&) = delete;
  InputMode& operator=(const InputMode&) = delete;

 private:
  HANDLE console_;
  DWORD saved_ = 0;
  bool active_ = false;
};

class ProcessConsole final : public Console {
 public:
  ProcessConsole()
      : in_(GetStdHandle(STD_INPUT_HANDLE)),
        in_console_(is_console(in_)),
        out_stream_(nullptr),
        err_stream_(nullptr) {
    out_console_ = attach(STD_OUTPUT_HANDLE, out_writer_, out_stream_, stdout, std::cout.rdbuf());
    err_console_ = attach(STD_ERROR_HANDLE, err_writer_, err_stream_, stderr, std::cerr.rdbuf());
    // As with std::cerr: each write to standard error goes out at once, after
    // whatever standard output holds.
    err_stream_.setf(std::ios::unitbuf);
    err_stream_.tie(&out_stream_);
    if (in_console_) {
      SetConsoleCtrlHandler(end_console_read, TRUE);
    } else {
      _setmode(_fileno(stdin), _O_BINARY);
    }
  }

  ~ProcessConsole() override {
    out_stream_.flush();
    err_stream_.flush();
    if (saved_title_) SetConsoleTitleW(saved_title_->c_str());
  }

  std::ostream& out() override { return out_stream_; }
  std::ostream& err() override { return err_stream_; }
  bool err_is_terminal() const override { return err_console_; }
  // A line wraps at the buffer's width and shows only as far as the window
  // reaches; a window narrower than its buffer (Windows 7's default before a
  // resize) scrolls sideways rather than wrap.
  int columns() const override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!err_console_ || !GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
      return kUnknownColumns;
    }
    const int window = info.srWindow.Right - info.srWindow.Left + 1;
    const int columns = std::min<int>(window, info.dwSize.X);
    return columns > 0 ? columns : kUnknownColumns;
  }
  bool in_is_terminal() const override { return in_console_; }

  // A shell (cmd, PowerShell) shares its console with the programs it starts,
  // so a console listing this process alone was made for it and goes with it.
  bool owns_window() const override {
    if (!in_console_ || !out_console_ || !err_console_) return false;
    DWORD processes[2] = {};
    return GetConsoleProcessList(processes, 2) == 1;
  }

  void wait_for_enter() override {
    if (!owns_window()) return;
    const ULONGLONG started = GetTickCount64();
    for (;;) {
      FlushConsoleInputBuffer(in_);
      lines_.clear();
      wide_pending_.clear();
      try {
        take_line();
        return;
      } catch (const InterruptedError&) {
        // The handlers of a Ctrl+C that ended the run run on a thread of
        // their own and may set the flag again after it was cleared for this
        // wait: only a Ctrl+C pressed during the wait ends it.
        if (GetTickCount64() - started > kInterruptGraceMs) return;
        clear_interrupt();
      } catch (const Error&) {
        return;  // a console that is gone: nothing more to wait for
      }
    }
  }

  // QuickEdit can be changed only with ENABLE_EXTENDED_FLAGS in the same call.
  void begin_unattended() override {
    if (unattended_depth_++ > 0) return;
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    if (in_console_ && GetConsoleMode(in_, &user_input_mode_)) {
      quick_edit_saved_ = true;
      set_quick_edit(false);
    }
  }
  void end_unattended() override {
    if (unattended_depth_ == 0 || --unattended_depth_ > 0) return;
    if (quick_edit_saved_) set_quick_edit((user_input_mode_ & ENABLE_QUICK_EDIT_MODE) != 0);
    quick_edit_saved_ = false;
    SetThreadExecutionState(ES_CONTINUOUS);
  }
  void begin_hidden_input() override {
    if (hidden_depth_++ == 0 && quick_edit_saved_) {
      set_quick_edit((user_input_mode_ & ENABLE_QUICK_EDIT_MODE) != 0);
    }
  }
  void end_hidden_input() override {
    if (hidden_depth_ > 0 && --hidden_depth_ == 0 && quick_edit_saved_) set_quick_edit(false);
  }

  void set_title(const std::string& title) override {
    if (!saved_title_) {
      wchar_t old[1024] = L"";
      GetConsoleTitleW(old, 1024);
      saved_title_ = old;
    }
    SetConsoleTitleW(to_utf16(title).c_str());
  }

  std::optional<std::string> read_line(const std::string& prompt, bool hide_echo) override {
    std::optional<InputMode> echo_off;
    if (hide_echo && in_console_) echo_off.emplace(in_, ENABLE_ECHO_INPUT, 0);
    return answer_to(out_stream_, prompt, echo_off, [this] { return take_line(); });
  }

  std::optional<std::string> wait_for_line(std::chrono::milliseconds wait) override {
    if (!in_console_) return std::nullopt;
    // Keys one by one, without echo; Ctrl+C still goes to the handler.
    InputMode raw(in_, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT, ENABLE_PROCESSED_INPUT);
    return line_within(typed_lines_, wait, [this](int slice) {
      const DWORD ready = WaitForSingleObject(in_, static_cast<DWORD>(slice));
      throw_if_interrupted();
      if (ready == WAIT_FAILED) throw Error(tr("cannot wait for console input"));
      if (ready == WAIT_OBJECT_0) read_keys();
    });
  }

 private:
  // A stream on a console writes through `writer`; a redirected one carries
  // the UTF-8 bytes as they are, line breaks included, as on POSIX. True for
  // a console.
  static bool attach(DWORD which, std::optional<ConsoleWriter>& writer, std::ostream& stream,
                     FILE* file, std::streambuf* redirected) {
    const HANDLE handle = GetStdHandle(which);
    if (!is_console(handle)) {
      _setmode(_fileno(file), _O_BINARY);
      stream.rdbuf(redirected);
      return false;
    }
    writer.emplace(handle);
    stream.rdbuf(&*writer);
    return true;
  }

  // A console's lines end with CR LF and Ctrl+Z; redirected input's as on
  // POSIX.
  std::optional<std::string> take_line() {
    return lines_.take_line(in_console_ ? LineReader::Ends::console : LineReader::Ends::lf,
                            [this] { in_console_ ? fill_from_console() : fill_from_stream(); });
  }

  void fill_from_console() {
    throw_if_interrupted();
    wchar_t chunk[1024];
    DWORD got = 0;
    InputMode cooked(in_, 0, ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    reading_console.store(in_);
    const BOOL read = ReadConsoleW(in_, chunk, 1024, &got, nullptr);
    reading_console.store(nullptr);
    throw_if_interrupted();
    if (!read) {
      const DWORD error = GetLastError();
      await_interrupt();
      if (error == ERROR_OPERATION_ABORTED) return;
      throw Error(tr("cannot read console input: {0}", windows_error(error).message()));
    }
    if (got == 0) {
      await_interrupt();
      return;
    }
    // A character beyond the basic plane arrives as two UTF-16 units that a
    // full chunk may split; the first waits for the second.
    wide_pending_.append(chunk, got);
    std::size_t complete = wide_pending_.size();
    if (IS_HIGH_SURROGATE(wide_pending_.back())) --complete;
    lines_.append(to_utf8(std::wstring_view(wide_pending_).substr(0, complete)));
    wide_pending_.erase(0, complete);
  }

  // The rest of the current input mode stays as it is.
  void set_quick_edit(bool on) {
    DWORD mode = 0;
    if (!GetConsoleMode(in_, &mode)) return;
    mode |= ENABLE_EXTENDED_FLAGS;
    mode = on ? mode | ENABLE_QUICK_EDIT_MODE : mode & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE);
    SetConsoleMode(in_, mode);
  }

  // Ctrl+C ended the read: throws once the handler has set the flag.
  void await_interrupt() {
    for (DWORD waited = 0; waited < kInterruptGraceMs; waited += 10) {
      throw_if_interrupted();
      Sleep(10);
    }
    throw_if_interrupted();
  }

  // Redirected input: a pipe is polled, so that Ctrl+C is noticed even when
  // no byte arrives; a file is read straight away, and so is a pipe that
  // cannot be polled (Wine's pipes from a POSIX shell), where Ctrl+C is seen
  // when the read returns.
  void fill_from_stream() {
    throw_if_interrupted();
    if (poll_pipe_ && GetFileType(in_) == FILE_TYPE_PIPE) {
      DWORD available = 0;
      if (!PeekNamedPipe(in_, nullptr, 0, nullptr, &available, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) lines_.end_input();
        poll_pipe_ = false;
        return;
      }
      if (available == 0) {
        Sleep(kPollMs / 2);
        throw_if_interrupted();
        return;
      }
    }
    char chunk[4096];
    DWORD got = 0;
    // A failed read has read nothing (got is 0): a pipe closed at the other
    // end and the end of a file end the input as a read of nothing does.
    if (!ReadFile(in_, chunk, sizeof chunk, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
        throw Error(tr("cannot read console input: {0}", windows_error(error).message()));
      }
      got = 0;
    }
    lines_.append(std::string_view(chunk, got));
    if (got == 0) lines_.end_input();
  }

  // Takes the key presses waiting in the console's input buffer into
  // typed_; other events (focus, size, mouse) are dropped.
  void read_keys() {
    INPUT_RECORD records[64];
    DWORD got = 0;
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0) return;
    if (!ReadConsoleInputW(in_, records, 64, &got)) {
      throw Error(tr("cannot read console input: {0}", windows_error(GetLastError()).message()));
    }
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      const wchar_t c = key.uChar.UnicodeChar;
      // A character typed with Alt and the number pad, or composed by an
      // input method, comes with the release of Alt.
      const bool typed = key.bKeyDown || (key.wVirtualKeyCode == VK_MENU && c != 0);
      if (!typed || c == 0) continue;
      for (WORD n = 0; n < std::max<WORD>(key.wRepeatCount, 1); ++n) typed_key(c);
    }
  }

  void typed_key(wchar_t c) {
    if (c == L'\r') {
      typed_lines_.append(to_utf8(std::exchange(typed_, std::wstring())) + '\n');
    } else if (c == L'\b') {
      if (!typed_.empty() && IS_LOW_SURROGATE(typed_.back())) typed_.pop_back();
      if (!typed_.empty()) typed_.pop_back();
    } else if (c == L'\x1b') {
      typed_.clear();  // Esc clears the line, as in the console's own editing
    } else if (c >= L' ' || c == L'\t') {
      typed_ += c;
    }
  }

  HANDLE in_;
  bool in_console_;
  bool out_console_ = false;
  bool err_console_ = false;
  int unattended_depth_ = 0;
  int hidden_depth_ = 0;
  // The input mode when the unattended part began, QuickEdit as the user set it.
  DWORD user_input_mode_ = 0;
  bool quick_edit_saved_ = false;
  // The title before the first set_title.
  std::optional<std::wstring> saved_title_;
  std::optional<ConsoleWriter> out_writer_;
  std::optional<ConsoleWriter> err_writer_;
  std::ostream out_stream_;
  std::ostream err_stream_;
  LineReader lines_;
  // A high surrogate whose low one has not arrived yet.
  std::wstring wide_pending_;
  bool poll_pipe_ = true;
  // Typed during wait_for_line: the line so far, and lines completed but not
  // yet taken.
  std::wstring typed_;
  LineReader typed_lines_;
};

}  // namespace

Console& process_console() {
  static ProcessConsole console;
  return console;
}

}  // namespace offerscan
