/*
 * Implements the key file's password cipher on the argon2 library and OpenSSL's EVP interface.
 * deriveArgon2id fills a caller's buffer and wipes it if the library fails. sealAesGcm and
 * openAesGcm each build a fresh cipher context through initGcm; a unique_ptr owns it, so every
 * return frees it. Sealing appends the tag after the cipher text and opening splits it off at the
 * same place. A tag mismatch comes back as open_failed rather than as an error, which keeps a
 * wrong password apart from a library failure.
 */
#include "node/wallet/key_cipher.h"

#include <argon2.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

namespace wallet {
namespace {

// The deleter lets unique_ptr free the OpenSSL context on every early return.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Sets ctx up for AES-256-GCM with a 12-byte nonce; false on any library failure.
bool initGcm(EVP_CIPHER_CTX* ctx, bool encrypt, const AesKey& key,
             std::span<const std::uint8_t> nonce) {
  // This first call fixes only the cipher. The nonce length must be set before the key and nonce
  // are given, so the initialisation is split around the ctrl call.
  if (EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1) {
    return false;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) !=
      1) {
    return false;
  }
  return EVP_CipherInit_ex(ctx, nullptr, nullptr, key.span().data(), nonce.data(),
                           encrypt ? 1 : 0) == 1;
}

}  // namespace

base::Error deriveArgon2id(std::string_view password, std::span<const std::uint8_t> salt,
                           const KdfParams& params, std::span<std::uint8_t> out) {
  // The size check keeps the library from writing outside out, and keeps out from holding a key of
  // a length nobody asked for.
  if (out.size() != params.key_length) {
    return base::Error::New("argon2id: output buffer does not match key length");
  }
  int rc = argon2id_hash_raw(params.time, params.memory, params.threads, password.data(),
                             password.size(), salt.data(), salt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) {
    // Whatever the library wrote before failing is wiped, so no partial key stays in the caller's
    // buffer.
    dpwire::Wipe(out.data(), out.size());
    return base::Error::New(std::string("argon2id: ") + argon2_error_message(rc));
  }
  return {};
}

base::Result<dpwire::Bytes> sealAesGcm(const AesKey& key, std::span<const std::uint8_t> nonce,
                                       std::span<const std::uint8_t> plain) {
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // The nonce length is checked here because initGcm accepts any length.
  if (!ctx || nonce.size() != kGcmNonceSize || !initGcm(ctx.get(), true, key, nonce)) {
    return base::Error::New("aes: cannot set up AES-256-GCM");
  }
  // GCM does not pad, so the cipher text is as long as the plain text, followed by room for the
  // tag: 64 plain bytes need 80.
  dpwire::Bytes sealed(plain.size() + kGcmTagSize);
  int len = 0;
  int total = 0;
  if (EVP_EncryptUpdate(ctx.get(), sealed.data(), &len, plain.data(),
                        static_cast<int>(plain.size())) != 1) {
    return base::Error::New("gcm: encryption failed");
  }
  total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), sealed.data() + total, &len) != 1) {
    return base::Error::New("gcm: encryption failed");
  }
  total += len;
  // For GCM, Final adds no bytes, so total must equal the plain size. The tag is then written just
  // after the cipher text.
  if (static_cast<std::size_t>(total) != plain.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, sealed.data() + total) !=
          1) {
    return base::Error::New("gcm: cannot take the tag");
  }
  return sealed;
}

base::Result<OpenResult> openAesGcm(const AesKey& key, std::span<const std::uint8_t> nonce,
                                    std::span<const std::uint8_t> sealed) {
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return base::Error::New("aes init: out of memory");
  if (nonce.size() != kGcmNonceSize || !initGcm(ctx.get(), false, key, nonce)) {
    return base::Error::New("gcm init: cannot set up AES-256-GCM");
  }
  OpenResult result;
  // Text shorter than a tag cannot be genuine, so it is reported like a wrong key rather than as a
  // set-up error.
  if (sealed.size() < kGcmTagSize) {
    result.open_failed = true;
    return result;
  }
  std::size_t body = sealed.size() - kGcmTagSize;
  dpwire::Bytes plain(body);
  int len = 0;
  bool ok =
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed.data(), static_cast<int>(body)) == 1;
  // OpenSSL wants a writable tag pointer; a copy keeps sealed const.
  std::array<std::uint8_t, kGcmTagSize> tag;
  std::copy(sealed.begin() + body, sealed.end(), tag.begin());
  // The expected tag must be set before DecryptFinal, which is the call that checks it.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) == 1;
  int final_len = 0;
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &final_len) == 1;
  if (!ok) {
    // DecryptUpdate has already written unverified plain text, so the buffer is wiped before it is
    // dropped.
    dpwire::Wipe(plain);
    result.open_failed = true;
    return result;
  }
  result.plain = dpwire::SecretBytes(std::move(plain));
  return result;
}

}  // namespace wallet
