// What a run offers scripts beyond the checker's own output: the early
// refusal of mistakes and the exit code of "-strict", the line of
// "-summary", and the version text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/options.h"
#include "app/orvane.h"
#include "platform/platform.h"

namespace orvane {

// Exit codes of a run refused before anything is hashed, as sysexits.h
// numbers them.
inline constexpr int kExitUsage = 64;       // a mistyped option
inline constexpr int kExitNoInput = 66;     // the input log is missing, unreadable or no log
inline constexpr int kExitCantCreate = 73;  // the output log cannot be written there

// Names on standard error every mistake that a "-strict" run refuses, and
// returns the exit code of the first kind found (64, then 66, then 73), or
// 0. `consumed` marks the arguments that were options; the input log must
// have been read already (SetInputFile).
int RefuseMistakes(const std::vector<std::u16string>& args, const std::vector<bool>& consumed,
                   const CommandOptions& options, const COrvane& checker, Platform& platform,
                   Console& console);

// What a run found, for the exit code of "-strict" and the summary line. A
// count of -1 is one that could not be made (memory ran out).
struct RunFigures {
  bool log_failed = false;  // the log was not written (or the run failed)
  int64_t files = 0;        // hashed in this run
  int64_t bytes = 0;        // their lengths
  uint64_t millis = 0;      // the run's time
  int32_t changed = 0;
  int32_t deleted = 0;
  int32_t added = 0;    // new files
  int32_t doubles = 0;  // files in groups of the same checksum
  int32_t unreadable = 0;
  int32_t not_located = 0;
};

// 1 the log was not written, 2 changed files, 4 deleted files, 8 new
// files, 16 something could not be read, listed or located; added up.
int ExitBits(const RunFigures& figures);

// "Summary: F files, B bytes, S.SS s; changed C, deleted D, new N, double
// P, unreadable U, not located L".
std::u16string SummaryLine(const RunFigures& figures);

// "orvane" with the project's version, and "SHA3-512: " with the digest
// engine, each on its line.
std::u16string VersionText(bool vector);

}  // namespace orvane
