// The four reports, compared byte for byte after the progress counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::AfterCounter;
using testing::LogLine;
using testing::RunProgram;
using testing::RunResult;
using testing::Sha3Hex;
using testing::TempDir;
using testing::Utf16Log;

std::string Header(const std::string& title, int count) {
  return "\n\n----- " + title + ": " + std::to_string(count) + " -----\n";
}

// Groups of doubles as printed: groups in digest order, paths in order
// within a group, an empty line after each group and before each later one.
std::string DoubleGroups(std::map<std::string, std::vector<std::string>> by_digest) {
  std::string text;
  int count = 0;
  bool first = true;
  for (auto& [digest, paths] : by_digest) {
    std::sort(paths.begin(), paths.end());
    if (!first) text += "\n";
    first = false;
    for (const std::string& p : paths) text += p + "\n";
    text += "\n";
    count += static_cast<int>(paths.size());
  }
  return Header("Double Files", count) + text;
}

// The doubles report of a model: `rows` (checksum, path) in the report's
// order, where neighbours that are `same` form a group.
std::string ModelDoubles(const std::vector<std::pair<std::string, std::string>>& rows,
                         const std::function<bool(std::size_t, std::size_t)>& same) {
  std::string groups;
  int count = 0;
  for (std::size_t start = 0; start < rows.size();) {
    std::size_t end = start + 1;
    while (end < rows.size() && same(end, start)) ++end;
    if (end - start >= 2) {
      if (count > 0) groups += "\n";
      for (std::size_t i = start; i < end; ++i) groups += rows[i].second + "\n";
      groups += "\n";
      count += static_cast<int>(end - start);
    }
    start = end;
  }
  return Header("Double Files", count) + groups;
}

class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"same1", "same2", "sub/same3"})
      dir_.Write(std::string("t/") + name, "triple");
    dir_.Write("t/pairA1", "pa");
    dir_.Write("t/sub/pairA2", "pa");
    dir_.Write("t/pairB1", "pb");
    dir_.Write("t/pairB2", "pb");
    dir_.Write("t/edit.txt", "AAAA");
    dir_.Write("t/keep.txt", "keep");
    dir_.Write("t/gone.txt", "gone");
    RunProgram({"-outputfile=" + Log(), "-subdirs", dir_ / "t"});
    dir_.Write("t/edit.txt", "BBBB");
    dir_.Remove("t/gone.txt");
    dir_.Write("t/new.txt", "new");
  }
  std::string Log() const { return dir_ / "old.log"; }
  std::string T(const std::string& name) const { return dir_ / ("t/" + name); }
  std::string Doubles() const {
    return DoubleGroups({{Sha3Hex("triple"), {T("same1"), T("same2"), T("sub/same3")}},
                         {Sha3Hex("pa"), {T("pairA1"), T("sub/pairA2")}},
                         {Sha3Hex("pb"), {T("pairB1"), T("pairB2")}}});
  }
  TempDir dir_;
};

