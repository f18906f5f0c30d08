/*
 * Core of Prober. New validates the config, fills its defaults and loads the state file for this
 * NodeID. exchange carries every control-plane request: it records reachability in net_ and maps
 * any non-200 answer to an error and a short status code. observe folds operation outcomes into
 * the obs_ flags. saveLocked writes the state and keeps only the turns between failing and
 * succeeding for TakeStateSaveNews. mu_ is taken only around updates to net_, obs_ and the save
 * news, never across the HTTP call.
 */
#include "node/probenode/prober.h"

#include <chrono>
#include <utility>

#include "node/base/format.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/probe_answers.h"
#include "node/httpclient/curl_client.h"

namespace probenode {
namespace {

constexpr std::chrono::seconds kDefaultTimeout{20};
constexpr int kDefaultParallel = 4;

// Form encoding of one key or value: letters, digits and -_.~ stay, a blank becomes "+",
// every other byte %XX.
void appendEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

// std::map iterates keys in byte order, so {"b":..., "a":...} encodes as "a=...&b=...". A key with
// several values repeats once per value, a key with no values emits nothing, and '&' goes only
// between pairs.
std::string encodeQuery(const Query& query) {
  std::string out;
  for (const auto& [key, values] : query) {
    for (const std::string& value : values) {
      if (!out.empty()) out += '&';
      appendEscaped(out, key);
      out += '=';
      appendEscaped(out, value);
    }
  }
  return out;
}

}  // namespace

// Keys come out in map order when encoded, so view "receipts" with a node and after=4 gives
// "after=4&node=...&view=receipts".
Query viewQuery(std::string_view view, std::string_view node, std::optional<std::int64_t> after) {
  Query q;
  q[std::string(dpwire::kProbeViewKey)] = {std::string(view)};
  if (!node.empty()) q[std::string(dpwire::kProbeNodeKey)] = {std::string(node)};
  if (after) q[std::string(dpwire::kProbeAfterKey)] = {std::to_string(*after)};
  return q;
}

base::Result<std::unique_ptr<Prober>> New(Config cfg) {
  // The checks run in this order, and the first failure is returned before any default is filled
  // or any file is read.
  if (cfg.Node == nullptr)
    return base::Error::New("probenode: the node's NodeID signer is required");
  if (!cfg.Network.probeKeys || !cfg.Network.dirKeys) {
    return base::Error::New("probenode: the network was not validated");
  }
  if (cfg.StateFile.empty()) return base::Error::New("probenode: state file required");
  if (!dpwire::tokenPattern.Match(cfg.Software)) {
    return base::Error::New("probenode: software must be a label");
  }
  // The NodeID is derived from the signer's public key. One from a non-Ed25519 key, such as ES256,
  // fails the hex ID pattern, which is how the key type is enforced.
  std::string node = dpwire::NodeIDOf(cfg.Node->Public());
  if (!dpwire::hexIDPattern.Match(node)) {
    return base::Error::New("probenode: the NodeID key must be Ed25519");
  }
  // A client of the prober's own is built only when none was supplied, with the user agent and the
  // 20-second timeout.
  if (cfg.HTTP == nullptr) {
    httpclient::CurlOptions options;
    options.user_agent = std::string(kUserAgent);
    options.timeout = kDefaultTimeout;
    cfg.HTTP = std::make_shared<httpclient::CurlClient>(options);
  }
  if (cfg.Now == nullptr) cfg.Now = &base::RealClock();
  // Zero and negative durations both take the 20-second default.
  if (cfg.ProbeTimeout < std::chrono::nanoseconds(1)) cfg.ProbeTimeout = kDefaultTimeout;
  if (cfg.Parallel < 1) cfg.Parallel = kDefaultParallel;
  if (cfg.FS == nullptr) cfg.FS = &base::RealFileSystem();

  // readState is given this NodeID, so a state file saved for another node fails here. Its error
  // is returned without a further prefix.
  base::Result<localState> st = readState(cfg.StateFile, node, *cfg.FS);
  if (!st.ok()) return st.error();
  // The constructor is private; New reaches it as a friend.
  return std::unique_ptr<Prober>(
      new Prober(std::move(cfg), std::move(node), std::move(st).value()));
}

Prober::Prober(Config cfg, std::string node, localState st)
    : cfg_(std::move(cfg)), node_(std::move(node)), st_(std::move(st)) {
  // net_ is seeded with env and control so that status snapshots show them before any exchange has
  // run.
  net_.Env = cfg_.Network.Env;
  net_.Control = cfg_.Network.Control;
}

std::int64_t Prober::now() const { return cfg_.Now->Now().UnixSeconds(); }

base::Error Prober::saveLocked() {
  base::Error err = writeState(cfg_.StateFile, st_, *cfg_.FS);
  // No turn is recorded when the outcome matches the last one: repeated failures, or repeated
  // successes, add nothing.
  if (static_cast<bool>(err) == saveFailing_) return err;
  saveFailing_ = static_cast<bool>(err);
  // The turns alternate, so dropping the oldest two keeps what was told last and the net
  // state: a disk that comes and goes cannot grow the list between two takes.
  if (saveNews_.size() == 2) saveNews_.clear();
  saveNews_.push_back(StateSaveNews{saveFailing_, err});
  return err;
}

std::vector<StateSaveNews> Prober::TakeStateSaveNews() {
  std::lock_guard g(mu_);
  // Swapping with an empty vector hands each turn to exactly one caller.
  return std::exchange(saveNews_, {});
}

bool Prober::Engaged() const {
  std::lock_guard g(mu_);
  return st_.Intent != kIntentNone;
}

base::Error Prober::exchange(const base::Context& ctx, httpclient::Method method,
                             std::string_view path, const Query& query, const std::string* body,
                             std::string* answer) {
  httpclient::Request req;
  req.method = method;
  // Control has no trailing slash (ParseNetwork enforced this), so path must begin with "/".
  req.url = cfg_.Network.Control + std::string(path);
  if (!query.empty()) req.url += "?" + encodeQuery(query);
  if (body != nullptr) {
    req.body = *body;
    req.content_type = "application/json";
  }
  // The client is asked to cut long bodies rather than fail, so an oversized 200 later fails
  // strict decoding as unverified.
  req.body_limit = kMaxAnswerBytes;
  req.overflow = httpclient::Overflow::kTruncate;

  base::Result<httpclient::Response> got = cfg_.HTTP->Do(ctx, req);
  {
    std::lock_guard g(mu_);
    // CheckedAt moves on every exchange. A transport failure marks the control plane unreachable,
    // while any HTTP answer, even an error status, counts as reachable and clears the old code
    // before the mapping below sets a new one.
    net_.CheckedAt = now();
    if (!got.ok()) {
      net_.Reachable = false;
      net_.Error = kCodeControlUnreachable;
      return got.error();
    }
    net_.Reachable = true;
    net_.Error.clear();
  }
  httpclient::Response& resp = *got;
  // The limit is the client's to apply; one that ignored it still gets a cut body.
  if (resp.body.size() > kMaxAnswerBytes) resp.body.resize(kMaxAnswerBytes);
  // Only 200 is success; every other status, including 302 and other 2xx codes, goes to the error
  // mapping.
  if (resp.status == 200) {
    *answer = std::move(resp.body);
    return base::Error();
  }

  base::Result<dpwire::ErrorBody> parsed = dpwire::ParseErrorBody(resp.body);
  // hasCode looks at the raw parsed code. A body that is not JSON leaves parsed failed and hasCode
  // false.
  const bool hasCode = parsed.ok() && !parsed->Code.empty();
  // Only a code that is a token as sent may become the status document's error code.
  const bool tokenCode = parsed.ok() && isCodeToken(parsed->Code);
  // Everything below reads the bounded body, so what decides and what is shown agree.
  const dpwire::ErrorBody b = parsed.ok() ? boundedBody(*parsed) : dpwire::ErrorBody{};
  base::Error err;
  // A 404 or 403 with no code, or an empty or HTML body, means probe.v1 is not served. A 404 that
  // carries a code, such as DP_NOT_FOUND, becomes a wire error instead.
  if (b.Code == dpwire::kCodeProfileNotServed ||
      ((resp.status == 404 || resp.status == 403) && !hasCode)) {
    err = ErrProbeNotServed;
  } else {
    err = wireError(resp.status, b);
  }
  // An owner refusal takes precedence over every other code.
  const bool owner = isOwnerRefusal(b);
  std::string code;
  if (owner) {
    code = kCodeOwnerBindingRequired;
  } else if (err.Is(ErrProbeNotServed)) {
    code = kCodeProbeNotServed;
  } else if (tokenCode) {
    code = b.Code;
  } else {
    // A 302 with an empty body gives "HTTP_302". A code that is not a token, such as one of 65
    // characters, falls back to the status as well.
    code = base::Format("HTTP_%d", resp.status);
  }
  // Applied last, so it overrides the code chosen above for a not-admitted refusal whose text has
  // the platform prefix.
  if (b.Code == dpwire::kCodeNodeNotAdmitted &&
      b.Error.starts_with(dpwire::kPlatformNotOpenPrefix)) {
    code = "PLATFORM_NOT_OPEN";
  }
  // The lock is taken again only for the final writes, so mapping the error runs without it.
  std::lock_guard g(mu_);
  net_.Error = std::move(code);
  if (owner) obs_.ownerRequired = true;
  return err;
}

void Prober::observe(const base::Error& err) {
  std::lock_guard g(mu_);
  // Success clears notServed and unverified; ownerRequired is not touched here.
  if (!err) {
    obs_.notServed = false;
    obs_.unverified = false;
  } else if (err.Is(ErrProbeNotServed)) {
    obs_.notServed = true;
  } else if (isUnverified(err)) {
    obs_.unverified = true;
    net_.Error = kCodeAnswerUnverified;
  }
}

}  // namespace probenode
