// The run driver: options, usage text, the argument pass and the final steps.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace orvane {

// How a run uses the machine; never changes what it prints or writes.
struct RunSettings {
  int workers = 0;     // threads that read and digest files; 0: one per online processor
  bool vector = true;  // use the vector engines where the processor has them
};

// Runs the program on `args` (args[0] is the program's name as typed) and
// returns the exit code: 0, or 1 when the checksum log could not be written;
// with "-strict", 64, 66 or 73 for a run refused before hashing, otherwise
// the bits of what the run found (see script_run.h).
int RunOrvane(const std::vector<std::u16string>& args, Platform& platform,
              const RunSettings& settings = {});

}  // namespace orvane