TEST_F(ReportsTest, AllFourInTheirOrderWhateverTheOptionsOrder) {
  const std::string expected = Header("Deleted Files", 1) + T("gone.txt") + "\n" +
                               Header("New Files", 1) + T("new.txt") + "\n" + Doubles() +
                               Header("Changed Files", 1) + T("edit.txt") + "\n";
  const std::vector<std::string> options = {"-showdeleted", "-shownew", "-showdouble",
                                            "-showchanged"};
  for (const bool reversed : {false, true}) {
    std::vector<std::string> args = {"-inputfile=" + Log(), "-outputfile=" + (dir_ / "new.log"),
                                     "-subdirs", dir_ / "t"};
    if (reversed) {
      args.insert(args.begin(), options.rbegin(), options.rend());
    } else {
      args.insert(args.end(), options.begin(), options.end());
    }
    const RunResult run = RunProgram(args);
    EXPECT_EQ(AfterCounter(run.out), expected) << (reversed ? "reversed" : "in order");
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(ReportsTest, WithoutInputLogEveryHashedFileIsNew) {
  const RunResult run = RunProgram({"-showchanged", "-showdeleted", "-shownew",
                                    "-outputfile=" + (dir_ / "new.log"), dir_ / "t"});
  std::vector<std::string> top = {T("edit.txt"), T("keep.txt"), T("new.txt"), T("pairA1"),
                                  T("pairB1"),   T("pairB2"),   T("same1"),   T("same2")};
  std::string listed;
  for (const std::string& p : top) listed += p + "\n";
  EXPECT_EQ(AfterCounter(run.out), Header("Deleted Files", 0) + Header("New Files", 8) + listed +
                                       Header("Changed Files", 0));
}

// A row carried from the old log (a folder this run did not look at) takes
// part in the doubles; a checksum that differs only in letter case is a
// change.
TEST_F(ReportsTest, CarriedRowsAmongDoublesAndCaseCountsAsChange) {
  std::string upper = Sha3Hex("keep");
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  dir_.Write("hand.log", Utf16Log(LogLine(Sha3Hex("new"), 3, "/elsewhere/copy of new") +
                                  LogLine(upper, 4, T("keep.txt"))));
  const RunResult run = RunProgram(
      {"-inputfile=" + (dir_ / "hand.log"), "-showdouble", "-showchanged", dir_ / "t/*.txt"});
  const std::string expected =
      DoubleGroups({{Sha3Hex("new"), {"/elsewhere/copy of new", T("new.txt")}}}) +
      Header("Changed Files", 1) + T("keep.txt") + "\n";
  const std::string out = AfterCounter(run.out);
  EXPECT_EQ(out.substr(out.find("\n\n----- Double")), expected);
}

// Hand-edited checksums in upper case: the new log is sorted by checksum
// exactly and neighbours that are equal ignoring case form a group, as the
// model below does over every row of the new log.
TEST_F(ReportsTest, DoublesWithUpperCaseChecksums) {
  const auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
  };
  std::vector<std::pair<std::string, std::string>> rows = {
      {upper(Sha3Hex("keep")), "/elsewhere/u1"},
      {upper(Sha3Hex("keep")), "/elsewhere/u2"},
      {upper(Sha3Hex("pa")), "/elsewhere/x"},
      {Sha3Hex("lonely"), "/elsewhere/y"},
  };
  std::string hand;
  for (const auto& [checksum, path] : rows) hand += LogLine(checksum, 1, path);
  dir_.Write("hand.log", Utf16Log(hand));
  for (const char* name : {"same1", "same2", "sub/same3"})
    rows.push_back({Sha3Hex("triple"), T(name)});
  rows.push_back({Sha3Hex("pa"), T("pairA1")});
  rows.push_back({Sha3Hex("pa"), T("sub/pairA2")});
  rows.push_back({Sha3Hex("pb"), T("pairB1")});
  rows.push_back({Sha3Hex("pb"), T("pairB2")});
  rows.push_back({Sha3Hex("BBBB"), T("edit.txt")});
  rows.push_back({Sha3Hex("keep"), T("keep.txt")});
  rows.push_back({Sha3Hex("new"), T("new.txt")});
  std::sort(rows.begin(), rows.end());
  const auto same = [&](std::size_t a, std::size_t b) {
    return upper(rows[a].first) == upper(rows[b].first);
  };
  const std::string report = ModelDoubles(rows, same);
  const RunResult run =
      RunProgram({"-inputfile=" + (dir_ / "hand.log"), "-showdouble", "-subdirs", dir_ / "t"});
  const std::string out = AfterCounter(run.out);
  EXPECT_EQ(out.substr(out.find("\n\n----- Double")), report);
}

// Checksums that share their first sixteen digits, in either case, apart
// from which some are equal: only the equal ones form groups, in order of
// checksum ignoring case, each group in path order whatever the case of its
// checksums.
TEST_F(ReportsTest, DoublesAmongChecksumsThatShareTheirFirstDigits) {
  const auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
  };
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::tolower);
    return text;
  };
  const std::string head = "0123456789abcdef";
  const auto checksum = [&](char tail) { return head + std::string(112, tail); };
  std::vector<std::pair<std::string, std::string>> rows = {
      {checksum('1'), "/elsewhere/z1"},
      {checksum('1'), "/elsewhere/a1"},
      {upper(checksum('1')), "/elsewhere/m1"},
      {checksum('0'), "/elsewhere/y0"},
      {checksum('0'), "/elsewhere/b0"},
      {checksum('2'), "/elsewhere/lonely2"},
      {head + std::string(111, '1') + "0", "/elsewhere/lonely1"},
      {upper(head) + std::string(112, '5'), "/elsewhere/u5"},
      {head + std::string(112, '5'), "/elsewhere/l5"},
      {Sha3Hex("pa"), "/elsewhere/pa"},
  };
  std::string hand;
  for (const auto& [digits, path] : rows) hand += LogLine(digits, 1, path);
  dir_.Write("hand.log", Utf16Log(hand));
  for (const char* name : {"same1", "same2", "sub/same3"})
    rows.push_back({Sha3Hex("triple"), T(name)});
  for (const char* name : {"pairA1", "sub/pairA2"}) rows.push_back({Sha3Hex("pa"), T(name)});
  for (const char* name : {"pairB1", "pairB2"}) rows.push_back({Sha3Hex("pb"), T(name)});
  rows.push_back({Sha3Hex("BBBB"), T("edit.txt")});
  rows.push_back({Sha3Hex("keep"), T("keep.txt")});
  rows.push_back({Sha3Hex("new"), T("new.txt")});
  std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    return std::pair(lower(a.first), a.second) < std::pair(lower(b.first), b.second);
  });
  const std::string report = ModelDoubles(rows, [&](std::size_t a, std::size_t b) {
    return lower(rows[a].first) == lower(rows[b].first);
  });
  const RunResult run =
      RunProgram({"-inputfile=" + (dir_ / "hand.log"), "-showdouble", "-subdirs", dir_ / "t"});
  const std::string out = AfterCounter(run.out);
  EXPECT_EQ(out.substr(out.find("\n\n----- Double")), report);
  // The groups above, spelled out: the model must agree with them.
  EXPECT_NE(report.find("/elsewhere/b0\n/elsewhere/y0\n\n\n/elsewhere/a1\n/elsewhere/m1\n"
                        "/elsewhere/z1\n\n\n/elsewhere/l5\n/elsewhere/u5\n\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("lonely"), std::string::npos);
}

// A failed export (its list goes to standard output) still prints the
// reports after it.
TEST_F(ReportsTest, ReportsFollowAFailedExport) {
  const RunResult run = RunProgram(
      {"-inputfile=" + Log(), "-outputfile=" + (dir_ / "no/x.log"), "-showdeleted", dir_ / "t"});
  EXPECT_EQ(run.exit_code, 1);
  const std::string out = AfterCounter(run.out);
  EXPECT_TRUE(out.ends_with(Header("Deleted Files", 1) + T("gone.txt") + "\n")) << out;
  EXPECT_NE(out.find(Sha3Hex("keep") + "\t4\t" + T("keep.txt") + "\n"), std::string::npos);
}

}  // namespace
}  // namespace orvane
