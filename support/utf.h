// Conversions between the bytes POSIX uses for file names and arguments and
// the UTF-16 text the program works in.
//
// Bytes are read as UTF-8. A byte that is not part of a valid sequence (shortest
// form, no encoded surrogates, nothing above U+10FFFF) becomes the lone
// surrogate U+DC80 + (byte - 0x80); such bytes are always 0x80 or above. Encoding
// turns each of those surrogates back into its byte, so any byte string
// survives DecodeUtf8 followed by EncodeUtf8 unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Decodes UTF-8 into UTF-16. When a sequence is invalid only its first byte is
// escaped and decoding resumes at the byte after it. Code points above U+FFFF
// become surrogate pairs.
std::u16string DecodeUtf8(std::string_view bytes);

// Encodes UTF-16 as UTF-8. A surrogate pair becomes one four-byte sequence; a
// lone U+DC80..U+DCFF becomes the byte it stands for; any other lone surrogate
// (which decoding never produces) becomes U+FFFD.
std::string EncodeUtf8(std::u16string_view text);

// Decodes UTF-8 that arrives in blocks, such as a file read piece by piece. A
// sequence split across blocks decodes exactly as if the input were whole:
// feeding any split of a byte string through Decode and then calling Finish
// gives the same text as DecodeUtf8 on the whole string.
class Utf8Decoder {
 public:
  // Decodes `bytes` and appends the result to `out`. The bytes of a sequence
  // that may still be completed by the next block are held back.
  void Decode(std::string_view bytes, std::u16string* out);

  // Ends the input: appends the held-back bytes of an incomplete trailing
  // sequence as escapes. The decoder can then start on new input.
  void Finish(std::u16string* out);

 private:
  // A valid but unfinished sequence at the end of the last block; at most
  // three bytes, since four would finish any sequence.
  unsigned char pending_[3] = {};
  std::size_t pending_size_ = 0;
};

}  // namespace orvane
