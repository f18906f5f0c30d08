// library_floor: what the daemon's libraries cost by themselves, the floor that
// bench/daemon_idle.sh measures the daemon against. It links what velmo-desktop-node links
// (libcurl, OpenSSL, libargon2, the C++ runtime), prepares the process as the daemon's main
// does, makes one HTTPS GET with the daemon's trust (the CA file SSL_CERT_FILE names, and
// curl's default CA folder), drops the handle, returns the freed heap, says so on standard output
// and then sleeps until SIGINT or SIGTERM.
//
//   library_floor URL
//
// Output: "library floor ready status=<HTTP status>" once the request is done; exit 0 on the
// signal, 1 when the request could not be made.
#include <argon2.h>
#include <curl/curl.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "node/base/process_setup.h"

namespace {

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// The body is read and dropped: the floor keeps nothing of what it fetched.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: library_floor URL\n");
    return 2;
  }
  const sigset_t set = base::PrepareBackgroundProcess();
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  // The wallet's key derivation and OpenSSL's own entry points are linked as the daemon
  // links them, so their libraries are mapped here too.
  if (argon2_error_message(ARGON2_OK) == nullptr || OpenSSL_version_num() == 0 ||
      OPENSSL_init_ssl(0, nullptr) != 1) {
    return 1;
  }

  long status = 0;
  {
    std::unique_ptr<CURL, EasyFree> h(curl_easy_init());
    if (!h) return 1;
    const char* ca_file = std::getenv("SSL_CERT_FILE");
    curl_easy_setopt(h.get(), CURLOPT_URL, argv[1]);
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, 20000L);
    if (ca_file != nullptr && *ca_file != '\0') curl_easy_setopt(h.get(), CURLOPT_CAINFO, ca_file);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, discard);
    const CURLcode rc = curl_easy_perform(h.get());
    if (rc != CURLE_OK) {
      std::fprintf(stderr, "library_floor: %s\n", curl_easy_strerror(rc));
      return 1;
    }
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
  }
  // What the request freed goes back to the system, as the daemon hands back what a step
  // freed: the floor is what the libraries keep, not what malloc keeps for later.
  malloc_trim(0);
  std::printf("library floor ready status=%ld\n", status);
  std::fflush(stdout);

  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  curl_global_cleanup();
  return 0;
}
