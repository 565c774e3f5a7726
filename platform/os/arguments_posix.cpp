/*
 * Copies argv's bytes into owned strings, with no conversion.
 */
#include "platform/os/arguments.h"

namespace offerscan {

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  // With argc 0 or 1 the list stays empty.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace offerscan
