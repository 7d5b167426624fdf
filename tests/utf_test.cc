/*
 * Tests DecodeUtf8, EncodeUtf8 and the streaming Utf8Decoder against one scheme. Decoding turns
 * each byte that does not start a valid, shortest-form, non-surrogate sequence up to U+10FFFF into
 * the unit 0xDC00 plus that byte. Encoding turns those escape units back into the raw bytes and
 * any other lone surrogate into U+FFFD, so byte strings come back unchanged from decode then
 * encode. Hand-written cases, exhaustive loops, a separate reference decoder and seeded random
 * strings check this. The streaming tests check that input fed in pieces, then Finish, decodes
 * exactly as one DecodeUtf8 call on the whole input.
 */
#include "support/utf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace {

// Shows code units in hex so that a failing comparison is readable.
std::string Units(std::u16string_view text) {
  std::string shown;
  // Eight bytes hold one "%04X " entry (five characters) plus the terminating NUL.
  char buffer[8];
  for (char16_t unit : text) {
    std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(unit));
    shown += buffer;
  }
  return shown;
}

// Shows bytes in hex, two digits each, so that failing byte comparisons are readable; four bytes
// of buffer fit "%02X " and the NUL.
std::string Hex(std::string_view bytes) {
  std::string shown;
  char buffer[4];
  for (unsigned char byte : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", byte);
    shown += buffer;
  }
  return shown;
}

// One decoding expectation: a label printed on failure, the input bytes and the exact UTF-16 units
// expected.
struct DecodeCase {
  const char* what;
  std::string bytes;
  std::u16string text;
};

