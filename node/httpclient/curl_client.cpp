#include "node/httpclient/curl_client.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "node/base/format.h"

namespace httpclient {
namespace {

using base::Error;

// A URL in an error text is the caller's, but bound it anyway: some come from records
// that peers sent.
constexpr std::size_t kUrlInErrorLimit = 200;

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiFree {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  const base::Context* ctx;
  std::size_t limit;
  std::string body;
  bool overflow = false;
};

size_t onData(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  const std::size_t room = t->limit - t->body.size();
  if (len > room) {
    t->body.append(data, room);
    t->overflow = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  t->body.append(data, len);
  return len;
}

// Called often while data flows and about once a second otherwise; a second line of defence
// behind the wake-up of the poll loop.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->Done() ? 1 : 0;
}

std::string failurePrefix(const Request& req) {
  std::string_view url = req.url;
  std::string shown(url.substr(0, kUrlInErrorLimit));
  if (url.size() > kUrlInErrorLimit) shown += "...";
  return base::Format("%s %q: ", req.method == Method::kPost ? "Post" : "Get", shown);
}

Error noAnswer(const Request& req, std::string_view reason, const Error& kind) {
  return Error::WithCause(failurePrefix(req) + std::string(reason), kind);
}

// A server's chain checked against a shared store. OpenSSL's lookup in a CA folder adds the
// certificates it finds to the store under the store's lock, while a chain being built on
// another thread reads the store's certificates without it: chains are checked one at a
// time. A check takes a fraction of a millisecond and the daemon makes few connections.
int verifyOneAtATime(X509_STORE_CTX* ctx, void*) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  return X509_verify_cert(ctx);
}

// Called by curl for each new TLS connection, after its own set-up: the connection's context
// takes one reference to the client's store.
CURLcode useStore(CURL*, void* ssl_ctx, void* store) {
  auto* s = static_cast<X509_STORE*>(store);
  if (X509_STORE_up_ref(s) != 1) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), s);
  // A kept connection waits idle for most of its life: its read and write buffers (about
  // 34 kB) are made again when it is used.
  SSL_CTX_set_mode(static_cast<SSL_CTX*>(ssl_ctx), SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), verifyOneAtATime, nullptr);
  return CURLE_OK;
}

struct StoreUnref {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using StoreRef = std::unique_ptr<X509_STORE, StoreUnref>;

// "no_proxy" from the environment plus the loopback names: like Go's transport, requests
// to this machine never go through a proxy.
std::string noProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      list += ',';
      list += v;
      break;
    }
  }
  return list;
}

