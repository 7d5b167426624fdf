// Turns the bytes of a checksum log into UTF-16 text for the line reader.
//
// The first bytes decide how: FF FE is UTF-16LE; EF BB BF is UTF-8; any
// other start is read as byte pairs of UTF-16LE after each CR LF byte pair
// has become a single LF. In the first two forms each CR LF pair of
// characters arrives as LF, a lone CR stays. A Ctrl-Z ends the data: the
// character U+001A in the first two forms, the byte 1A in the third. A log
// that begins with FE FF (big-endian) cannot be read.
//
// What would be lost silently is noted instead: text after a Ctrl-Z (more
// Ctrl-Z characters and NULs aside, the padding of old tools) and a byte
// pair cut off at the end of the file.
#pragma once

#include <cstddef>
#include <string>

#include "support/file_source.h"
#include "support/utf.h"

namespace orvane {

class LogTextSource {
 public:
  // Reads the first bytes of `file` (which must outlive this object) and
  // picks the decoding. False when the log cannot be read.
  bool Open(InputFile& file);

  // Copies up to `n` characters of text to `dest` and returns their count;
  // 0 once the text has ended.
  std::size_t Take(char16_t* dest, std::size_t n);

  // True when reading stopped at a read error rather than at the end.
  bool failed() const { return failed_; }
  // True once the text has ended with bytes left that it does not hold.
  bool lost_tail() const { return lost_tail_; }
  // True when the file holds anything after its mark.
  bool had_content() const { return had_content_; }

 private:
  enum class Mode { kUtf16, kUtf8, kBytePairs };

  bool ReadMore();  // decodes one more block; false once nothing is left
  void Decode(std::string_view bytes);
  void Finish();
  void EmitUnits(std::u16string_view units);
  void NoteAfterEnd(std::u16string_view units);
  void EmitUnit(char16_t unit);       // character level: Ctrl-Z and CR LF
  void EmitByte(unsigned char byte);  // byte level: Ctrl-Z and CR LF
  void PairByte(unsigned char byte);  // two bytes make one UTF-16LE unit
  void Push(char16_t unit) { text_.push_back(unit); }

  InputFile* file_ = nullptr;
  Mode mode_ = Mode::kBytePairs;
  std::string block_;
  std::u16string text_;     // decoded, not yet taken
  std::size_t taken_ = 0;   // characters of text_ already taken
  std::u16string decoded_;  // scratch for the UTF-8 decoder
  Utf8Decoder utf8_;
  int odd_byte_ = -1;        // first byte of an unfinished pair
  bool cr_pending_ = false;  // a CR waits to see whether LF follows
  bool ended_ = false;       // Ctrl-Z seen
  bool done_ = false;        // nothing more will be decoded
  bool failed_ = false;
  bool lost_tail_ = false;
  bool had_content_ = false;
};

}  // namespace orvane