TEST(DecodeUtf8Test, DecodesValidAndEscapesInvalidBytes) {
  // The NUL case builds its strings with explicit lengths because a literal would stop at the NUL.
  // The eight-byte-block case splits its literals so that "d" is not swallowed into the preceding
  // hex escape.
  const DecodeCase cases[] = {
      {"empty", "", u""},
      {"ascii", "abc/Z 0~\x7f", u"abc/Z 0~\x7f"},
      {"nul is ordinary", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two-byte lowest and highest", "\xC2\x80\xDF\xBF", u"\x0080\x07FF"},
      {"three-byte lowest and highest", "\xE0\xA0\x80\xEF\xBF\xBF", u"\x0800\xFFFF"},
      {"three-byte around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\xD7FF\xE000"},
      {"four-byte lowest", "\xF0\x90\x80\x80", u"\xD800\xDC00"},
      {"four-byte highest", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"four-byte emoji", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", u"a\x00E9\x20AC\xD83D\xDE00z"},
      {"stray continuation", "a\x80z", u"a\xDC80z"},
      {"stray continuations", "\xBF\x80", u"\xDCBF\xDC80"},
      {"overlong two-byte C0", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"overlong two-byte C1", "\xC1\xBF", u"\xDCC1\xDCBF"},
      {"overlong three-byte", "\xE0\x9F\xBF", u"\xDCE0\xDC9F\xDCBF"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"},
      {"encoded high surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      {"encoded low surrogate", "\xED\xBF\xBF", u"\xDCED\xDCBF\xDCBF"},
      {"encoded escape surrogate", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
      {"lead F5", "\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"},
      {"lead FF", "\xFF", u"\xDCFF"},
      {"lead FE", "\xFEz", u"\xDCFEz"},
      {"truncated two-byte at end", "a\xC3", u"a\xDCC3"},
      {"truncated three-byte at end", "\xE2\x82", u"\xDCE2\xDC82"},
      {"truncated four-byte at end", "\xF0\x9F\x98", u"\xDCF0\xDC9F\xDC98"},
      {"truncated by ascii", "\xE2\x82z", u"\xDCE2\xDC82z"},
      {"truncated by a new lead", "\xE2\xC3\xA9", u"\xDCE2\x00E9"},
      {"only the first byte is escaped", "\xF0\x9F\xC3\xA9", u"\xDCF0\xDC9F\x00E9"},
      {"valid after escape", "\xFF\xF0\x9F\x98\x80", u"\xDCFF\xD83D\xDE00"},
      {"long ascii then invalid", "abcdefghijklmnop\x80qrstuvwxyz0123456789",
       u"abcdefghijklmnop\xDC80qrstuvwxyz0123456789"},
      {"invalid inside an eight-byte block",
       "abc\xC3\xA9"
       "defghijk",
       u"abc\x00E9"
       u"defghijk"},
  };
  for (const DecodeCase& c : cases) {
    // Comparing the hex renderings instead of the raw strings makes gtest print readable unit
    // lists on a mismatch.
    EXPECT_EQ(Units(DecodeUtf8(c.bytes)), Units(c.text)) << c.what;
  }
}

// One encoding expectation: label, input units and exact output bytes.
struct EncodeCase {
  const char* what;
  std::u16string text;
  std::string bytes;
};

TEST(EncodeUtf8Test, EncodesPairsEscapesAndReplacesOtherLoneSurrogates) {
  const EncodeCase cases[] = {
      {"empty", u"", ""},
      {"ascii", u"abc", "abc"},
      {"two and three bytes", u"\x00E9\x07FF\x0800\x20AC\xFFFF",
       "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
      {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"highest pair", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
      {"escapes", u"\xDC80\xDCFFz", "\x80\xFFz"},
      {"lone high at end", u"a\xD800", "a\xEF\xBF\xBD"},
      {"lone high before ascii", u"\xDBFFz", "\xEF\xBF\xBDz"},
      {"two highs then a low", u"\xD800\xD801\xDC00", "\xEF\xBF\xBD\xF0\x90\x90\x80"},
      {"lone low below escapes", u"\xDC00\xDC7F", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"lone low above escapes", u"\xDD00\xDFFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high then escape unit is a pair", u"\xD800\xDC80", "\xF0\x90\x82\x80"},
      {"escape then low", u"\xDC80\xDC00", "\x80\xEF\xBF\xBD"},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(Hex(EncodeUtf8(c.text)), Hex(c.bytes)) << c.what;
  }
}

// Runs of ASCII are encoded several units at a time: one other unit (two
// bytes, three bytes, a pair, an escape) at every place in ASCII text of
// every length up to past two such steps.
TEST(EncodeUtf8Test, AsciiRunsAroundOtherUnits) {
  // Each unit here takes a path other than plain ASCII, so the ASCII fast path has to hand over
  // and resume correctly around it.
  const EncodeCase others[] = {{"two bytes", u"\x00E9", "\xC3\xA9"},
                               {"three bytes", u"\x20AC", "\xE2\x82\xAC"},
                               {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
                               {"escape", u"\xDCFF", "\xFF"}};
  for (const EncodeCase& other : others) {
    for (std::size_t length = 0; length <= 20; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::u16string text;
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) {
          if (i == at) {
            text += other.text;
            bytes += other.bytes;
          }
          // The filler cycles through printable ASCII from '!' to '~' (33 plus 0..93), varying by
          // position so that a dropped or repeated unit shows up; for example i = 19 gives 95 % 94
          // = 1, which is '"'.
          text.push_back(static_cast<char16_t>(u'!' + i * 5 % 94));
          bytes.push_back(static_cast<char>('!' + i * 5 % 94));
        }
        // The inner loop never reaches i == length, so placing the unit at the very end is done
        // here; with length 0 the text is just the unit.
        if (at == length) {
          text += other.text;
          bytes += other.bytes;
        }
        // ASSERT stops the whole test at the first failure, and the message names the unit, the
        // length and the position.
        ASSERT_EQ(Hex(EncodeUtf8(text)), Hex(bytes)) << other.what << " " << length << " " << at;
      }
    }
  }
  EXPECT_EQ(EncodeUtf8(u"0123456789abcdefghij"), "0123456789abcdefghij");
}

// Every scalar value survives UTF-16 -> UTF-8 -> UTF-16, with the encoded
// length its range calls for.
TEST(Utf8Test, EveryScalarValueRoundTrips) {
  for (uint32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    // Surrogate code points are not scalar values; encoded alone they would become U+FFFD or
    // escaped bytes and could not round-trip.
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    std::u16string text;
    if (code_point < 0x10000) {
      text.push_back(static_cast<char16_t>(code_point));
    } else {
      // Splits the code point into a surrogate pair; for U+1F600, 0x1F600 - 0x10000 = 0xF600,
      // whose top ten bits 0x3D give D83D and low ten bits 0x200 give DE00.
      text.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    }
    const std::string bytes = EncodeUtf8(text);
    // Shortest-form lengths, e.g. U+07FF takes 2 bytes and U+0800 takes 3.
    const std::size_t length = code_point < 0x80      ? 1
                               : code_point < 0x800   ? 2
                               : code_point < 0x10000 ? 3
                                                      : 4;
    ASSERT_EQ(bytes.size(), length) << std::hex << code_point;
    ASSERT_EQ(DecodeUtf8(bytes), text) << std::hex << code_point;
  }
}

// A decoder written differently from the real one: it reads a sequence by its
// structure alone, then checks the code point against the range its length
// may encode.
std::u16string ReferenceDecode(std::string_view input) {
  std::u16string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t i = 0;
  while (i < input.size()) {
    const unsigned lead = bytes[i];
    // Leads F5 to F7 still get length 4 here and are rejected later by the U+10FFFF limit; C0 and
    // C1 get length 2 and fail the minimum; 80 to BF and F8 to FF get 0 and are always invalid.
    std::size_t length = lead < 0x80                   ? 1
                         : lead >= 0xF0 && lead < 0xF8 ? 4
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xC0 && lead < 0xE0 ? 2
                                                       : 0;
    // A sequence that would run past the end of the input is invalid, which escapes truncated
    // tails.
    bool valid = length > 0 && i + length <= input.size();
    // Keeps the payload bits of the lead: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    uint32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    // The loop stops at the first byte that is not 10xxxxxx; the bits folded in from that byte do
    // not matter, since the sequence is already invalid.
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (bytes[i + k] & 0xC0) == 0x80;
      code_point = (code_point << 6) | (bytes[i + k] & 0x3F);
    }
    // Indexed by length, so an overlong form such as C0 AF (0x2F < 0x80) is rejected.
    const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (code_point < minimum[length] || code_point > 0x10FFFF ||
                  (code_point >= 0xD800 && code_point <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      // Only the lead is escaped and the position moves by one, so the following bytes are read
      // again as possible leads; this is how "\xE2\xC3\xA9" yields DCE2 followed by E9.
      out.push_back(static_cast<char16_t>(0xDC00 + lead));
      ++i;
    } else if (code_point >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
      i += length;
    } else {
      out.push_back(static_cast<char16_t>(code_point));
      i += length;
    }
  }
  return out;
}

// All strings of up to four bytes drawn from the values at the edges of the
// ranges that decide validity.
TEST(DecodeUtf8Test, AgreesWithReferenceOnBoundaryBytes) {
  // Twenty-six values, so the test decodes 26 + 26^2 + 26^3 + 26^4 = 475254 strings.
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
  const std::size_t count = std::size(edges);
  std::string bytes;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::size_t total = 1;
    for (std::size_t k = 0; k < length; ++k) total *= count;
    for (std::size_t index = 0; index < total; ++index) {
      bytes.clear();
      // The index is read as base-count digits, least significant first; with count 26, index 27
      // gives edges[1] twice, "AA".
      for (std::size_t k = 0, rest = index; k < length; ++k, rest /= count) {
        bytes.push_back(static_cast<char>(edges[rest % count]));
      }
      ASSERT_EQ(Units(DecodeUtf8(bytes)), Units(ReferenceDecode(bytes))) << Hex(bytes);
    }
  }
}

TEST(Utf8RoundTripTest, EverySingleByte) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string bytes(1, static_cast<char>(byte));
    const std::u16string text = DecodeUtf8(bytes);
    ASSERT_EQ(text.size(), 1u) << byte;
    // Any lone byte of 0x80 or above is never valid, so it is always escaped; for example 0xC3
    // becomes DCC3.
    EXPECT_EQ(text[0], byte < 0x80 ? byte : 0xDC00 + byte) << byte;
    EXPECT_EQ(EncodeUtf8(text), bytes) << byte;
  }
}

TEST(Utf8RoundTripTest, EveryTwoByteString) {
  std::string bytes(2, '\0');
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      bytes[0] = static_cast<char>(first);
      bytes[1] = static_cast<char>(second);
      // Covers all 65536 two-byte strings, including every valid two-byte sequence and every pair
      // of invalid bytes.
      ASSERT_EQ(Hex(EncodeUtf8(DecodeUtf8(bytes))), Hex(bytes));
    }
  }
}

TEST(Utf8RoundTripTest, RandomByteStrings) {
  // A fixed seed makes every run draw the same strings, so a failure can be reproduced.
  std::mt19937 random(20240611);
  // Raw bytes, and bytes weighted towards lead and continuation bytes so that
  // long valid and nearly valid sequences turn up often.
  const std::string favoured =
      "\x80\xBF\x9F\xA0\x8F\x90\xC2\xDF\xE0\xED\xEF\xF0\xF4\xF5"
      "a";
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 40;
    std::string bytes;
    for (std::size_t k = 0; k < length; ++k) {
      // Even rounds draw uniform bytes and odd rounds draw from the favoured set.
      bytes.push_back(round % 2 == 0 ? static_cast<char>(random() & 0xFF)
                                     : favoured[random() % favoured.size()]);
    }
    ASSERT_EQ(Hex(EncodeUtf8(DecodeUtf8(bytes))), Hex(bytes));
  }
}

