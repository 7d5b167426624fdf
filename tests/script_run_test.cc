// Runs for scripts and for people: the exit code and the early refusals of
// "-strict", the line of "-summary", "-quiet", "-version", and the progress
// line on a terminal. A run without these options must stay as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "app/driver.h"
#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::FakeFilesPlatform;
using testing::LogLine;
using testing::RunProgram;
using testing::RunResult;
using testing::Screen;
using testing::Sha3Hex;
using testing::TempDir;
using testing::Utf16Log;

std::u16string U(const std::string& text) { return DecodeUtf8(text); }

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

Outcome RunIn(FakeFilesPlatform& platform, const std::vector<std::string>& args) {
  std::vector<std::u16string> wide = {u"orvane"};
  for (const std::string& arg : args) wide.push_back(U(arg));
  platform.out.clear();
  platform.err.clear();
  Outcome run;
  run.code = RunOrvane(wide, platform, {.workers = 2});
  run.out = platform.out;
  run.err = platform.err;
  return run;
}

// The figures of a summary line, the time left out; empty when `err` does
// not end with one.
std::vector<long long> SummaryFigures(const std::string& err) {
  static const std::regex line(
      "Summary: (\\d+) files, (\\d+) bytes, \\d+\\.\\d\\d s; changed (\\d+), deleted (\\d+), "
      "new (\\d+), double (\\d+), unreadable (\\d+), not located (\\d+)\n$");
  std::smatch match;
  if (!std::regex_search(err, match, line)) return {};
  std::vector<long long> figures;
  for (std::size_t i = 1; i < match.size(); ++i) figures.push_back(std::stoll(match[i].str()));
  return figures;
}

// The counts in the reports' titles, by report.
std::map<std::string, long long> ReportCounts(const std::string& out) {
  static const std::regex title("----- (\\w+) Files: (\\d+) -----");
  std::map<std::string, long long> counts;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), title); it != std::sregex_iterator();
       ++it) {
    counts[(*it)[1].str()] = std::stoll((*it)[2].str());
  }
  return counts;
}

// What a run finds, each on its own or together with others.
struct Findings {
  bool changed = false;
  bool deleted = false;
  bool added = false;
  bool unreadable = false;   // a file that cannot be read
  bool not_located = false;  // an argument that names nothing
  bool log_fails = false;    // the new log cannot be put in place
};

std::string Describe(const Findings& f) {
  std::string text;
  if (f.changed) text += "changed ";
  if (f.deleted) text += "deleted ";
  if (f.added) text += "new ";
  if (f.unreadable) text += "unreadable ";
  if (f.not_located) text += "not-located ";
  if (f.log_fails) text += "log-fails ";
  return text.empty() ? "nothing" : text;
}

// One small tree and the log of an earlier run over it, in which a file
// changed, was deleted or is new as the findings say. Two files are always
// doubles of each other.
class Fixture {
 public:
  explicit Fixture(const Findings& f) {
    dir_.Write("t/same.txt", "same");
    dir_.Write("t/dup1.txt", "dup");
    dir_.Write("t/dup2.txt", "dup");
    dir_.Write("t/changed.txt", f.changed ? "after!" : "before");
    dir_.Write("t/locked.txt", "locked");
    if (f.added) dir_.Write("t/new.txt", "new");
    std::map<std::string, std::string> lines;
    for (const std::string name : {"same.txt", "dup1.txt", "dup2.txt", "locked.txt"}) {
      const std::string content = dir_.Read("t/" + name);
      lines[name] =
          LogLine(Sha3Hex(content), static_cast<long long>(content.size()), dir_ / ("t/" + name));
    }
    lines["changed.txt"] = LogLine(Sha3Hex("before"), 6, dir_ / "t/changed.txt");
    if (f.deleted) lines["gone.txt"] = LogLine(Sha3Hex("gone"), 4, dir_ / "t/gone.txt");
    for (const auto& [name, line] : lines) old_log_ += line;
    old_log_ = Utf16Log(old_log_);
  }

  // A run over the tree that reads and rewrites the old log, as it stood
  // before any run.
  Outcome RunOver(const Findings& f, const std::vector<std::string>& extra) {
    dir_.Write("old.log", old_log_);
    FakeFilesPlatform platform;
    if (f.unreadable) platform.open_failures[U(dir_ / "t/locked.txt")] = IoStatus::kFailed;
    platform.commit_fails = f.log_fails;
    std::vector<std::string> args = extra;
    args.push_back("-inputfile=" + (dir_ / "old.log"));
    args.push_back("-outputfile=" + (dir_ / "old.log"));
    args.push_back(dir_ / "t");
    if (f.not_located) args.push_back(dir_ / "absent");
    return RunIn(platform, args);
  }

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string old_log_;
};

