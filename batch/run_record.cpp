#include "batch/run_record.h"

#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/os/file_system.h"
#include "platform/xlsx/workbook.h"

namespace offerscan {

std::string fingerprint_of(const PhoneList& list) {
  std::uint64_t hash = 1469598103934665603ull;
  // FNV-1a over the bytes, then a mark that ends the item: "1","23" differs
  // from "12","3".
  const auto mix = [&hash](std::string_view bytes, unsigned char end) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ end) * 1099511628211ull;
  };
  for (const PhoneEntry entry : list.numbers) mix(entry.text, 0xFF);
  // The cells that are not numbers are written among the numbers: an edit of
  // one, or of where it stands, changes what the account would hold.
  for (const NotANumberCell& cell : list.not_numbers) {
    mix(cell.cell + '\x01' + std::to_string(cell.before), 0xFE);
  }
  char text[40];
  std::snprintf(text, sizeof text, "%zu:%016llx", list.numbers.size(),
                static_cast<unsigned long long>(hash));
  return text;
}

std::string record_text(const RunRecord& record) {
  nlohmann::ordered_json json = {{"list", record.list_path},
                                 {"list_name", record.list_name},
                                 {"fingerprint", record.fingerprint},
                                 {"rules", record.rules},
                                 {"numbers", record.numbers},
                                 {"accounted", record.accounted},
                                 {"cells", record.cells},
                                 {"result", record.result_path},
                                 {"result_rows", record.result_rows},
                                 {"unwritten", record.unwritten_path},
                                 {"unwritten_rows", record.unwritten_rows},
                                 {"started", record.started},
                                 {"saved", record.saved}};
  if (record.end) {
    json["end"] = {{"stopped_reason", record.end->stopped_reason},
                   {"stopped_detail", record.end->stopped_detail},
                   {"rest_reason", record.end->rest_reason},
                   {"rest_detail", record.end->rest_detail}};
  }
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<RunRecord> parse_record(const std::string& text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  try {
    RunRecord record;
    record.list_path = json.at("list").get<std::string>();
    record.fingerprint = json.at("fingerprint").get<std::string>();
    record.numbers = json.at("numbers").get<std::size_t>();
    record.accounted = json.at("accounted").get<std::size_t>();
    record.cells = json.at("cells").get<std::size_t>();
    record.result_path = json.at("result").get<std::string>();
    record.result_rows = json.at("result_rows").get<std::size_t>();
    record.unwritten_path = json.at("unwritten").get<std::string>();
    record.unwritten_rows = json.at("unwritten_rows").get<std::size_t>();
    record.started = json.at("started").get<std::string>();
    record.saved = json.at("saved").get<std::string>();
    // Members later versions added.
    if (json.contains("list_name")) record.list_name = json.at("list_name").get<std::string>();
    record.rules = json.contains("rules") ? json.at("rules").get<int>() : 0;
    if (json.contains("end")) {
      const auto& end = json.at("end");
      record.end = RunRecord::End{
          end.at("stopped_reason").get<std::string>(), end.at("stopped_detail").get<std::string>(),
          end.at("rest_reason").get<std::string>(), end.at("rest_detail").get<std::string>()};
    }
    if (record.accounted > record.numbers) return std::nullopt;
    return record;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::size_t data_rows(const std::string& path) {
  if (path_kind(path) == PathKind::nothing) return 0;
  const std::uint32_t last = Workbook::load(path).active_sheet().last_row();
  // Row 1 is the header: a last row of 4 gives 3, and 1 gives 0. The test also keeps an unsigned 0
  // from wrapping.
  return last > 1 ? last - 1 : 0;
}

}  // namespace offerscan