// Valid text of every length, invalid bytes, and a sequence cut short at the
// very end.
const std::string kMixed =
    "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xFF\xE2\x82z\xF4\x8F\xBF\xBF"
    "\xED\xA0\x80"
    "0123456789\xC3\xA9xyz\xF0\x9F\x98";

// kMixed ends with an unfinished four-byte sequence, so the Finish call is needed to flush it;
// split 0 and split size give one empty call.
TEST(Utf8DecoderTest, EveryTwoWaySplitDecodesAsWhole) {
  const std::u16string whole = DecodeUtf8(kMixed);
  for (std::size_t split = 0; split <= kMixed.size(); ++split) {
    Utf8Decoder decoder;
    std::u16string out;
    decoder.Decode(std::string_view(kMixed).substr(0, split), &out);
    decoder.Decode(std::string_view(kMixed).substr(split), &out);
    // Bytes still held as the start of a sequence are emitted here as escape units.
    decoder.Finish(&out);
    EXPECT_EQ(Units(out), Units(whole)) << "split at " << split;
  }
}

TEST(Utf8DecoderTest, EveryThreeWaySplitDecodesAsWhole) {
  const std::u16string whole = DecodeUtf8(kMixed);
  const std::string_view input(kMixed);
  for (std::size_t first = 0; first <= input.size(); ++first) {
    for (std::size_t second = first; second <= input.size(); ++second) {
      Utf8Decoder decoder;
      std::u16string out;
      decoder.Decode(input.substr(0, first), &out);
      decoder.Decode(input.substr(first, second - first), &out);
      decoder.Decode(input.substr(second), &out);
      decoder.Finish(&out);
      ASSERT_EQ(Units(out), Units(whole)) << "splits at " << first << ", " << second;
    }
  }
}

