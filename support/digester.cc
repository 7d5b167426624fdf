/*
 * Computes SHA3-512 digests of files and byte strings through one of two engines chosen at build
 * time, OpenSSL's EVP or the program's Keccak code, both driven by the same Start, Update and
 * Final calls. DigestFileToHex opens a file through the FileOpener and digests it with
 * DigestToHex. It then asks a RereadJudge whether that read stands, and if not it pauses, reopens
 * the file and reads it again. The engine and the read buffer belong to the digester and are
 * reused by every call, so one digester digests one thing at a time.
 */
#include "support/digester.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#ifdef ORVANE_HAVE_OPENSSL
#include <openssl/evp.h>
#else
#include "support/keccak.h"
#include "support/keccak_avx512.h"
#endif

namespace orvane {

#ifdef ORVANE_HAVE_OPENSSL

struct CDigester::Engine {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
  Engine() {
    md = EVP_MD_fetch(nullptr, "SHA3-512", nullptr);
    ctx = EVP_MD_CTX_new();
    // The digester cannot work without SHA3-512, so a build whose OpenSSL lacks it fails when the
    // digester is constructed.
    if (md == nullptr || ctx == nullptr) throw std::runtime_error("OpenSSL offers no SHA3-512");
  }
  ~Engine() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
  bool Start() { return EVP_DigestInit_ex(ctx, md, nullptr) == 1; }
  bool Update(const void* data, std::size_t size) { return EVP_DigestUpdate(ctx, data, size) == 1; }
  bool Final(unsigned char digest[64]) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // SHA3-512 yields 64 bytes, so any other size counts as a failure.
    if (EVP_DigestFinal_ex(ctx, out, &size) != 1 || size != 64) return false;
    std::copy(out, out + 64, digest);
    return true;
  }
};

#else

struct CDigester::Engine {
  // The AVX-512 block function where the processor has it.
  Sha3_512 sha{FastestSha3_512Blocks()};
  bool Start() {
    sha.Reset();
    return true;
  }
  bool Update(const void* data, std::size_t size) {
    sha.Update(data, size);
    return true;
  }
  bool Final(unsigned char digest[64]) {
    sha.Final(digest);
    return true;
  }
};

#endif

CDigester::CDigester(FileOpener& opener) : opener_(opener), engine_(std::make_unique<Engine>()) {}

CDigester::~CDigester() = default;

// A quarter of a second, then a second.
void FileOpener::PauseBeforeReread(int attempt) {
  // This is called only from the second read on: it waits 250 ms before the second read and 1000
  // ms before the third.
  std::this_thread::sleep_for(attempt <= 2 ? std::chrono::milliseconds(250)
                                           : std::chrono::milliseconds(1000));
}

bool HeldStill(InputFile& file, int64_t length) {
  const int64_t size = file.Size();
  // A negative size means the file system reported none, so only Unchanged decides.
  return (size < 0 || size == length) && file.Unchanged();
}

RereadJudge::Verdict RereadJudge::Judge(InputFile& file, int64_t length) {
  const bool still = HeldStill(file, length);
  // A trace: a file that changes during read 1 and is empty and still on read 2 is not recorded.
  // If it is empty and still again on read 3, it is recorded.
  if (still && (!changed_ || length > 0 || empty_still_)) return Verdict::kRecord;
  empty_still_ = still;  // and empty
  changed_ = true;
  // With kReadAttempts at 3, the third read that is not accepted gives up without a further
  // attempt.
  if (attempt_ == kReadAttempts) return Verdict::kGiveUp;
  ++attempt_;
  return Verdict::kReadAgain;
}

IoStatus CDigester::DigestFileToHex(std::u16string_view path, std::u16string* hex,
                                    int64_t* length) {
  hex->clear();
  if (length) *length = -1;
  RereadJudge judge;
  for (;;) {
    if (judge.attempt() > 1) opener_.PauseBeforeReread(judge.attempt());
    std::unique_ptr<InputFile> file;
    const IoStatus status = opener_.OpenForRead(path, &file);
    if (status != IoStatus::kOk) return status;
    int64_t read = 0;
    // Each attempt reopens the file, so a file replaced under its path is read afresh.
    if (!DigestToHex(*file, hex, &read)) return IoStatus::kFailed;
    switch (judge.Judge(*file, read)) {
      case RereadJudge::Verdict::kRecord:
        if (length) *length = read;
        return IoStatus::kOk;
      case RereadJudge::Verdict::kGiveUp:
        hex->clear();
        return IoStatus::kChanged;
      case RereadJudge::Verdict::kReadAgain:
        hex->clear();
        break;
    }
  }
}

void CDigester::Run(const NextJob& next, const JobDone& done) {
  DigestJob job;
  while (next(true, &job)) {
    std::u16string hex;
    int64_t length = -1;
    const IoStatus status = DigestFileToHex(job.path, &hex, &length);
    done(job.tag, status, std::move(hex), length);
  }
}

bool CDigester::DigestToHex(InputFile& file, std::u16string* hex, int64_t* length) {
  hex->clear();
  if (buffer_.empty()) buffer_.resize(kReadBlock);
  if (!engine_->Start()) return false;
  const int64_t size = file.Size();
  int64_t total = 0;
  // The loop stops once more bytes were read than the size at open, so a file that grows faster
  // than it is read cannot keep it going. HeldStill then sees that the length differs from the
  // size.
  while (size < 0 || total <= size) {
    const int64_t got = file.Read(buffer_.data(), buffer_.size());
    if (got < 0) return false;
    if (got == 0) break;
    if (!engine_->Update(buffer_.data(), static_cast<std::size_t>(got))) return false;
    total += got;
  }
  unsigned char digest[64];
  if (!engine_->Final(digest)) return false;
  *hex = HexText(digest, sizeof digest);
  if (length) *length = total;
  return true;
}

std::u16string CDigester::DigestBytesToHex(std::string_view bytes) {
  unsigned char digest[64];
  if (!engine_->Start() || !engine_->Update(bytes.data(), bytes.size()) ||
      !engine_->Final(digest)) {
    throw std::runtime_error("SHA3-512 digest failed");
  }
  return HexText(digest, sizeof digest);
}

std::u16string HexText(const unsigned char* bytes, std::size_t size) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string hex(size * 2, u'0');
  for (std::size_t i = 0; i < size; ++i) {
    hex[2 * i] = kDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

}  // namespace orvane
