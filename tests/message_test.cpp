// Messages in the user's language: which language the environment asks for,
// that tr() gives the Chinese text with its arguments filled in, that the
// compiled-in catalogue can be searched, and that the catalogue check
// (po/check_catalogue.py, run on the real catalogue by ctest) fails on the
// faults it exists for.
#include "platform/lang/message.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/lang/catalogue.h"
#include "platform/os/startup.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace offerscan {
namespace {

using testing::ScratchDir;

// The variables the fixture saves and every case clears first. One that user_language() reads but
// is absent here would let the developer's own shell decide a result.
constexpr const char* kLanguageVariables[] = {"OFFERSCAN_LANG", "LC_ALL", "LC_MESSAGES", "LANG"};

using Environment = std::vector<std::pair<const char*, const char*>>;

// Sets exactly `environment` among the language variables, the others unset.
void set_language_environment(const Environment& environment) {
  // Clearing all four first keeps a variable of the previous case from deciding this one.
  for (const char* name : kLanguageVariables) unsetenv(name);
  // An empty value is still set, not unset: the cases for an empty LC_ALL and an empty
  // OFFERSCAN_LANG depend on that difference.
  for (const auto& [name, value] : environment) setenv(name, value, 1);
}

// setenv() changes the whole process, so the variables are put back after each test; otherwise the
// last case's language would reach the tests that run next in this binary.
class LanguageEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kLanguageVariables) {
      const char* value = std::getenv(name);
      // The value is copied because getenv() points into the environment, which the test is about
      // to change. nullopt records "was unset", apart from "was empty".
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // This asks whether the variable was set, not whether it has text: one that was set to
      // nothing is set to nothing again.
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

struct LanguageCase {
  const char* what;
  Environment environment;
  const char* language;
};

// The first variable with a usable value decides, even against Chinese: LC_ALL=C.UTF-8 with
// LANG=zh_CN.UTF-8 gives "en". An empty variable is passed over, and OFFERSCAN_LANG counts only as
// "en" or "zh", so "fr" leaves the choice to LANG.
TEST_F(LanguageEnvironment, DecidedFromTheVariablesAlone) {
  const LanguageCase cases[] = {
      {"nothing set", {}, "en"},
      {"Chinese LANG", {{"LANG", "zh_CN.UTF-8"}}, "zh"},
      {"Chinese LANG, no country", {{"LANG", "zh"}}, "zh"},
      {"Taiwanese LANG", {{"LANG", "zh_TW.Big5"}}, "zh"},
      {"C LANG", {{"LANG", "C.UTF-8"}}, "en"},
      {"LC_ALL before LANG", {{"LC_ALL", "C.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, "en"},
      {"empty LC_ALL is skipped", {{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}}, "zh"},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "zh_CN.GBK"}, {"LANG", "en_US.UTF-8"}}, "zh"},
      {"LC_ALL before LC_MESSAGES", {{"LC_ALL", "en_GB"}, {"LC_MESSAGES", "zh_CN"}}, "en"},
      {"zh only as a prefix", {{"LANG", "en_ZH"}}, "en"},
      {"OFFERSCAN_LANG=en wins", {{"OFFERSCAN_LANG", "en"}, {"LC_ALL", "zh_CN.UTF-8"}}, "en"},
      {"OFFERSCAN_LANG=zh wins", {{"OFFERSCAN_LANG", "zh"}, {"LANG", "C"}}, "zh"},
      {"other OFFERSCAN_LANG ignored", {{"OFFERSCAN_LANG", "fr"}, {"LANG", "zh_CN.UTF-8"}}, "zh"},
      {"empty OFFERSCAN_LANG ignored", {{"OFFERSCAN_LANG", ""}, {"LANG", "C"}}, "en"},
  };
  for (const LanguageCase& c : cases) {
    set_language_environment(c.environment);
    EXPECT_EQ(user_language(), c.language) << c.what;
  }
}

// The entry point sets the language from the environment once, as
// app/offerscan_main.cpp does; each environment is tried in a child of its
// own, so this process's language stays untouched. Without set_language()
// the child speaks English whatever the environment says.
std::string tr_in_child(const Environment& environment, bool choose_language = true) {
  // After fork() the child has its own memory, so its text has to come back through a pipe: [0] is
  // the reading end, [1] the writing end.
  int pipe_ends[2];
  // This text equals neither expected string, so the comparison in the caller fails and shows the
  // reason.
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    set_language_environment(environment);
    // The environment has to be in place before this line, since user_language() reads it here.
    if (choose_language) set_language(user_language());
    // Three lookups joined by "|": a message with arguments, one without, and one that has no
    // entry, which stays English but still gets its 7 filled in.
    const std::string text = tr("{0}: cannot save: {1}", "结果.xlsx", "No space left on device") +
                             "|" + tr("no such file") + "|" + tr("not in the catalogue {0}", 7);
    // The text is about a hundred bytes, so it fits in the pipe at once and the child need not
    // wait for the parent to read.
    const ssize_t written = write(pipe_ends[1], text.data(), text.size());
    // _exit() skips the exit handlers and the stdio buffers inherited from the parent; a plain
    // exit() could print the parent's pending test output a second time.
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  // The parent must give up its own writing end before it reads: while any copy is open, read()
  // waits for more instead of returning 0, and the loop below would hang.
  close(pipe_ends[1]);
  std::string text;
  char buffer[512];
  ssize_t got = 0;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
    // read() may give the text in pieces and adds no terminator, so exactly the bytes received are
    // appended.
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, so a child can never be stuck writing while the
  // parent waits for it; it also leaves no zombie behind.
  waitpid(pid, &status, 0);
  return text;
}

TEST_F(LanguageEnvironment, TrSpeaksTheUsersLanguageAndKeepsTheSystemsText) {
  // "No space left on device" is an argument, not part of the pattern, so it stays as the system
  // worded it while the text and the colons around it are translated.
  const std::string chinese =
      "结果.xlsx：无法保存：No space left on device|文件不存在|not in the catalogue 7";
  const std::string english =
      "结果.xlsx: cannot save: No space left on device|no such file|not in the catalogue 7";
  EXPECT_EQ(tr_in_child({{"LANG", "zh_CN.UTF-8"}}), chinese);
  EXPECT_EQ(tr_in_child({{"OFFERSCAN_LANG", "zh"}, {"LANG", "C.UTF-8"}}), chinese);
  EXPECT_EQ(tr_in_child({{"LANG", "C.UTF-8"}}), english);
  EXPECT_EQ(tr_in_child({{"OFFERSCAN_LANG", "en"}, {"LANG", "zh_CN.UTF-8"}}), english);
  EXPECT_EQ(tr_in_child({{"OFFERSCAN_LANG", "zh"}}, false), english);
}

TEST(Catalogue, IsSortedForBinarySearchAndEveryEntryIsFound) {
  const auto entries = chinese_catalogue();
  // Without a lower bound an empty catalogue would pass, since the loops below would then check
  // nothing.
  ASSERT_GT(entries.size(), 50u);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    // Strictly less, so this rules out two entries with the same English as well as a wrong order;
    // a binary search could return either of two equal ones.
    EXPECT_LT(entries[i - 1].english, entries[i].english) << "at " << i;
  }
  // Looking up every entry includes the first and the last, where a search with a wrong bound
  // would miss.
  for (const CatalogueEntry& entry : entries) {
    EXPECT_FALSE(entry.translated.empty()) << entry.english;
    EXPECT_EQ(translate_into("zh", entry.english), entry.translated);
    EXPECT_EQ(translate_into("en", entry.english), entry.english);
  }
  // A text without an entry comes back unchanged: the empty one, one that differs from a real
  // entry only by a trailing space, and a byte that is not UTF-8.
  EXPECT_EQ(translate_into("zh", ""), "");
  EXPECT_EQ(translate_into("zh", "no such file "), "no such file ");
  EXPECT_EQ(translate_into("zh", "\xff"), "\xff");
}

