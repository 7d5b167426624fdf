/*
 * Turns a log's bytes into UTF-16 text that the reader pulls in pieces. Open reads at least three
 * bytes to pick the mode from the mark and decodes what lies past it. Each Take then has ReadMore
 * decode 64 KiB blocks until its request is filled. Decode sends characters through EmitUnits and
 * EmitUnit and raw bytes through EmitByte and PairByte; odd_byte_ and cr_pending_ carry state
 * across block borders until Finish flushes them at the end.
 */
#include "app/log_text_source.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvane {
namespace {

constexpr std::size_t kBlock = 1 << 16;
constexpr char16_t kCtrlZ = 0x1a;

}  // namespace

bool LogTextSource::Open(InputFile& file) {
  file_ = &file;
  // Gather the first three bytes (or the whole file, if shorter).
  std::string head;
  block_.resize(kBlock);
  // One Read may return fewer bytes than asked, so reading goes on until three bytes are in hand
  // or the file ends.
  while (head.size() < 3) {
    const int64_t got = file_->Read(block_.data(), block_.size());
    if (got < 0) {
      failed_ = true;
      return false;
    }
    if (got == 0) break;
    head.append(block_.data(), static_cast<std::size_t>(got));
  }
  std::string_view rest = head;
  if (rest.starts_with("\xfe\xff")) return false;
  if (rest.starts_with("\xff\xfe")) {
    mode_ = Mode::kUtf16;
    rest.remove_prefix(2);
  } else if (rest.starts_with("\xef\xbb\xbf")) {
    mode_ = Mode::kUtf8;
    rest.remove_prefix(3);
  } else {
    mode_ = Mode::kBytePairs;
  }
  // Only bytes past the mark count as content, so a file holding FF FE alone leaves had_content_
  // false.
  had_content_ = !rest.empty();
  Decode(rest);
  // With nothing read, the end is already known, so later Takes return 0 without another Read.
  if (head.empty()) Finish();
  return true;
}

std::size_t LogTextSource::Take(char16_t* dest, std::size_t n) {
  // A count below `n` therefore means the text has ended.
  while (text_.size() - taken_ < n && ReadMore()) {
  }
  const std::size_t count = std::min(n, text_.size() - taken_);
  std::copy_n(text_.data() + taken_, count, dest);
  taken_ += count;
  if (taken_ == text_.size()) {
    text_.clear();
    taken_ = 0;
  } else if (taken_ >= kBlock) {
    text_.erase(0, taken_);
    taken_ = 0;
  }
  return count;
}

bool LogTextSource::ReadMore() {
  if (done_) return false;
  // After a Ctrl-Z the rest of the file is still read, to learn whether it
  // holds anything that the text leaves out.
  if (lost_tail_) {
    // Once text past a Ctrl-Z is known to be lost, nothing more needs reading; returning true lets
    // the caller's loop try again and find done_.
    Finish();
    return true;
  }
  const int64_t got = file_->Read(block_.data(), block_.size());
  // Zero means the end of the file and a negative count a read error; either way, pending state is
  // flushed.
  if (got <= 0) {
    failed_ = got < 0;
    Finish();
    return true;
  }
  had_content_ = true;
  Decode(std::string_view(block_.data(), static_cast<std::size_t>(got)));
  return true;
}

void LogTextSource::Decode(std::string_view bytes) {
  switch (mode_) {
    case Mode::kUtf16: {
      decoded_.clear();
      decoded_.reserve(bytes.size() / 2 + 1);
      std::size_t i = 0;
      // A byte held over from the last block is the low half of the next unit. For example, blocks
      // of 5 and 3 bytes give 2 units and a held byte, then that byte with the next block's first,
      // then one more unit.
      if (odd_byte_ >= 0 && !bytes.empty()) {
        decoded_.push_back(
            static_cast<char16_t>(odd_byte_ | (static_cast<unsigned char>(bytes[0]) << 8)));
        odd_byte_ = -1;
        i = 1;
      }
      const std::size_t units = (bytes.size() - i) / 2;
      const std::size_t at = decoded_.size();
      decoded_.resize(at + units);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(decoded_.data() + at, bytes.data() + i, 2 * units);
      } else {
        for (std::size_t u = 0; u < units; ++u) {
          decoded_[at + u] =
              static_cast<char16_t>(static_cast<unsigned char>(bytes[i + 2 * u]) |
                                    (static_cast<unsigned char>(bytes[i + 2 * u + 1]) << 8));
        }
      }
      i += 2 * units;
      if (i < bytes.size()) odd_byte_ = static_cast<unsigned char>(bytes[i]);
      EmitUnits(decoded_);
      break;
    }
    case Mode::kUtf8:
      decoded_.clear();
      utf8_.Decode(bytes, &decoded_);
      EmitUnits(decoded_);
      break;
    case Mode::kBytePairs:
      for (const char c : bytes) EmitByte(static_cast<unsigned char>(c));
      break;
  }
}

