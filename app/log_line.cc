#include "app/log_line.h"

#include <bit>
#include <cstring>

#include "support/ascii.h"
#include "support/decimal_text.h"

namespace orvane {
namespace {

constexpr std::size_t kMaxChecksumDigits = kDigestHexLength + 1;

// UTF-16LE bytes of `text`, appended to `out`.
void AppendUtf16Le(std::u16string_view text, std::string* out) {
  const std::size_t at = out->size();
  out->resize(at + 2 * text.size());
  char* bytes = out->data() + at;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, text.data(), 2 * text.size());
  } else {
    for (const char16_t c : text) {
      *bytes++ = static_cast<char>(c & 0xff);
      *bytes++ = static_cast<char>(c >> 8);
    }
  }
}

}  // namespace

ParsedLine ParseLogLine(std::u16string_view text) {
  ParsedLine line;
  std::size_t i = 0;
  const std::size_t end = text.size();
  while (i < end && i < kMaxChecksumDigits && IsHexDigit(text[i])) ++i;
  line.checksum = text.substr(0, i);
  if (i < end && text[i] == u'\t') ++i;
  const DigitRun length = ReadDigitRun(text.substr(i));
  line.length = length.value;
  const bool length_fits = length.fits;
  i += length.size;
  if (i < end && text[i] == u'\t') ++i;
  const std::size_t path_start = i;
  while (i < end && i - path_start < kPathLimit - 1 && text[i] != u'\0' && text[i] != u'\r' &&
         text[i] != u'\n') {
    ++i;
  }
  line.path = text.substr(path_start, i - path_start);
  line.path_too_long = i < end && i - path_start == kPathLimit - 1 && text[i] != u'\0' &&
                       text[i] != u'\r' && text[i] != u'\n';
  const std::size_t ends_from = i;
  while (i < end && (text[i] == u'\r' || text[i] == u'\n')) {
    // A CR LF pair that reached the reader as two characters is one end.
    if (text[i] == u'\n' || i + 1 == end || text[i + 1] != u'\n') ++line.line_ends;
    ++i;
  }
  // A NUL at the start of a line is taken by no field; pass over it so that
  // reading always moves on.
  if (i == 0 && end > 0) i = 1;
  line.consumed = i;
  const bool ended = i > ends_from;
  line.blank = ends_from == 0 && i > 0 && line.line_ends > 0;
  line.accepted = ended && line.checksum.size() == kDigestHexLength && !line.path.empty() &&
                  length_fits && !line.path_too_long;
  return line;
}

void AppendLogLine(std::u16string_view checksum, int64_t length, std::u16string_view path,
                   std::string* out) {
  AppendUtf16Le(checksum, out);
  AppendUtf16Le(u"\t", out);
  AppendUtf16Le(DecimalText(length), out);
  AppendUtf16Le(u"\t", out);
  AppendUtf16Le(path, out);
  AppendUtf16Le(u"\r\n", out);
}

}  // namespace orvane