// The certificates of a CA file, kept as their DER bytes and parsed only when a chain is
// built: a parsed certificate costs OpenSSL about six times its encoded size, and a chain
// needs one or two of the system bundle's 140 roots. A store looks the bundle up by subject
// name, as OpenSSL looks up a CA folder, and keeps what it found. Immutable once made; the
// store's lookup owns it.
class CaBundle {
 public:
  // The file's certificates and CRLs read as X509_STORE_load_file reads them (PEM, also the
  // "TRUSTED CERTIFICATE" form with its trust settings; other blocks are passed over). CRLs,
  // which the system bundle does not hold, go into the store at once. One certificate is
  // parsed at a time, so the read leaves no holes in the heap. Null when the file cannot be
  // read, a block does not parse, or the file holds neither.
  static std::unique_ptr<CaBundle> Read(const std::string& file, X509_STORE* store) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(file.c_str(), "r"), BIO_free);
    if (!in) return nullptr;
    auto bundle = std::make_unique<CaBundle>();
    std::size_t found = 0;
    for (;;) {
      char* name = nullptr;
      char* header = nullptr;
      unsigned char* data = nullptr;
      long len = 0;
      if (PEM_read_bio(in.get(), &name, &header, &data, &len) != 1) {
        // The end of the file, or a block that is not PEM: then the file is not read.
        const unsigned long err = ERR_peek_last_error();
        const bool end =
            ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE;
        ERR_clear_error();
        if (!end) return nullptr;
        break;
      }
      const std::string_view kind = name;
      bool ok = true;
      if (kind == PEM_STRING_X509 || kind == PEM_STRING_X509_OLD ||
          kind == PEM_STRING_X509_TRUSTED) {
        ok = bundle->add(data, len, kind == PEM_STRING_X509_TRUSTED);
        ++found;
      } else if (kind == PEM_STRING_X509_CRL) {
        const unsigned char* p = data;
        X509_CRL* crl = d2i_X509_CRL(nullptr, &p, len);
        ok = crl != nullptr && X509_STORE_add_crl(store, crl) == 1;
        X509_CRL_free(crl);
        ++found;
      }
      OPENSSL_free(name);
      OPENSSL_free(header);
      OPENSSL_free(data);
      if (!ok) return nullptr;
    }
    if (found == 0) return nullptr;
    std::stable_sort(bundle->entries_.begin(), bundle->entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    bundle->der_.shrink_to_fit();
    bundle->entries_.shrink_to_fit();
    return bundle;
  }

  // Adds the bundle's certificates named subject to store (those already there stay once)
  // and puts the store's first one of that name into ret. OpenSSL calls this only when the
  // store holds no certificate of that name yet.
  bool Find(X509_STORE* store, const X509_NAME* subject, X509_OBJECT* ret) const {
    const unsigned long hash = X509_NAME_hash_ex(subject, nullptr, nullptr, nullptr);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), hash,
                               [](const Entry& e, unsigned long h) { return e.hash < h; });
    bool added = false;
    for (; it != entries_.end() && it->hash == hash; ++it) {
      const auto* p = reinterpret_cast<const unsigned char*>(der_.data()) + it->offset;
      const auto len = static_cast<long>(it->size);
      X509* cert = it->trusted ? d2i_X509_AUX(nullptr, &p, len) : d2i_X509(nullptr, &p, len);
      if (cert == nullptr) continue;
      if (X509_NAME_cmp(X509_get_subject_name(cert), subject) == 0 &&
          X509_STORE_add_cert(store, cert) == 1) {
        added = true;
      }
      X509_free(cert);
    }
    if (!added || X509_STORE_lock(store) != 1) return false;
    X509_OBJECT* kept =
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, subject);
    // ret borrows the store's reference, as OpenSSL's own lookups hand it back: the caller
    // takes a reference of its own.
    const bool ok = kept != nullptr && X509_OBJECT_set1_X509(ret, X509_OBJECT_get0_X509(kept)) == 1;
    X509_STORE_unlock(store);
    if (ok) X509_free(X509_OBJECT_get0_X509(ret));
    return ok;
  }

 private:
  struct Entry {
    unsigned long hash;  // of the subject name, as OpenSSL's CA folders name their files
    std::size_t offset, size;
    bool trusted;  // DER followed by trust settings
  };

  // One certificate's DER (with its trust settings where trusted says so), checked by
  // parsing it as the store will.
  bool add(const unsigned char* der, long len, bool trusted) {
    const unsigned char* p = der;
    X509* cert = trusted ? d2i_X509_AUX(nullptr, &p, len) : d2i_X509(nullptr, &p, len);
    if (cert == nullptr) return false;
    const unsigned long hash =
        X509_NAME_hash_ex(X509_get_subject_name(cert), nullptr, nullptr, nullptr);
    X509_free(cert);
    const auto size = static_cast<std::size_t>(p - der);
    entries_.push_back(Entry{hash, der_.size(), size, trusted});
    der_.append(reinterpret_cast<const char*>(der), size);
    return true;
  }

  std::string der_;
  std::vector<Entry> entries_;
};

int bundleFind(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
               X509_OBJECT* ret) {
  const auto* bundle = static_cast<const CaBundle*>(X509_LOOKUP_get_method_data(lookup));
  if (type != X509_LU_X509 || bundle == nullptr) return 0;
  return bundle->Find(X509_LOOKUP_get_store(lookup), name, ret) ? 1 : 0;
}

void bundleFree(X509_LOOKUP* lookup) {
  delete static_cast<CaBundle*>(X509_LOOKUP_get_method_data(lookup));
}

// One method table for every store; OpenSSL keeps a pointer to it in each lookup.
X509_LOOKUP_METHOD* bundleLookupMethod() {
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("CA bundle by subject");
    if (m != nullptr) {
      X509_LOOKUP_meth_set_get_by_subject(m, bundleFind);
      X509_LOOKUP_meth_set_free(m, bundleFree);
    }
    return m;
  }();
  return method;
}

}  // namespace

// What curl would load for each connection, loaded once: the certificates of the CA file
// (the client's, else curl's default bundle) and curl's default CA folder, looked up there
// by subject hash as curl does. The store carries the verification flags curl sets on its
// own stores, so a chain is judged as before.
class CurlClient::TrustStore {
 public:
  TrustStore(std::string file, std::string dir) : file_(std::move(file)), dir_(std::move(dir)) {}