// Numbered placeholders let a translation change the word order: "{1} before {0}, {0} again" with
// a and b gives "b before a, a again". The number is read whole, so {10} takes the eleventh
// argument and not the second followed by a 0.
TEST(FillPlaceholders, TakesArgumentsByNumberAndLeavesTheRest) {
  const struct {
    const char* pattern;
    std::vector<std::string> args;
    const char* filled;
  } cases[] = {
      {"{0}：{1}", {"a.xlsx", "x"}, "a.xlsx：x"},
      {"{1} before {0}, {0} again", {"a", "b"}, "b before a, a again"},
      {"{2} has no argument", {"a"}, "{2} has no argument"},
      {"{x} {} { 0} {0", {"a"}, "{x} {} { 0} {0"},
      {"{0}", {"{1}"}, "{1}"},  // an argument is not searched again
      {"{10}", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.pattern, c.args), c.filled);
}

// batch/ may hold Chinese only in the contract's texts (a header cell here).
constexpr const char* kBatchSource =
    "auto header = \"手机号\";\n"
    "auto reason = tr_noop_ctx(\"book\", \"profile query\");\n";

// The catalogue check on a small tree of sources and a catalogue of its own.
struct CheckCase {
  const char* what;
  const char* po_entries;  // after the header
  // Part of the check's output, enough to show that it failed for this fault and not for another.
  const char* complaint;   // nullptr: the check passes
  // The default lets a case leave this out; only the case about Chinese in batch/ brings a source
  // of its own.
  const char* batch_source = kBatchSource;
};

