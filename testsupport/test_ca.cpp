/*
 * Builds a throwaway certificate chain with OpenSSL. newKey makes P-256 keys, newCert fills in and
 * signs one X.509 certificate, and the constructor chains them into a self-signed CA and a server
 * certificate it signs. It then writes both certificates and the server key as PEM. Any OpenSSL
 * failure goes through fail and aborts the program.
 */
#include "testsupport/test_ca.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace testsupport {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "test CA: %s failed\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

Pkey newKey() {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) fail("key generation");
  return key;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject both go into the context so that "hash" and "keyid:always" can be worked
  // out from their public keys; for this reason newCert sets the public key before any extension.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) fail("certificate extension");
  X509_EXTENSION_free(ext);
}

// A certificate for subject_cn with key, signed by issuer_key; issuer null means self-signed.
Cert newCert(const char* subject_cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
  Cert cert(X509_new());
  // Version 2 is the zero-based encoding of an X.509 v3 certificate, which extensions need.
  if (!cert || X509_set_version(cert.get(), 2) != 1) fail("certificate");
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) fail("serial");
  // Clearing the top bit keeps the serial positive in 16 bytes, with no extra leading zero byte in
  // its encoding.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  if (bn == nullptr || BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) == nullptr) {
    fail("serial");
  }
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Velmo Korvex tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(subject_cn), -1, -1, 0);
  // A self-signed certificate names itself as issuer and is signed with its own key.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1 ||
      X509_set_pubkey(cert.get(), key) != 1) {
    fail("certificate names");
  }
  addExt(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExt(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExt(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExt(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    fail("signing");
  }
  return cert;
}

void writeCert(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr || PEM_write_X509(f, cert) != 1) fail("writing a certificate");
  std::fclose(f);
}

void writeKey(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  // No cipher is given, so the key is written unencrypted in PKCS#8 form for the test server to
  // read.
  if (f == nullptr || PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    fail("writing a key");
  }
  std::fclose(f);
}

}  // namespace

// dir_ is declared before the file names, so it exists and has its path when dir_.File() runs
// here.
TestCa::TestCa()
    : ca_file_(dir_.File("ca.pem")),
      cert_file_(dir_.File("server.pem")),
      key_file_(dir_.File("server-key.pem")) {
  Pkey ca_key = newKey();
  Cert ca = newCert("Velmo Korvex Test CA", ca_key.get(), nullptr, nullptr, true);
  Pkey server_key = newKey();
  // The CA key is never written out; once this constructor returns, nothing can sign with it
  // again.
  Cert server = newCert("127.0.0.1", server_key.get(), ca.get(), ca_key.get(), false);
  writeCert(ca_file_, ca.get());
  writeCert(cert_file_, server.get());
  writeKey(key_file_, server_key.get());
}

}  // namespace testsupport