  // The store for the next request, or null when the file cannot be read or holds no
  // certificate (the request then names the file to curl, which fails as it always did);
  // generation changes whenever the store does.
  StoreRef Acquire(std::uint64_t* generation) {
    struct stat st {};
    const bool present = ::stat(file_.c_str(), &st) == 0;
    const FileId id{present,           st.st_dev,          st.st_ino,         st.st_size,
                    st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    std::lock_guard lock(mu_);
    if (!loaded_ || !(id == id_)) {
      store_ = present ? load() : nullptr;
      id_ = id;
      loaded_ = true;
      ++generation_;
    }
    *generation = generation_;
    if (!store_ || X509_STORE_up_ref(store_.get()) != 1) return nullptr;
    return StoreRef(store_.get());
  }

 private:
  struct FileId {
    bool present;
    dev_t dev;
    ino_t ino;
    off_t size;
    time_t mtime_s;
    long mtime_ns;
    time_t ctime_s;
    long ctime_ns;
    bool operator==(const FileId&) const = default;
  };

  // The file's certificates are found before the folder's, as they were when the store held
  // them all from the start: OpenSSL asks the lookups only for a name it holds nothing of.
  StoreRef load() const {
    StoreRef s(X509_STORE_new());
    X509_LOOKUP_METHOD* method = bundleLookupMethod();
    if (!s || method == nullptr) return nullptr;
    std::unique_ptr<CaBundle> bundle = CaBundle::Read(file_, s.get());
    if (!bundle) return nullptr;
    X509_LOOKUP* lookup = X509_STORE_add_lookup(s.get(), method);
    if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, bundle.get()) != 1) return nullptr;
    bundle.release();  // the lookup's now
    if (!dir_.empty() && X509_STORE_load_path(s.get(), dir_.c_str()) != 1) return nullptr;
    X509_STORE_set_flags(s.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return s;
  }

  const std::string file_, dir_;
  std::mutex mu_;
  StoreRef store_;
  FileId id_{};
  bool loaded_ = false;
  std::uint64_t generation_ = 0;
};

// A pair of handles kept between requests: the multi handle holds the connections its
// transfers left open, the easy handle its TLS sessions. generation is the trust store's
// when the slot was made; connections verified under another store are not reused.
struct CurlClient::Slot {
  std::unique_ptr<CURL, EasyFree> easy;
  std::unique_ptr<CURLM, MultiFree> multi;
  std::uint64_t generation = 0;
  bool used = false;  // has run a transfer, so may hold connections
  // Where its connections go, "scheme://host:port" as the URLs wrote it, most recent first.
  std::vector<std::string> origins;
};

namespace {

// Idle slots a client keeps at the least, and at the most: as many as it has run requests
// at once, so that a pool of workers on one client keeps a connection per worker.
constexpr std::size_t kIdleSlots = 4;
constexpr std::size_t kMaxIdleSlots = 16;
// Connections one slot keeps open (curl closes the oldest beyond it).
constexpr long kConnectionsPerSlot = 4;

// The part of a URL that a kept connection serves: up to the path, query or fragment.
std::string_view originOf(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return url;
  return url.substr(0, url.find_first_of("/?#", sep + 3));
}

bool holds(const CurlClient::Slot& slot, std::string_view origin) {
  return std::find(slot.origins.begin(), slot.origins.end(), origin) != slot.origins.end();
}

// The daemon's roles each have a client; those that trust the same file and folder share
// one store, so the bundle is held in memory once.
std::shared_ptr<CurlClient::TrustStore> sharedTrustStore(const std::string& file,
                                                         const std::string& dir) {
  using Key = std::pair<std::string, std::string>;
  static std::mutex mu;
  static auto* stores = new std::map<Key, std::weak_ptr<CurlClient::TrustStore>>();
  std::lock_guard lock(mu);
  std::erase_if(*stores, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<CurlClient::TrustStore>& kept = (*stores)[Key(file, dir)];
  std::shared_ptr<CurlClient::TrustStore> store = kept.lock();
  if (!store) {
    store = std::make_shared<CurlClient::TrustStore>(file, dir);
    kept = store;
  }
  return store;
}

}  // namespace

Error GlobalInit() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (rc != CURLE_OK) {
    return Error::New(std::string("curl_global_init: ") + curl_easy_strerror(rc));
  }
  return Error();
}

