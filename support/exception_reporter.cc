/*
 * Formats one exception report line and hands it to a replaceable sink. The sink is a
 * function-local static that writes to standard error until SetExceptionSink replaces it.
 */
#include "support/exception_reporter.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace orvane {
namespace {

void WriteToStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Flushed at once, so the report line is not left waiting in the stream's buffer.
  std::fflush(stderr);
}

std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink = WriteToStandardError;
  return sink;
}

std::string CurrentExceptionMessage() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return {};
  try {
    // Rethrowing the active exception is how its type is learned. An exception not derived from
    // std::exception gives no message.
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return {};
}

void ReportWithText(const char* source_file, unsigned line, const char* signature,
                    const char* timestamp) {
  std::string text = "Exception in ";
  text += source_file ? source_file : "?";
  text += ", line " + std::to_string(line) + ", ";
  text += signature ? signature : "?";
  text += ", built ";
  text += timestamp ? timestamp : "?";
  const std::string message = CurrentExceptionMessage();
  if (!message.empty()) text += ": " + message;
  text += '\n';
  Sink()(text);
}

}  // namespace

void ReportException(const char* source_file, unsigned line, const char* signature,
                     const char* timestamp) noexcept {
  // Any exception from building the text or from the sink is caught here, so none escapes this
  // noexcept function.
  try {
    ReportWithText(source_file, line, signature, timestamp);
  } catch (...) {
    // No memory even for the report's text: the parts go out as they are.
    std::fputs("Exception in ", stderr);
    std::fputs(source_file ? source_file : "?", stderr);
    // The fallback writes straight to standard error, bypassing the sink, and leaves out the
    // exception's message.
    std::fprintf(stderr, ", line %u, ", line);
    std::fputs(signature ? signature : "?", stderr);
    std::fputs(", built ", stderr);
    std::fputs(timestamp ? timestamp : "?", stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
  }
}

void SetExceptionSink(std::function<void(std::string_view)> sink) {
  Sink() = sink ? std::move(sink) : WriteToStandardError;
}

}  // namespace orvane
