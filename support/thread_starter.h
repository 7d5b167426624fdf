// Starting threads, behind an interface so that tests can make it fail: a
// system may have no thread to give (a process limit), and the program must
// then go on with fewer.
#pragma once

#include <functional>
#include <thread>

namespace orvane {

class ThreadStarter {
 public:
  virtual ~ThreadStarter() = default;
  // Starts `body` on a new thread and stores it in `thread`. Returns false,
  // with `thread` untouched and `body` never run, when no thread can be had.
  virtual bool StartThread(std::function<void()> body, std::thread* thread);
};

}  // namespace orvane
