// The line grammar and the written form of a line, as pure functions.
#include "app/log_line.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// Eight copies of sixteen hex digits give 128 characters, the digit count a checksum field
// accepts.
const std::u16string kDigits = [] {
  std::u16string hex;
  for (int i = 0; i < 8; ++i) hex += u"0123456789abcdef";
  return hex;
}();

// A written line reads back as the same row, whole, with its one line end.
TEST(LogLineTest, WrittenLinesReadBack) {
  // The lengths cover zero, an ordinary value and the largest int64_t, which is nineteen digits.
  for (const int64_t length : {int64_t{0}, int64_t{7}, INT64_MAX}) {
    for (const std::u16string& path :
         {std::u16string(u"/a"), std::u16string(u"/a b\tc"), std::u16string(kPathLimit - 1, u'p')}) {
      std::string bytes;
      AppendLogLine(kDigits, length, path, &bytes);
      // The written form is UTF-16, two bytes per unit, so an odd size would mean a cut unit.
      ASSERT_EQ(bytes.size() % 2, 0u);
      std::u16string text;
      // Units are rebuilt low byte first, so the bytes 0x2F 0x00 give u'/'.
      for (std::size_t i = 0; i < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
      }
      // Even the longest length and a path of kPathLimit - 1 units fit in the reader's buffer.
      ASSERT_LE(text.size(), kLogLineBuffer);
      const ParsedLine line = ParseLogLine(text);
      EXPECT_TRUE(line.accepted);
      EXPECT_EQ(line.checksum, kDigits);
      EXPECT_EQ(line.length, length);
      EXPECT_EQ(line.path, path);
      // Consumed covers the whole text, line end included, so the next read starts on the next
      // line.
      EXPECT_EQ(line.consumed, text.size());
      EXPECT_EQ(line.line_ends, 1u);
    }
  }
}

// What the reader learns of each line besides its fields.
TEST(LogLineTest, LineEndsBlankLinesAndOverlongPaths) {
  struct Case {
    const char* name;
    std::u16string text;
    bool accepted;
    bool blank;
    bool path_too_long;
    std::size_t line_ends;
  };
  const std::u16string row = kDigits + u"\t1\t/a";
  // CR LF counts as one line end, so "\n\r\n\r" holds three: LF, CR LF, CR.
  const Case cases[] = {
      {"LF", row + u"\n", true, false, false, 1},
      {"lone CR", row + u"\r", true, false, false, 1},
      {"CR LF as two characters", row + u"\r\n", true, false, false, 1},
      {"blank lines", u"\n\r\n\r", false, true, false, 3},
      {"no line end", row, false, false, false, 0},
      {"path past the limit", kDigits + u"\t1\t" + std::u16string(kPathLimit, u'p') + u"\n", false,
       false, true, 0},
      {"NUL at the start", std::u16string(1, u'\0') + row + u"\n", false, false, false, 0},
  };
  for (const Case& c : cases) {
    const ParsedLine line = ParseLogLine(c.text);
    EXPECT_EQ(line.accepted, c.accepted) << c.name;
    EXPECT_EQ(line.blank, c.blank) << c.name;
    EXPECT_EQ(line.path_too_long, c.path_too_long) << c.name;
    EXPECT_EQ(line.line_ends, c.line_ends) << c.name;
    // Every case, rejected ones included, consumes at least one unit, so a loop over a log always
    // moves forward.
    EXPECT_GT(line.consumed, 0u) << c.name;
  }
}

}  // namespace
}  // namespace orvane