TEST(Utf8DecoderTest, OneByteAtATimeWithEmptyBlocksBetween) {
  Utf8Decoder decoder;
  std::u16string out;
  for (char byte : kMixed) {
    decoder.Decode(std::string_view(&byte, 1), &out);
    // An empty block must leave any held partial sequence as it is.
    decoder.Decode(std::string_view(), &out);
  }
  decoder.Finish(&out);
  EXPECT_EQ(Units(out), Units(DecodeUtf8(kMixed)));
}

TEST(Utf8DecoderTest, AppendsAndStartsAfreshAfterFinish) {
  Utf8Decoder decoder;
  std::u16string out = u"kept:";
  decoder.Decode("a\xE2\x82", &out);
  EXPECT_EQ(out, u"kept:a");  // the unfinished sequence is held back
  decoder.Finish(&out);
  // At Finish the held E2 82 could not complete, so each byte becomes its own escape unit.
  EXPECT_EQ(Units(out), Units(u"kept:a\xDCE2\xDC82"));
  // Nothing from the first input leaks into the next.
  decoder.Decode("\xAC", &out);
  decoder.Finish(&out);
  // AC alone is a stray continuation and becomes DCAC; had E2 82 still been held, it would have
  // completed U+20AC instead.
  EXPECT_EQ(Units(out), Units(u"kept:a\xDCE2\xDC82\xDCAC"));
}

}  // namespace
}  // namespace orvane