CurlClient::CurlClient(CurlOptions options) : CurlClient(std::move(options), GlobalInit()) {}

CurlClient::CurlClient(CurlOptions options, Error init_error)
    : options_(std::move(options)), init_error_(std::move(init_error)) {
  ca_file_ = options_.ca_file;
  if (ca_file_.empty() && options_.ca_file_from_env) {
    const char* env = std::getenv("SSL_CERT_FILE");
    if (env != nullptr) ca_file_ = env;
  }
  if (init_error_) return;  // no request will use curl
  // curl's own defaults, where no file is named: read from a fresh handle.
  std::string file = ca_file_, dir;
  if (std::unique_ptr<CURL, EasyFree> h(curl_easy_init()); h) {
    char* v = nullptr;
    if (file.empty() && curl_easy_getinfo(h.get(), CURLINFO_CAINFO, &v) == CURLE_OK && v) file = v;
    v = nullptr;
    if (curl_easy_getinfo(h.get(), CURLINFO_CAPATH, &v) == CURLE_OK && v) dir = v;
  }
  if (!file.empty()) trust_ = sharedTrustStore(file, dir);
}

CurlClient::~CurlClient() = default;

std::unique_ptr<CurlClient::Slot> CurlClient::takeSlot(std::uint64_t trust_generation,
                                                       std::string_view origin) {
  std::vector<std::unique_ptr<Slot>> stale;  // made under another trust store: closed
  {
    std::lock_guard lock(mu_);
    ++busy_;
    peak_busy_ = std::max(peak_busy_, busy_);
    for (auto it = idle_.begin(); it != idle_.end();) {
      if ((*it)->generation == trust_generation) {
        ++it;
        continue;
      }
      stale.push_back(std::move(*it));
      it = idle_.erase(it);
    }
    // The most recently used slot with a connection to the origin, else the most recently
    // used one.
    auto pick = std::find_if(idle_.rbegin(), idle_.rend(),
                             [&](const std::unique_ptr<Slot>& s) { return holds(*s, origin); });
    if (pick == idle_.rend()) pick = idle_.rbegin();
    if (pick != idle_.rend()) {
      std::unique_ptr<Slot> slot = std::move(*pick);
      idle_.erase(std::next(pick).base());
      return slot;
    }
  }
  auto slot = std::make_unique<Slot>();
  slot->easy.reset(curl_easy_init());
  slot->multi.reset(curl_multi_init());
  slot->generation = trust_generation;
  if (!slot->easy || !slot->multi ||
      curl_multi_setopt(slot->multi.get(), CURLMOPT_MAXCONNECTS, kConnectionsPerSlot) != CURLM_OK) {
    giveBack(nullptr, origin, false);
    return nullptr;
  }
  return slot;
}

void CurlClient::giveBack(std::unique_ptr<Slot> slot, std::string_view origin, bool kept) {
  if (slot) {
    slot->used = true;
    std::erase(slot->origins, origin);
    if (kept) slot->origins.insert(slot->origins.begin(), std::string(origin));
    if (slot->origins.size() > static_cast<std::size_t>(kConnectionsPerSlot)) {
      slot->origins.resize(kConnectionsPerSlot);
    }
  }
  std::lock_guard lock(mu_);
  --busy_;
  const std::size_t keep = std::clamp(peak_busy_, kIdleSlots, kMaxIdleSlots);
  if (slot && idle_.size() < keep) idle_.push_back(std::move(slot));
}

