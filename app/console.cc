#include "app/console.h"

#include <cstdio>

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

}  // namespace

Console::Console(Platform& platform) : platform_(platform), terminal_(platform.StdoutIsTerminal()) {
  last_flush_ms_ = platform_.MonotonicMillis();
  SetExceptionSink([this](std::string_view text) {
    Flush();
    platform_.WriteStderr(text);
  });
}

Console::~Console() {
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

void Console::Counter(int32_t count) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "\r%d", count);
  buffer_.append(digits, static_cast<std::size_t>(n));
  MaybeFlush();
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