void LogTextSource::Finish() {
  if (done_) return;
  // The decoder's unfinished tail is text only when no Ctrl-Z came before it.
  if (mode_ == Mode::kUtf8 && !ended_) {
    decoded_.clear();
    utf8_.Finish(&decoded_);
    for (const char16_t unit : decoded_) EmitUnit(unit);
  }
  // A CR that ends the data stays a CR; an unfinished byte pair is dropped,
  // and noted.
  if (cr_pending_) {
    cr_pending_ = false;
    // In byte-pair mode a held CR is a byte, so it goes into the pairing.
    if (mode_ == Mode::kBytePairs) {
      PairByte(0x0d);
    } else {
      Push(u'\r');
    }
  }
  if (odd_byte_ >= 0 && !ended_) lost_tail_ = true;
  done_ = true;
}

// Characters other than CR and Ctrl-Z pass in runs.
void LogTextSource::EmitUnits(std::u16string_view units) {
  while (!units.empty()) {
    if (ended_) {
      NoteAfterEnd(units);
      return;
    }
    // While a CR waits, one unit goes through EmitUnit to settle it. For example, "ab\r\ncd"
    // appends "ab", holds the CR, turns the CR and LF into one LF, then appends "cd".
    if (cr_pending_) {
      EmitUnit(units.front());
      units.remove_prefix(1);
      continue;
    }
    std::size_t run = 0;
    while (run < units.size() && units[run] != u'\r' && units[run] != kCtrlZ) ++run;
    text_.append(units.data(), run);
    if (run == units.size()) return;
    EmitUnit(units[run]);
    units.remove_prefix(run + 1);
  }
}

void LogTextSource::NoteAfterEnd(std::u16string_view units) {
  for (const char16_t unit : units) {
    // NUL and Ctrl-Z after the end are padding; any other character is lost text.
    if (unit != kCtrlZ && unit != 0) lost_tail_ = true;
  }
}

void LogTextSource::EmitUnit(char16_t unit) {
  if (ended_) {
    NoteAfterEnd(std::u16string_view(&unit, 1));
    return;
  }
  if (unit == kCtrlZ) {
    ended_ = true;
    return;
  }
  if (cr_pending_) {
    cr_pending_ = false;
    if (unit == u'\n') {
      Push(u'\n');
      return;
    }
    Push(u'\r');
  }
  if (unit == u'\r') {
    cr_pending_ = true;
    return;
  }
  Push(unit);
}

void LogTextSource::EmitByte(unsigned char byte) {
  if (ended_) {
    if (byte != kCtrlZ && byte != 0) lost_tail_ = true;
    return;
  }
  if (byte == kCtrlZ) {
    ended_ = true;
    return;
  }
  if (cr_pending_) {
    cr_pending_ = false;
    // A CR LF byte pair arrives as the LF alone.
    if (byte == 0x0a) {
      // At the start of a pair, the bytes 0D 0A 00 thus yield the single unit U+000A.
      PairByte(byte);
      return;
    }
    PairByte(0x0d);
  }
  if (byte == 0x0d) {
    cr_pending_ = true;
    return;
  }
  PairByte(byte);
}

void LogTextSource::PairByte(unsigned char byte) {
  if (odd_byte_ < 0) {
    odd_byte_ = byte;
  } else {
    Push(static_cast<char16_t>(odd_byte_ | (byte << 8)));
    odd_byte_ = -1;
  }
}

}  // namespace orvane
