// Buffered standard output in UTF-8, and messages on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvane {

class Console {
 public:
  explicit Console(Platform& platform);
  ~Console();  // flushes
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The program's own text, written as it is.
  void Text(std::u16string_view text);
  // A path or other name from outside. On a terminal every control character
  // is shown as "?", so that a file name cannot drive the terminal; to a file
  // or a pipe the bytes stay exact.
  void Path(std::u16string_view path);
  // The progress counter: "\r" and the count. On a terminal the output is
  // flushed at most about ten times a second, so that a run over many small
  // files does not spend its time writing the counter.
  void Counter(int32_t count);
  // One line on standard error (the newline is added). Standard output is
  // flushed first so that the two stay in order.
  void Error(std::u16string_view line);
  // A path fit for a message on standard error: control characters as "?".
  static std::u16string Printable(std::u16string_view path);

  void Flush();

 private:
  void Append(std::u16string_view text, bool sanitize);
  void MaybeFlush();

  Platform& platform_;
  const bool terminal_;
  std::string buffer_;
  uint64_t last_flush_ms_ = 0;
};

}  // namespace orvane
