/*
 * The default starter turns the std::system_error from std::thread into a false return.
 */
#include "support/thread_starter.h"

#include <system_error>
#include <utility>

namespace orvane {

bool ThreadStarter::StartThread(std::function<void()> body, std::thread* thread) {
  try {
    *thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace orvane
