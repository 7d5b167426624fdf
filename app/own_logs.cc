// The run's own logs: the writer's lock on the output log, and the rule that
// neither log (nor the lock file) is ever hashed.
#include <string>
#include <utility>

#include "app/catch_all.h"
#include "app/orvane.h"
#include "support/string_helpers.h"

namespace orvane {

void COrvane::LockOutputFile() {
  try {
    if (output_file_.empty() || output_file_.size() >= kPathLimit || lock_) return;
    LockStatus status = platform_.LockLog(output_file_, false, &lock_);
    if (status == LockStatus::kBusy) {
      console_.Error(u"Waiting for another run to finish writing \"" +
                     Console::Printable(output_file_) + u"\"");
      status = platform_.LockLog(output_file_, true, &lock_);
    }
    if (status == LockStatus::kLocked) own_files_.Add(lock_->Identity());
    FileId output;
    if (platform_.Identify(output_file_, &output)) own_files_.Add(output);
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"locking the log");
  }
}

// The run's own logs are never hashed: a log kept inside the scanned tree
// would otherwise be reported as changed on every run. A file counts as one
// of them under the log's own absolute path, checked here before it is
// opened, or by its identity (own_files_) whatever the name that leads to
// it: a link, a hard link, another spelling.
bool COrvane::IsOwnLog(std::u16string_view path) {
  if (!own_logs_known_) {
    own_logs_known_ = true;
    for (const std::u16string* name : {&input_file_, &output_file_}) {
      std::u16string absolute;
      if (!name->empty() && platform_.MakeAbsolute(*name, &absolute)) {
        own_logs_.push_back(std::move(absolute));
      }
      FileId id;
      if (!name->empty() && name->size() < kPathLimit && platform_.Identify(*name, &id)) {
        own_files_.Add(id);
      }
    }
  }
  for (const std::u16string& log : own_logs_) {
    if (EqualText(path, log, kPathCollation)) return true;
  }
  return false;
}

}  // namespace orvane
