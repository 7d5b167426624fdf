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
  // How the progress counter shows.
  enum class CounterMode {
    kPlain,     // "\r" and the count, on every call (the only form off a terminal)
    kProgress,  // on a terminal, the count with the bytes read and the rate
    kNone,      // nothing at all
  };
  // kProgress is taken only when standard output is a terminal; elsewhere
  // it means kPlain. The rate is measured from this call on.
  void SetCounterMode(CounterMode mode);
  bool ShowsProgress() const { return mode_ == CounterMode::kProgress; }

  // The progress counter. kPlain: "\r" and the count; on a terminal the
  // output is flushed at most about ten times a second, so that a run over
  // many small files does not spend its time writing the counter. kProgress:
  // the line "COUNT   BYTES   RATE", redrawn at most about ten times a
  // second; `bytes_read` is what the files gave so far.
  void Counter(int32_t count, uint64_t bytes_read = 0);
  // kProgress: the bytes read moved while no count did (one big file);
  // redrawn on the same terms as Counter.
  void Tick(uint64_t bytes_read);
  // kProgress: redraws the counter as the plain count, so that the line
  // ends as a plain counter's would. Every other output does this first.
  void SettleCounter();
  // One line on standard error (the newline is added). Standard output is
  // flushed first so that the two stay in order.
  void Error(std::u16string_view line);
  // A path fit for a message on standard error: control characters as "?".
  static std::u16string Printable(std::u16string_view path);

  void Flush();

 private:
  void Append(std::u16string_view text, bool sanitize);
  void MaybeFlush();
  void MaybeDrawProgress();

  Platform& platform_;
  const bool terminal_;
  std::string buffer_;
  uint64_t last_flush_ms_ = 0;
  CounterMode mode_ = CounterMode::kPlain;
  // kProgress: what the counter stands at, and what its line shows.
  int32_t count_ = 0;
  uint64_t bytes_read_ = 0;
  uint64_t start_ms_ = 0;
  uint64_t last_draw_ms_ = 0;
  std::string shown_ = "0";  // the counter line's text on screen
};

}  // namespace orvane