// Each finding sets its bit of the exit code, alone and with others; the
// summary's figures are those of the reports, whether the reports are shown
// or not; and neither option changes what the run prints or writes.
TEST(ScriptRunTest, ExitBitsAndSummaryForEveryFinding) {
  const std::vector<Findings> cases = {
      {},
      {.changed = true},
      {.deleted = true},
      {.added = true},
      {.unreadable = true},
      {.not_located = true},
      {.log_fails = true},
      {.changed = true, .added = true},
      {.deleted = true, .unreadable = true},
      {.changed = true, .deleted = true, .added = true, .unreadable = true, .not_located = true},
      {.changed = true,
       .deleted = true,
       .added = true,
       .unreadable = true,
       .not_located = true,
       .log_fails = true},
  };
  for (const Findings& f : cases) {
    SCOPED_TRACE(Describe(f));
    Fixture fixture(f);
    const int bits = (f.log_fails ? 1 : 0) | (f.changed ? 2 : 0) | (f.deleted ? 4 : 0) |
                     (f.added ? 8 : 0) | (f.unreadable || f.not_located ? 16 : 0);

    const Outcome plain = fixture.RunOver(f, {});
    const std::string plain_log = fixture.dir().Read("old.log");
    EXPECT_EQ(plain.code, f.log_fails ? 1 : 0);

    const Outcome strict = fixture.RunOver(f, {"-strict", "-summary"});
    EXPECT_EQ(strict.code, bits);
    EXPECT_EQ(strict.out, plain.out);
    EXPECT_EQ(fixture.dir().Read("old.log"), plain_log);
    ASSERT_TRUE(strict.err.starts_with(plain.err)) << strict.err;
    EXPECT_EQ(strict.err.find('\n', plain.err.size()), strict.err.size() - 1) << strict.err;

    const long long files = 4 + (f.added ? 1 : 0) + (f.unreadable ? 0 : 1);
    const long long bytes = 4 + 3 + 3 + 6 + (f.added ? 3 : 0) + (f.unreadable ? 0 : 6);
    const std::vector<long long> figures = SummaryFigures(strict.err);
    const std::vector<long long> expected = {
        files,           bytes, f.changed ? 1 : 0,    f.deleted ? 1 : 0,
        f.added ? 1 : 0, 2,     f.unreadable ? 1 : 0, f.not_located ? 1 : 0};
    EXPECT_EQ(figures, expected) << strict.err;

    const Outcome reported = fixture.RunOver(
        f, {"-showdeleted", "-Strict", "-shownew", "-showdouble", "-SUMMARY", "-showchanged"});
    EXPECT_EQ(reported.code, bits);
    EXPECT_EQ(SummaryFigures(reported.err), figures);
    const std::map<std::string, long long> counts = ReportCounts(reported.out);
    EXPECT_EQ(counts, (std::map<std::string, long long>{{"Changed", figures[2]},
                                                        {"Deleted", figures[3]},
                                                        {"New", figures[4]},
                                                        {"Double", figures[5]}}))
        << reported.out;

    // "-summary" alone leaves the exit code as it was.
    EXPECT_EQ(fixture.RunOver(f, {"-summary"}).code, plain.code);
  }
}

// "-quiet" drops the "Checking files:" line and the counter, nothing else:
// the list, the reports and the messages stay.
TEST(ScriptRunTest, QuietDropsOnlyTheCounter) {
  const Fixture fixture({.changed = true});
  const TempDir& dir = fixture.dir();
  FakeFilesPlatform platform;
  const std::vector<std::string> args = {"-shownew", "-showchanged", dir / "t", dir / "absent"};
  const Outcome plain = RunIn(platform, args);
  std::vector<std::string> quiet_args = args;
  quiet_args.insert(quiet_args.begin() + 1, "-QUIET");
  const Outcome quiet = RunIn(platform, quiet_args);
  std::string expected = plain.out;
  ASSERT_TRUE(expected.starts_with("Checking files:\n0"));
  expected = std::regex_replace(expected.substr(17), std::regex("\r[0-9]+"), "");
  EXPECT_EQ(quiet.out, expected);
  EXPECT_NE(quiet.out.find("Unable to locate"), std::string::npos);
  EXPECT_EQ(quiet.err, plain.err);
  EXPECT_EQ(quiet.code, plain.code);
}

