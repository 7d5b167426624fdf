#include "support/digester.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace orvane {

struct CDigester::OpenSsl {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
  ~OpenSsl() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
};

CDigester::CDigester(FileOpener& opener) : opener_(opener), ssl_(std::make_unique<OpenSsl>()) {
  ssl_->md = EVP_MD_fetch(nullptr, "SHA3-512", nullptr);
  ssl_->ctx = EVP_MD_CTX_new();
  if (ssl_->md == nullptr || ssl_->ctx == nullptr) {
    throw std::runtime_error("OpenSSL offers no SHA3-512");
  }
}

CDigester::~CDigester() = default;

IoStatus CDigester::DigestFileToHex(std::u16string_view path, std::u16string* hex, int64_t* size) {
  hex->clear();
  std::unique_ptr<InputFile> file;
  const IoStatus status = opener_.OpenForRead(path, &file);
  if (status != IoStatus::kOk) return status;
  if (size) *size = file->Size();
  return DigestToHex(*file, hex) ? IoStatus::kOk : IoStatus::kFailed;
}

bool CDigester::DigestToHex(InputFile& file, std::u16string* hex) {
  hex->clear();
  if (buffer_.empty()) buffer_.resize(kReadBlock);
  if (EVP_DigestInit_ex(ssl_->ctx, ssl_->md, nullptr) != 1) return false;
  for (;;) {
    const int64_t got = file.Read(buffer_.data(), buffer_.size());
    if (got < 0) return false;
    if (got == 0) break;
    if (EVP_DigestUpdate(ssl_->ctx, buffer_.data(), static_cast<std::size_t>(got)) != 1) {
      return false;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ssl_->ctx, digest, &size) != 1) return false;
  *hex = HexText(digest, size);
  return true;
}

std::u16string CDigester::DigestBytesToHex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestInit_ex(ssl_->ctx, ssl_->md, nullptr) != 1 ||
      EVP_DigestUpdate(ssl_->ctx, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ssl_->ctx, digest, &size) != 1) {
    throw std::runtime_error("SHA3-512 digest failed");
  }
  return HexText(digest, size);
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
