// The entry point: arguments are turned into UTF-16 text and the run begins.
#include <string>
#include <vector>

#include "app/driver.h"
#include "platform/platform.h"
#include "support/utf.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(orvane::DecodeUtf8(argv[i]));
  const std::unique_ptr<orvane::Platform> platform = orvane::MakeSystemPlatform();
  return orvane::RunOrvane(args, *platform);
}