// Mistakes that a "-strict" run refuses before it hashes anything: the
// message names each, the exit code is that of the first kind (64, 66, 73),
// nothing is printed, no file of the tree is opened and the old log stays
// byte for byte. What is not a mistake runs.
TEST(ScriptRunTest, StrictRefusesMistakesBeforeHashing) {
  TempDir dir_;
  dir_.Write("t/a.txt", "a");
  dir_.Write("t/b.txt", "b");
  const std::string old_log = Utf16Log(LogLine(Sha3Hex("a"), 1, dir_ / "t/a.txt"));
  // Another tool's checksum file, and the log re-saved as UTF-8 without a
  // mark: bytes, but not one log line.
  const std::string other_tool = Sha3Hex("a") + "  " + (dir_ / "t/a.txt") + "\n";
  const std::string utf8_log = LogLine(Sha3Hex("a"), 1, dir_ / "t/a.txt");
  const std::string old = dir_ / "old.log";
  const std::string tree = dir_ / "t";
  struct Case {
    std::vector<std::string> args;
    int code;                        // 0: runs (and its code is not checked here)
    std::vector<std::string> named;  // in the messages
  };
  const std::vector<Case> cases = {
      {{"-subdir", tree}, 64, {"\"-subdir\""}},
      {{"-outputfile", old, tree}, 64, {"\"-outputfile\"", "-outputfile="}},
      {{"-InputFile", old, tree}, 64, {"\"-InputFile\"", "-inputfile="}},
      {{"-inputfile=" + (dir_ / "missing.log"), tree}, 66, {"missing.log"}},
      {{"-inputfile=" + (dir_ / "unreadable.log"), tree}, 66, {"unreadable.log"}},
      {{"-inputfile=" + (dir_ / "other.sum"), tree}, 66, {"other.sum"}},
      {{"-inputfile=" + (dir_ / "utf8.log"), "-outputfile=" + old, tree}, 66, {"utf8.log"}},
      {{"-outputfile=" + (dir_ / "no/such/folder/new.log"), tree}, 73, {"new.log"}},
      {{"-outputfile=" + (dir_ / "t/a.txt/new.log"), tree}, 73, {"new.log"}},
      {{"-outputfile=" + (dir_ / "t"), tree}, 73, {"\"" + tree + "\""}},
      {{"-subdir", "-inputfile=" + (dir_ / "missing.log"),
        "-outputfile=" + (dir_ / "no/folder/x.log"), tree},
       64,
       {"-subdir", "missing.log", "x.log"}},
      {{"-outputfile=" + (dir_ / "no/folder/x.log"), "-inputfile=" + (dir_ / "missing.log"), tree},
       66,
       {"missing.log", "x.log"}},
      {{"-inputfile=" + (dir_ / "other.sum"), "-outputfile=" + (dir_ / "no/x.log"), tree},
       66,
       {"other.sum", "x.log"}},
      // Not mistakes: an empty log, a log of the mark alone, a clean log.
      {{"-inputfile=" + (dir_ / "empty.log"), "-outputfile=" + old, tree}, 0, {}},
      {{"-inputfile=" + (dir_ / "mark.log"), "-outputfile=" + old, tree}, 0, {}},
      {{"-inputfile=" + old, "-outputfile=" + old, tree}, 0, {}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    dir_.Write("old.log", old_log);
    dir_.Write("unreadable.log", old_log);
    dir_.Write("other.sum", other_tool);
    dir_.Write("utf8.log", utf8_log);
    dir_.Write("empty.log", "");
    dir_.Write("mark.log", "\xff\xfe");
    FakeFilesPlatform platform;
    platform.open_failures[U(dir_ / "unreadable.log")] = IoStatus::kFailed;
    std::vector<std::string> args = {"-strict"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = RunIn(platform, args);
    if (c.code == 0) {
      EXPECT_LT(run.code, 64);
      EXPECT_TRUE(run.out.starts_with("Checking files:\n0")) << run.out;
      continue;
    }
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, "");
    for (const std::string& name : c.named) {
      EXPECT_NE(run.err.find(name), std::string::npos) << name << " in " << run.err;
    }
    EXPECT_EQ(dir_.Read("old.log"), old_log);
    EXPECT_EQ(platform.OpenCount(U(dir_ / "t/a.txt")), 0);
    EXPECT_EQ(platform.OpenCount(U(dir_ / "t/b.txt")), 0);
    EXPECT_FALSE(dir_.Exists("no"));
  }
}

// On a terminal the counter shows the bytes read and the rate, and moves
// while one big file is read; at the end it is the plain count, so that the
// screen ends as a plain counter leaves it. The big file's read stops half
// way until the line has shown its bytes, so the test needs no timing.
TEST(ProgressTest, MovesDuringOneBigFileAndEndsAsThePlainCount) {
  TempDir dir;
  const std::string big(3 << 20, 'b');
  dir.Write("t/big", big);
  dir.Write("t/small", "s");

  class StallingFile final : public ForwardingInputFile {
   public:
    StallingFile(std::unique_ptr<InputFile> file, std::function<void()> stall)
        : ForwardingInputFile(std::move(file)), stall_(std::move(stall)) {}
    int64_t Read(void* buffer, std::size_t size) override {
      if (read_ >= (1 << 20)) stall_();
      const int64_t got = ForwardingInputFile::Read(buffer, std::min<std::size_t>(size, 1 << 16));
      if (got > 0) read_ += got;
      return got;
    }

   private:
    std::function<void()> stall_;
    int64_t read_ = 0;
  };

  // A terminal whose screen shows a count of 0 with bytes before the big
  // file is done: only then does the big file's read go on.
  class Terminal final : public FakeFilesPlatform {
   public:
    std::u16string big;
    bool StdoutIsTerminal() override { return true; }
    void WriteStdout(std::string_view bytes) override {
      FakeFilesPlatform::WriteStdout(bytes);
      static const std::regex moving("\r[0-9]+   [1-9][0-9.]* [KM]iB   [0-9.]+ [KMG]?i?B/s");
      if (std::regex_search(out, moving)) {
        const std::lock_guard lock(mutex);
        shown = true;
        shown_changed.notify_all();
      }
    }
    IoStatus OpenForRead(WStringView path, std::unique_ptr<InputFile>* file) override {
      const IoStatus status = FakeFilesPlatform::OpenForRead(path, file);
      if (status != IoStatus::kOk || path != big) return status;
      *file = std::make_unique<StallingFile>(std::move(*file), [this] {
        std::unique_lock lock(mutex);
        // A safety net, not a measure: the line shows within a fraction of
        // a second.
        if (!shown_changed.wait_for(lock, std::chrono::seconds(60), [this] { return shown; })) {
          timed_out = true;
          shown = true;
        }
      });
      return status;
    }
    std::mutex mutex;
    std::condition_variable shown_changed;
    bool shown = false;
    bool timed_out = false;
  };

  Terminal terminal;
  terminal.big = U(dir / "t/big");
  const std::vector<std::string> args = {"-shownew", "-outputfile=" + (dir / "new.log"), dir / "t"};
  const Outcome progress = RunIn(terminal, args);
  EXPECT_FALSE(terminal.timed_out) << progress.out;
  EXPECT_EQ(progress.code, 0);

  FakeFilesPlatform pipe;
  const Outcome plain = RunIn(pipe, args);
  EXPECT_EQ(plain.out.substr(0, 21), "Checking files:\n0\r1\r2");
  EXPECT_EQ(Screen(progress.out), Screen(plain.out));
  // Every drawing of the counter is the count, or the count with the bytes
  // and the rate, blanks after it where a longer line stood.
  const std::string counter = progress.out.substr(17, progress.out.find('\n', 17) - 17);
  static const std::regex drawing("[0-9]+(   [0-9.]+ [KMGTPE]?i?B   [0-9.]+ [KMGTPE]?i?B/s)? *");
  std::size_t at = 0;
  while (at < counter.size()) {
    ASSERT_EQ(counter[at], '\r') << counter;
    const std::size_t next = std::min(counter.find('\r', at + 1), counter.size());
    EXPECT_TRUE(std::regex_match(counter.substr(at + 1, next - at - 1), drawing)) << counter;
    at = next;
  }
}

// "-version" and "--version" print the version and the digest engine; a
// help form on the same line wins.
TEST(VersionTest, VersionAndEngineUnlessHelpIsAskedFor) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-version"}, {"--VERSION"}, {"x", "-Version", "-strict"}}) {
    const RunResult run = RunProgram(args);
    EXPECT_TRUE(std::regex_match(run.out, std::regex("orvane 1\\.01\nSHA3-512: [^\n]+\n")))
        << run.out;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
  }
  const RunResult help = RunProgram({"-version", "-h"});
  EXPECT_TRUE(help.out.starts_with("Orvane v1.01 64-bit")) << help.out;
  EXPECT_EQ(help.exit_code, 0);
}

// Through the program itself: the exit code of a strict run reaches the
// caller, an argument that begins with "-" but names a file is a path, and
// a refused run prints nothing.
TEST(StrictProgramTest, ExitCodeReachesTheCaller) {
  TempDir dir;
  dir.Write("-notes.txt", "notes");
  const RunResult run =
      RunProgram({"-strict", "-quiet", "-summary", "-notes.txt"}, {.cwd = dir.path()});
  // Without an input log every file is new.
  EXPECT_EQ(run.exit_code, 8) << run.err;
  EXPECT_NE(run.out.find("-notes.txt"), std::string::npos) << run.out;
  EXPECT_TRUE(run.err.starts_with("Summary: 1 files, 5 bytes, ")) << run.err;

  const RunResult refused = RunProgram({"-strict", "-subdirs", "-shownw", dir.path()});
  EXPECT_EQ(refused.exit_code, 64);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("\"-shownw\""), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace orvane
