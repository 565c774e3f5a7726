/*
 * Runs a Python script on the workbook through the shell and parses the JSON it prints into rows,
 * recording a test failure when that does not work.
 */
#include "support/result_rows.h"

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

namespace offerscan::testing {
namespace {

constexpr const char* kScript = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
rows = []
for row in ws.iter_rows(values_only=True):
    row = list(row)
    while row and row[-1] is None:
        row.pop()
    rows.append(row)
print(json.dumps(rows, ensure_ascii=False, default=str))
)";

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
      // quote added and the word reopened.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::vector<ResultRow> result_rows(const std::string& path) {
  const std::string command =
      "/usr/bin/python3 -c " + shell_quoted(kScript) + " " + shell_quoted(path) + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) {
    ADD_FAILURE() << "cannot run python3 to read " << path;
    return {};
  }
  std::string output;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
    output.append(buffer, got);
  }
  // Parsing without exceptions gives a discarded value for bad text. Standard error is in the
  // output too, so a Python traceback fails the array check and appears in the message.
  const auto parsed = nlohmann::json::parse(output, nullptr, false);
  if (!parsed.is_array()) {
    ADD_FAILURE() << "openpyxl could not read " << path << ": " << output;
    return {};
  }
  return parsed.get<std::vector<ResultRow>>();
}

}  // namespace offerscan::testing
