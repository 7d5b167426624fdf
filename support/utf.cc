#include "support/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orvane {
namespace {

// An invalid byte b (0x80..0xFF) is stored as kEscapeBase + b, which is
// U+DC80..U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kReplacement = 0xFFFD;

// Decodes [p, end) into `dst`, which must have room for one code unit per
// byte (no sequence yields more units than it has bytes). Returns where
// decoding stopped: `end`, or, when `at_end` is false, the start of a trailing
// sequence that is valid so far but unfinished and may be completed by later
// input. When `at_end` is true such a sequence is invalid instead.
const unsigned char* DecodeRun(const unsigned char* p, const unsigned char* end, bool at_end,
                               char16_t*& dst) {
  while (p < end) {
    // Names are mostly ASCII: copy eight bytes at a time while none has the
    // high bit set.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      for (int i = 0; i < 8; ++i) dst[i] = p[i];
      dst += 8;
      p += 8;
    }
    if (p == end) break;

    const unsigned lead = *p;
    if (lead < 0x80) {
      *dst++ = static_cast<char16_t>(lead);
      ++p;
      continue;
    }

    // The range allowed for the second byte depends on the lead byte; this is
    // what rules out overlong forms, encoded surrogates and code points above
    // U+10FFFF. Later bytes are always 0x80..0xBF.
    int length = 0;
    uint32_t code_point = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code_point = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code_point = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }

    if (length > 0) {
      int have = 1;
      for (; have < length && p + have < end; ++have) {
        const unsigned byte = p[have];
        if (byte < low || byte > high) break;
        code_point = (code_point << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
      }
      if (have == length) {
        if (code_point >= 0x10000) {
          code_point -= 0x10000;
          *dst++ = static_cast<char16_t>(0xD800 + (code_point >> 10));
          *dst++ = static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
        } else {
          *dst++ = static_cast<char16_t>(code_point);
        }
        p += length;
        continue;
      }
      if (p + have == end && !at_end) break;
    }

    *dst++ = static_cast<char16_t>(kEscapeBase + lead);
    ++p;
  }
  return p;
}

// Encodes [p, end) into `dst`, which must have room for three bytes per code
// unit. Returns the end of the output.
char* EncodeRun(const char16_t* p, const char16_t* end, char* dst) {
  auto put = [&dst](unsigned byte) { *dst++ = static_cast<char>(byte); };
  while (p < end) {
    // Paths and digests are mostly ASCII: eight such units at a time.
    while (end - p >= 8) {
      uint64_t low = 0;
      uint64_t high = 0;
      std::memcpy(&low, p, sizeof low);
      std::memcpy(&high, p + 4, sizeof high);
      if (((low | high) & 0xFF80FF80FF80FF80ULL) != 0) break;
      for (int i = 0; i < 8; ++i) dst[i] = static_cast<char>(p[i]);
      p += 8;
      dst += 8;
    }
    if (p == end) break;
    uint32_t unit = *p++;
    if (unit < 0x80) {
      put(unit);
      continue;
    }
    if (unit < 0x800) {
      put(0xC0 | (unit >> 6));
      put(0x80 | (unit & 0x3F));
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      if (unit <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
        const uint32_t code_point = 0x10000 + ((unit - 0xD800) << 10) + (*p++ - 0xDC00);
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
        continue;
      }
      if (unit >= 0xDC80 && unit <= 0xDCFF) {
        put(unit - kEscapeBase);
        continue;
      }
      unit = kReplacement;
    }
    put(0xE0 | (unit >> 12));
    put(0x80 | ((unit >> 6) & 0x3F));
    put(0x80 | (unit & 0x3F));
  }
  return dst;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::u16string DecodeUtf8(std::string_view bytes) {
  // Sized for the worst case, one unit per byte, and cut to length after.
  std::u16string out(bytes.size(), u'\0');
  char16_t* dst = out.data();
  DecodeRun(Bytes(bytes), Bytes(bytes) + bytes.size(), /*at_end=*/true, dst);
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

std::string EncodeUtf8(std::u16string_view text) {
  // Sized for the worst case, three bytes per unit, and cut to length after:
  // one pass and one allocation.
  std::string out(text.size() * 3, '\0');
  char* dst = EncodeRun(text.data(), text.data() + text.size(), out.data());
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

void Utf8Decoder::Decode(std::string_view bytes, std::u16string* out) {
  const unsigned char* p = Bytes(bytes);
  const unsigned char* const end = p + bytes.size();
  const std::size_t old_size = out->size();
  out->resize(old_size + pending_size_ + bytes.size());
  char16_t* dst = out->data() + old_size;

  if (pending_size_ > 0) {
    // Finish the held-back sequence with the first bytes of this block; three
    // more bytes are enough to settle any sequence.
    unsigned char joined[6];
    const std::size_t taken = std::min<std::size_t>(bytes.size(), 3);
    std::memcpy(joined, pending_, pending_size_);
    if (taken > 0) std::memcpy(joined + pending_size_, p, taken);
    const std::size_t joined_size = pending_size_ + taken;
    const auto used =
        static_cast<std::size_t>(DecodeRun(joined, joined + joined_size, false, dst) - joined);
    if (used < pending_size_) {
      // Still unfinished. An unfinished tail is at most three bytes, so this
      // block was shorter than three bytes and all of it is in `joined`.
      pending_size_ = joined_size - used;
      std::memmove(pending_, joined + used, pending_size_);
      out->resize(static_cast<std::size_t>(dst - out->data()));
      return;
    }
    // Everything from `used` on is decoded again from the block itself.
    p += used - pending_size_;
    pending_size_ = 0;
  }

  const unsigned char* stop = DecodeRun(p, end, false, dst);
  pending_size_ = static_cast<std::size_t>(end - stop);
  if (pending_size_ > 0) std::memcpy(pending_, stop, pending_size_);
  out->resize(static_cast<std::size_t>(dst - out->data()));
}

void Utf8Decoder::Finish(std::u16string* out) {
  const std::size_t old_size = out->size();
  out->resize(old_size + pending_size_);
  char16_t* dst = out->data() + old_size;
  DecodeRun(pending_, pending_ + pending_size_, /*at_end=*/true, dst);
  out->resize(static_cast<std::size_t>(dst - out->data()));
  pending_size_ = 0;
}

}  // namespace orvane
