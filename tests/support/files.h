// Small file and shell helpers the suites share.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xlsx/workbook.h"

namespace offerscan::testing {

// The whole content of a file; "" when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` as one single-quoted word of a POSIX shell command.
inline std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A phone list of text cells, one number a row, written with our own writer.
inline void write_phone_list(const std::string& path, const std::vector<std::string>& phones) {
  Workbook list = Workbook::create();
  for (const auto& phone : phones) list.active_sheet().append_row({CellValue(phone)});
  list.save(path);
}

}  // namespace offerscan::testing