base::Result<Response> CurlClient::Do(const base::Context& ctx, const Request& req) {
  // curl without its global set-up is not safe to use.
  if (init_error_) return Error::WithCause(failurePrefix(req) + init_error_.text(), init_error_);
  if (ctx.Done()) return noAnswer(req, ctx.Err().text(), ctx.Err());

  // The client's time-out, shortened to what the context has left; curl counts whole
  // milliseconds and takes 0 as "none", so round up and never pass 0.
  const base::Duration left = ctx.Remaining();
  const bool capped = left < options_.timeout;
  const base::Duration limit = std::min(left, options_.timeout);
  const auto start = std::chrono::steady_clock::now();

  Transfer t{&ctx, req.body_limit, std::string(), false};
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string no_proxy = noProxyList();

  std::unique_ptr<curl_slist, SlistFree> headers;
  auto addHeader = [&](const std::string& h) {
    curl_slist* l = curl_slist_append(headers.get(), h.c_str());
    if (l != nullptr) {
      headers.release();
      headers.reset(l);
    }
  };
  // An empty value after the colon removes a header curl would add by itself; Go's client
  // sends neither a default Accept nor "Expect: 100-continue".
  addHeader(req.accept.empty() ? "Accept:" : "Accept: " + req.accept);
  addHeader(req.content_type.empty() ? "Content-Type:" : "Content-Type: " + req.content_type);
  addHeader("Expect:");

  std::uint64_t generation = 0;
  StoreRef store = trust_ ? trust_->Acquire(&generation) : nullptr;
  const std::string_view origin = originOf(req.url);
  std::unique_ptr<Slot> slot = takeSlot(generation, origin);
  if (!slot) return noAnswer(req, "cannot start a transfer", ErrNoAnswer());
  CURL* h = slot->easy.get();
  CURLM* multi = slot->multi.get();
  CURLcode rc = CURLE_ABORTED_BY_CALLBACK;
  long status = 0;
  bool cancelled = false;
  for (int attempt = 0;; ++attempt) {
    t.body.clear();
    t.overflow = false;
    errbuf[0] = '\0';
    const base::Duration spent = std::chrono::steady_clock::now() - start;
    const long timeout_ms = std::max<long>(
        1, static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(limit - spent).count()));
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    if (attempt > 0) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    if (store) {
      // Nothing for curl to read: each connection gets the client's store.
      curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, useStore);
      curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, store.get());
    } else if (!ca_file_.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    }
    if (req.method == Method::kPost) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    }

    if (curl_multi_add_handle(multi, h) != CURLM_OK) {
      curl_easy_reset(h);
      giveBack(std::move(slot), origin, false);
      return noAnswer(req, "cannot start a transfer", ErrNoAnswer());
    }
    {
      // Cancellation interrupts the poll below at once, from whichever thread cancels.
      std::stop_callback wake(ctx.token(), [multi] { curl_multi_wakeup(multi); });
      for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running == 0) break;
        if (ctx.Done()) {
          cancelled = true;
          break;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
    }

    rc = CURLE_ABORTED_BY_CALLBACK;
    if (!cancelled) {
      int left_msgs = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left_msgs)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
      }
    }
    status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A transfer removed before its end closes its connection; a finished one stays open in
    // the slot's multi handle.
    curl_multi_remove_handle(multi, h);
    // The options point into this call; the handle's TLS sessions stay.
    curl_easy_reset(h);
    // A kept connection the server had closed (it stopped or restarted, or its idle time
    // ran out just then) fails before any answer, and curl's own second try on a new
    // connection keeps the first failure's words ("Send failure: Broken pipe") whatever
    // happened next. Such a request goes once more on a new connection, so that it fails
    // or succeeds as it would have without kept connections; only where the server cannot
    // have acted on it: the request was not written, no connection was made, or a GET.
    const bool dead_kept_connection =
        slot->used && status == 0 && !t.overflow && !cancelled && !ctx.Done() &&
        (rc == CURLE_SEND_ERROR || rc == CURLE_COULDNT_CONNECT ||
         rc == CURLE_COULDNT_RESOLVE_HOST ||
         (req.method == Method::kGet && (rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING)));
    if (attempt > 0 || !dead_kept_connection) break;
  }
  // A finished transfer leaves its connection open, a failed one most likely closed.
  giveBack(std::move(slot), origin, rc == CURLE_OK);

  if (t.overflow) {
    if (req.overflow == Overflow::kTruncate) {
      return Response{static_cast<int>(status), std::move(t.body), true};
    }
    return Error::Http("answer is too large", static_cast<int>(status), "", ErrTooLarge());
  }
  if (rc == CURLE_OK) return Response{static_cast<int>(status), std::move(t.body), false};
  if (cancelled || rc == CURLE_ABORTED_BY_CALLBACK || ctx.Done()) {
    const Error why = ctx.Err() ? ctx.Err() : base::ErrCanceled();
    return noAnswer(req, why.text(), why);
  }
  const std::string reason = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // The context's deadline was the shorter limit: report it as the context's.
    if (capped) {
      return noAnswer(req, base::ErrDeadlineExceeded().text(), base::ErrDeadlineExceeded());
    }
    return noAnswer(req, reason, ErrTimeout());
  }
  return noAnswer(req, reason, ErrNoAnswer());
}

}  // namespace httpclient