class CatalogueCheck : public ::testing::TestWithParam<CheckCase> {};

// Builds a source tree and a catalogue in a scratch folder, runs the real script on them in a
// shell, and judges it by exit status and output.
TEST_P(CatalogueCheck, FailsOnEachFault) {
  const CheckCase& c = GetParam();
  ScratchDir dir;
  // ofstream creates files but no folders, so each folder has to exist before its file is written.
  std::filesystem::create_directories(dir.path() / "app");
  // The first message is split over two literals and two lines, and must be matched as "read {0}
  // of {1}". The argument of other() has no entry in any case, and the passing case shows that
  // none is asked for. Each temporary stream closes its file at the end of its statement, before
  // the script runs.
  std::ofstream(dir.file("app/main.cpp"))
      << "void f(int n) {\n"
         "  tr(\"read {0} of \"\n"
         "     \"{1}\", n, n);\n"
         "  constexpr const char* kName = tr_noop(\"profile query\");\n"
         "  other(\"not a message\");\n"
         "}\n";
  std::filesystem::create_directories(dir.path() / "batch");
  std::ofstream(dir.file("batch/book.cpp")) << c.batch_source;
  std::ofstream(dir.file("zh.po")) << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; "
                                      "charset=UTF-8\\n\"\n\n"
                                   << c.po_entries;
  // The redirection of stderr follows that of stdout, so both end up in out.txt, where a Python
  // traceback would show as well.
  const std::string command =
      "python3 " +
      testing::shell_quoted(std::string(OFFERSCAN_SOURCE_DIR) + "/po/check_catalogue.py") + " " +
      testing::shell_quoted(dir.path().string()) + " " + testing::shell_quoted(dir.file("zh.po")) +
      " > " + testing::shell_quoted(dir.file("out.txt")) + " 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = testing::read_file(dir.file("out.txt"));
  if (c.complaint == nullptr) {
    EXPECT_EQ(status, 0) << output;
  } else {
    EXPECT_NE(status, 0) << output;
    // A non-zero status alone would also come from a script that could not start; the complaint
    // ties the failure to the fault under test.
    EXPECT_NE(output.find(c.complaint), std::string::npos) << output;
  }
}

// The translation names {1} before {0}, and the passing case contains it: the check compares which
// placeholders occur, not their order.
constexpr const char* kRead = "msgid \"read {0} of {1}\"\nmsgstr \"读取 {1} 中的 {0}\"\n\n";
constexpr const char* kProfile = "msgid \"profile query\"\nmsgstr \"用户资料查询\"\n\n";
// The same English under a context: an entry of its own, with other wording.
constexpr const char* kBookProfile =
    "msgctxt \"book\"\nmsgid \"profile query\"\nmsgstr \"资料查询\"\n\n";

// Exactly the three messages the sources use. CheckCase keeps only c_str() pointers, so these
// strings stand at namespace scope, where they outlive every test.
const std::string kGood = std::string(kRead) + kProfile + kBookProfile;
// The entry under the context "book" is present, yet it must not stand in for the missing one
// without a context.
const std::string kMissing = std::string(kRead) + kBookProfile;
const std::string kEmpty =
    std::string(kRead) + kBookProfile + "msgid \"profile query\"\nmsgstr \"\"\n";
// The fuzzy flag belongs to the entry right after it, here the one without a context.
const std::string kFuzzy = std::string(kRead) + "#, fuzzy\n" + kProfile + kBookProfile;
const std::string kOtherPlaceholder =
    std::string("msgid \"read {0} of {1}\"\nmsgstr \"读取 {0} 中的 {2}\"\n\n") + kProfile +
    kBookProfile;
const std::string kLostPlaceholder =
    std::string("msgid \"read {0} of {1}\"\nmsgstr \"读取\"\n\n") + kProfile + kBookProfile;
const std::string kUnused = kGood + "msgid \"gone\"\nmsgstr \"已删\"\n";
const std::string kTwice = kGood + kProfile;
// The reverse of kMissing: the plain entry must not serve the message used under "book".
const std::string kNoContextEntry = std::string(kRead) + kProfile;
const std::string kContextFuzzy = std::string(kRead) + kProfile + "#, fuzzy\n" + kBookProfile;
const std::string kUnusedContext =
    kGood + "msgctxt \"other book\"\nmsgid \"profile query\"\nmsgstr \"资料\"\n";
