// Reports an exception caught by a catch-all, as one line on standard error.
#pragma once

#include <functional>
#include <string_view>

namespace orvane {

// Writes one line: where the exception was caught (source, line and the
// operation's signature), when the program was built, and the exception's
// message where it has one. Call it from inside a catch block. Returns
// normally so that the caller can return its failure value.
void ReportException(const char* source_file, unsigned line, const char* signature,
                     const char* timestamp) noexcept;

// Where reports go; standard error by default. The program routes them
// through its console so that they stay in order with standard output. An
// empty function restores standard error.
void SetExceptionSink(std::function<void(std::string_view)> sink);

}  // namespace orvane
