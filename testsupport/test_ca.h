// A certificate authority made at run time for HTTPS tests: a self-signed CA and a server
// certificate for 127.0.0.1 and localhost signed by it, written as PEM files into a
// temporary folder of its own. Build one per test (or suite) on one thread; the files are
// read-only afterwards and may be used from any thread.
#ifndef TESTSUPPORT_TEST_CA_H_
#define TESTSUPPORT_TEST_CA_H_

#include <string>

#include "testsupport/temp_dir.h"

namespace testsupport {

class TestCa {
 public:
  // Makes fresh P-256 keys and both certificates (valid from an hour ago for a day). Aborts
  // the test program when OpenSSL fails: nothing HTTPS can be tested then.
  TestCa();

  // The CA certificate (the file a client trusts: CAINFO or SSL_CERT_FILE).
  const std::string& ca_file() const { return ca_file_; }
  // The server's certificate and its private key (PKCS#8), for the test server.
  const std::string& cert_file() const { return cert_file_; }
  const std::string& key_file() const { return key_file_; }

 private:
  TempDir dir_;
  std::string ca_file_, cert_file_, key_file_;
};

}  // namespace testsupport

#endif  // TESTSUPPORT_TEST_CA_H_
