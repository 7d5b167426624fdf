/*
 * Checks temporary file names, eight lowercase hex digits of a 32-bit value between ".orvane-" and
 * ".tmp", which are recognized only in exactly that form. It also checks the loop that keeps
 * offering fresh names while the callback reports them taken, stops at a failure, and gives up
 * after 100 tries.
 */
#include "platform/temp_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/utf.h"

namespace orvane {
namespace {

TEST(TempNameTest, NamesAreTheOnesTheRunKnowsAsItsOwn) {
  EXPECT_EQ(EncodeUtf8(TempFileName(0)), ".orvane-00000000.tmp");
  EXPECT_EQ(EncodeUtf8(TempFileName(0x0123abcd)), ".orvane-0123abcd.tmp");
  EXPECT_EQ(EncodeUtf8(TempFileName(0xffffffff)), ".orvane-ffffffff.tmp");
  for (const uint32_t value : {0u, 1u, 0x89abcdefu, 0xffffffffu}) {
    EXPECT_TRUE(IsOwnTempName(TempFileName(value))) << value;
  }
  // Each of these is refused: uppercase digits, seven or nine digits, no leading dot, a trailing
  // character, a non-hex digit, an uppercase suffix, no digits, and the empty name.
  for (const std::u16string_view name :
       {u".orvane-0123ABCD.tmp", u".orvane-0123abc.tmp", u".orvane-0123abcde.tmp",
        u"orvane-0123abcd.tmp", u".orvane-0123abcd.tmp~", u".orvane-0123abcg.tmp",
        u".orvane-0123abcd.TMP", u".orvane-.tmp", u""}) {
    EXPECT_FALSE(IsOwnTempName(name)) << EncodeUtf8(name);
  }
}

TEST(TempNameTest, TriesFreshNamesWhileTheyAreTaken) {
  std::set<std::u16string> offered;
  int calls = 0;
  EXPECT_TRUE(TryTempNames([&](WStringView name) {
    offered.insert(std::u16string(name));
    EXPECT_TRUE(IsOwnTempName(name)) << EncodeUtf8(name);
    return ++calls < 5 ? TempAttempt::kNameTaken : TempAttempt::kMade;
  }));
  EXPECT_EQ(calls, 5);
  EXPECT_GE(offered.size(), 4u);  // random names: two of five may meet
}

TEST(TempNameTest, StopsAtAFailureOrWhenNamesRunOut) {
  int calls = 0;
  EXPECT_FALSE(TryTempNames([&](WStringView) {
    ++calls;
    return calls < 3 ? TempAttempt::kNameTaken : TempAttempt::kFailed;
  }));
  EXPECT_EQ(calls, 3);

  calls = 0;
  EXPECT_FALSE(TryTempNames([&](WStringView) {
    ++calls;
    return TempAttempt::kNameTaken;
  }));
  EXPECT_EQ(calls, 100);
}

}  // namespace
}  // namespace orvane
