#include "app/console.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "support/exception_reporter.h"
#include "support/utf.h"

namespace orvane {
namespace {

constexpr std::size_t kFlushBytes = 1 << 16;
constexpr uint64_t kTerminalFlushMs = 100;

// Control characters, and the escapes of raw bytes 0x80 to 0x9F that would
// reach the terminal as 8-bit control codes.
bool IsControl(char16_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0xdc80 && c <= 0xdc9f);
}

// A count of bytes in the largest binary unit that keeps it at 1 or more:
// "512 B", "3.4 GiB", "412 MiB". Three figures at most, so the line keeps its
// width while the value moves.
std::string ByteText(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%u B", static_cast<unsigned>(bytes));
    return text;
  }
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

}  // namespace

Console::Console(Platform& platform) : platform_(platform), terminal_(platform.StdoutIsTerminal()) {
  last_flush_ms_ = platform_.MonotonicMillis();
  SetExceptionSink([this](std::string_view text) {
    SettleCounter();
    Flush();
    platform_.WriteStderr(text);
  });
}

Console::~Console() {
  SettleCounter();
  Flush();
  SetExceptionSink(nullptr);
}

std::u16string Console::Printable(std::u16string_view path) {
  std::u16string out(path);
  for (char16_t& c : out) {
    if (IsControl(c)) c = u'?';
  }
  return out;
}

void Console::Append(std::u16string_view text, bool sanitize) {
  SettleCounter();
  if (sanitize) {
    buffer_ += EncodeUtf8(Printable(text));
  } else {
    buffer_ += EncodeUtf8(text);
  }
  if (buffer_.size() >= kFlushBytes) Flush();
}

void Console::Text(std::u16string_view text) {
  Append(text, false);
  MaybeFlush();
}

void Console::Path(std::u16string_view path) { Append(path, terminal_); }

void Console::SetCounterMode(CounterMode mode) {
  mode_ = mode == CounterMode::kProgress && !terminal_ ? CounterMode::kPlain : mode;
  start_ms_ = last_draw_ms_ = platform_.MonotonicMillis();
}

void Console::Counter(int32_t count, uint64_t bytes_read) {
  if (mode_ == CounterMode::kNone) return;
  if (mode_ == CounterMode::kProgress) {
    count_ = count;
    bytes_read_ = bytes_read;
    MaybeDrawProgress();
    return;
  }
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "\r%d", count);
  buffer_.append(digits, static_cast<std::size_t>(n));
  MaybeFlush();
}

void Console::Tick(uint64_t bytes_read) {
  if (mode_ != CounterMode::kProgress) return;
  bytes_read_ = bytes_read;
  MaybeDrawProgress();
}

// The line is padded with blanks over a longer one before it, and drawn
// straight away: it is the only output while a big file is read.
void Console::MaybeDrawProgress() {
  const uint64_t now = platform_.MonotonicMillis();
  if (now - last_draw_ms_ < kTerminalFlushMs) return;
  last_draw_ms_ = now;
  const uint64_t elapsed = now - start_ms_;
  const uint64_t rate =
      elapsed == 0 ? 0 : static_cast<uint64_t>(static_cast<double>(bytes_read_) * 1000 / elapsed);
  std::string line =
      std::to_string(count_) + "   " + ByteText(bytes_read_) + "   " + ByteText(rate) + "/s";
  buffer_ += '\r';
  buffer_ += line;
  if (line.size() < shown_.size()) buffer_.append(shown_.size() - line.size(), ' ');
  shown_ = std::move(line);
  Flush();
}

void Console::SettleCounter() {
  if (mode_ != CounterMode::kProgress) return;
  std::string count = std::to_string(count_);
  if (shown_ == count) return;
  buffer_ += '\r';
  buffer_ += count;
  if (shown_.size() > count.size()) {
    buffer_.append(shown_.size() - count.size(), ' ');
    buffer_ += '\r';
    buffer_ += count;
  }
  shown_ = std::move(count);
}

void Console::MaybeFlush() {
  if (buffer_.size() >= kFlushBytes) {
    Flush();
    return;
  }
  if (!terminal_) return;
  if (platform_.MonotonicMillis() - last_flush_ms_ >= kTerminalFlushMs) Flush();
}

void Console::Error(std::u16string_view line) {
  SettleCounter();
  Flush();
  std::string text = EncodeUtf8(line);
  text += '\n';
  platform_.WriteStderr(text);
}

void Console::Flush() {
  if (!buffer_.empty()) {
    platform_.WriteStdout(buffer_);
    buffer_.clear();
  }
  last_flush_ms_ = platform_.MonotonicMillis();
}

}  // namespace orvane
