// The catch-all that every checker operation and the driver wrap around
// their body: an exception is reported with where it was caught and when the
// program was built, and the operation then returns its failure value.
#pragma once

#include "support/exception_reporter.h"

#ifndef ORVANE_BUILD_TIME
#define ORVANE_BUILD_TIME "unknown"
#endif

#define ORVANE_REPORT_EXCEPTION() \
  ::orvane::ReportException("COrvane", __LINE__, __PRETTY_FUNCTION__, ORVANE_BUILD_TIME)
