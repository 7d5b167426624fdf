// A platform that passes every call on to another one. Tests derive from it
// and override the calls they want to fail or to watch.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace orvane {

// Each override hands its arguments unchanged to target_ and returns whatever it returns.
// Platform's non-virtual SameFile and OpenTypedForRead run on this object, so a derived test class
// that overrides Identify, MakeAbsolute or OpenForRead sees the calls they make.
class ForwardingPlatform : public Platform {
 public:
  // `target` must outlive this object.
  explicit ForwardingPlatform(Platform& target) : target_(target) {}

  bool MakeAbsolute(WStringView path, WString* absolute) override {
    return target_.MakeAbsolute(path, absolute);
  }
  bool MatchesPattern(WStringView pattern, WStringView name) override {
    return target_.MatchesPattern(pattern, name);
  }
  PathParts SplitPath(WStringView path) override { return target_.SplitPath(path); }
  std::unique_ptr<DirSearch> StartSearch(WStringView path_or_pattern) override {
    return target_.StartSearch(path_or_pattern);
  }
  IoStatus ListDirectory(WStringView directory, std::unique_ptr<DirSearch>* listing) override {
    return target_.ListDirectory(directory, listing);
  }
  IoStatus OpenForRead(WStringView path, std::unique_ptr<InputFile>* file) override {
    return target_.OpenForRead(path, file);
  }
  void PauseBeforeReread(int attempt) override { target_.PauseBeforeReread(attempt); }
  int64_t HintWillRead(WStringView path) override { return target_.HintWillRead(path); }
  void HintWillList(WStringView path, const FileId& parent) override {
    target_.HintWillList(path, parent);
  }
  IoStatus OpenForReplace(WStringView path, std::unique_ptr<OutputFile>* file) override {
    return target_.OpenForReplace(path, file);
  }
  // Forwarded whole: the target's CanReplace runs the target's own OpenForReplace, so a derived
  // class that overrides only OpenForReplace does not change what CanReplace reports.
  bool CanReplace(WStringView path) override { return target_.CanReplace(path); }
  LockStatus LockLog(WStringView path, bool wait, std::unique_ptr<LogLock>* lock) override {
    return target_.LockLog(path, wait, lock);
  }
  bool Identify(WStringView path, FileId* id) override { return target_.Identify(path, id); }
  bool StartThread(std::function<void()> body, std::thread* thread) override {
    return target_.StartThread(std::move(body), thread);
  }
  void WriteStdout(std::string_view bytes) override { target_.WriteStdout(bytes); }
  void WriteStderr(std::string_view bytes) override { target_.WriteStderr(bytes); }
  bool StdoutIsTerminal() override { return target_.StdoutIsTerminal(); }
  uint64_t MonotonicMillis() override { return target_.MonotonicMillis(); }

 protected:
  // Lets a derived override reach the wrapped platform directly, for instance to make the real
  // call once it has chosen not to fail it.
  Platform& target() { return target_; }

 private:
  // Held by reference, so the wrapper never owns or frees the target and cannot be pointed at
  // another one.
  Platform& target_;
};

}  // namespace orvane
