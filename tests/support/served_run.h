// A test fixture for runs of the tool against the in-process simulator: a
// scratch folder for the phone list and the result, and the simulator serving
// given subscribers with the tool pointed at it (OFFERSCAN_SERVICE_URL).
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/simulator.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/subscriber_scenarios.h"

namespace offerscan::testing {

class ServedRun : public ::testing::Test {
 protected:
  void serve(const nlohmann::ordered_json& phones) {
    sim_ = std::make_unique<sim::Simulator>(scenario_of(phones));
    sim_->start();
    setenv("OFFERSCAN_SERVICE_URL", sim_->base_url().c_str(), 1);
  }

  // A phone list of text cells, one number a row, in the scratch folder.
  std::string phone_list(const std::vector<std::string>& phones) {
    const std::string path = dir_.file("phones.xlsx");
    write_phone_list(path, phones);
    return path;
  }

  ScratchDir dir_;
  std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace offerscan::testing
