// Any bytes as an input log: the reader must not crash, hang or leak, and
// every row it accepts must be one the log could hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/console.h"
#include "app/orvane.h"
#include "platform/forwarding_platform.h"
#include "support/digester.h"

namespace orvane {
namespace {

class MemoryFile final : public InputFile {
 public:
  MemoryFile(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int64_t Read(void* buffer, std::size_t size) override {
    // Small and varying reads shake out block-boundary faults.
    std::size_t n = std::min({size, size_ - at_, std::size_t{1} + at_ % 4093});
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Serves the fuzzer's bytes as the one file there is, and swallows output.
class FuzzPlatform final : public ForwardingPlatform {
 public:
  FuzzPlatform(Platform& real, const uint8_t* data, std::size_t size)
      : ForwardingPlatform(real), data_(data), size_(size) {}
  IoStatus OpenForRead(WStringView, std::unique_ptr<InputFile>* file) override {
    *file = std::make_unique<MemoryFile>(data_, size_);
    return IoStatus::kOk;
  }
  void WriteStdout(std::string_view) override {}
  void WriteStderr(std::string_view) override {}
  bool StdoutIsTerminal() override { return false; }

 private:
  const uint8_t* data_;
  std::size_t size_;
};

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace
}  // namespace orvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane;
  static const std::unique_ptr<Platform> real = MakeSystemPlatform();
  FuzzPlatform platform(*real, data, size);
  Console console(platform);
  COrvane checker(platform, console);
  checker.SetInputFile(u"/fuzz/input.log");
  const CRowGrid& grid = checker.input_grid();
  for (int32_t row = 0; row < grid.RowCount(); ++row) {
    const std::u16string_view checksum = grid.CellView(row, checker.checksum_column());
    const std::u16string_view path = grid.CellView(row, checker.path_column());
    bool ok = checksum.size() == kDigestHexLength && !path.empty() && path.size() < kPathLimit;
    for (const char16_t c : checksum) ok = ok && IsHex(c);
    for (const char16_t c : path) ok = ok && c != u'\0' && c != u'\r' && c != u'\n';
    if (!ok) std::abort();
  }
  return 0;
}
