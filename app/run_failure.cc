// A run that failed in a way that could lose rows (memory ran out, say): why,
// in words that need no memory to keep, so that the run can say so and write
// no log.
#include <exception>
#include <new>
#include <string>

#include "app/orvane.h"
#include "support/utf.h"

namespace orvane {

void COrvane::NoteFailure(const char16_t* activity) {
  if (run_failed_) return;
  run_failed_ = true;
  failure_activity_ = activity;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    failure_out_of_memory_ = true;
  } catch (const std::exception& error) {
    try {
      failure_detail_ = DecodeUtf8(error.what());
    } catch (...) {
      failure_out_of_memory_ = true;
    }
  } catch (...) {
  }
}

std::u16string COrvane::FailureText() const {
  std::u16string text = failure_out_of_memory_    ? u"out of memory"
                        : failure_detail_.empty() ? u"an unexpected error"
                                                  : failure_detail_;
  if (failure_activity_) text += u" while " + std::u16string(failure_activity_);
  return text;
}

}  // namespace orvane