// A repeat is judged by context and msgid together: kGood holds "profile query" twice, with and
// without a context, and passes.
const std::string kContextTwice = kGood + kBookProfile;

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueCheck,
    ::testing::Values(CheckCase{"joined literals and tr_noop found", kGood.c_str(), nullptr},
                      CheckCase{"no entry", kMissing.c_str(), "no entry for 'profile query'"},
                      CheckCase{"empty", kEmpty.c_str(), "no translation of 'profile query'"},
                      CheckCase{"fuzzy", kFuzzy.c_str(), "fuzzy translation"},
                      CheckCase{"other", kOtherPlaceholder.c_str(), "placeholders differ"},
                      CheckCase{"lost", kLostPlaceholder.c_str(), "placeholders differ"},
                      CheckCase{"unused", kUnused.c_str(), "no source uses 'gone'"},
                      CheckCase{"twice", kTwice.c_str(), "msgid repeated"},
                      CheckCase{"no context entry", kNoContextEntry.c_str(),
                                "no entry for 'profile query' (context 'book')"},
                      CheckCase{"context fuzzy", kContextFuzzy.c_str(),
                                "fuzzy translation of 'profile query' (context 'book')"},
                      CheckCase{"unused context", kUnusedContext.c_str(),
                                "no source uses 'profile query' (context 'other book')"},
                      CheckCase{"context twice", kContextTwice.c_str(), "msgid repeated"},
                      CheckCase{"Chinese of the tool's own in batch/", kGood.c_str(),
                                "batch/book.cpp:2: Chinese written in the source: '未处理'",
                                "auto header = \"手机号\";\n"
                                "auto reason = \"未处理\";\n"
                                "auto key = tr_noop_ctx(\"book\", \"profile query\");\n"}));

// A catalogue's header names its charset: gettext's tools read one without
// it as ASCII.
constexpr const char* kUtf8 =
    "\"Language: zh_CN\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";

// Runs the update on a copy and compares the whole file. The same two texts appear with and
// without a context, so each pair must be kept or added separately.
TEST(CatalogueUpdate, AddsNewTextsForTranslatingAndDropsUnusedOnes) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "service");
  std::ofstream(dir.file("service/query.cpp")) << "auto a = tr(\"kept {0}\", 1);\n"
                                                  "auto b = tr(\"new\");\n"
                                                  "auto c = tr_noop_ctx(\"book\", \"kept {0}\");\n"
                                                  "auto d = tr_noop_ctx(\"book\", \"new\");\n";
  // The kept entries stand in the opposite order to the source, so the expected file also shows
  // that the update follows the source's order.
  std::ofstream(dir.file("zh.po")) << "# the translators' header comment\n"
                                      "msgid \"\"\nmsgstr \"\"\n"
                                   << kUtf8
                                   << "\n"
                                      "msgid \"gone\"\nmsgstr \"已删\"\n\n"
                                      "msgctxt \"book\"\nmsgid \"kept {0}\"\nmsgstr \"留 {0}\"\n\n"
                                      "msgid \"kept {0}\"\nmsgstr \"保留 {0}\"\n";
  const std::string command =
      "python3 " +
      testing::shell_quoted(std::string(OFFERSCAN_SOURCE_DIR) + "/po/update_catalogue.py") + " " +
      testing::shell_quoted(dir.path().string()) + " " + testing::shell_quoted(dir.file("zh.po")) +
      " > /dev/null";
  // If the script failed, comparing the file would say nothing, so the test stops here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // New texts get an empty msgstr, which the catalogue check reports as "no translation of", so
  // they cannot go unnoticed. "gone" disappears, while the header and its comment stay.
  EXPECT_EQ(testing::read_file(dir.file("zh.po")),
            "# the translators' header comment\n"
            "msgid \"\"\nmsgstr \"\"\n" +
                std::string(kUtf8) +
                "\n"
                "# ---- service/query.cpp\n"
                "#: service/query.cpp\nmsgid \"kept {0}\"\nmsgstr \"保留 {0}\"\n\n"
                "#: service/query.cpp\nmsgid \"new\"\nmsgstr \"\"\n\n"
                "#: service/query.cpp\nmsgctxt \"book\"\nmsgid \"kept {0}\"\nmsgstr \"留 {0}\"\n\n"
                "#: service/query.cpp\nmsgctxt \"book\"\nmsgid \"new\"\nmsgstr \"\"\n");
}

}  // namespace
}  // namespace offerscan
