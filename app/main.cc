// The entry point: arguments are turned into UTF-16 text and the run begins.
#include <memory>
#include <string>
#include <vector>

#include "app/driver.h"
#include "platform/platform.h"
#include "support/utf.h"

namespace {

int Run(const std::vector<std::u16string>& args) {
  const std::unique_ptr<orvane::Platform> platform = orvane::MakeSystemPlatform();
  return orvane::RunOrvane(args, *platform);
}

}  // namespace

#ifdef _WIN32
// Windows hands the arguments over as UTF-16 already.
int wmain(int argc, wchar_t** argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  std::vector<std::u16string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(orvane::DecodeUtf8(argv[i]));
  return Run(args);
}
#endif
