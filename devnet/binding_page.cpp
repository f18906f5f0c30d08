/*
 * Serves a devnet page that draws up binding requests, as an HTML form and result page and as a
 * JSON endpoint; both go through Core::draw. draw validates node, Velmo ID, platform and
 * capabilities, then fills a NodeBinding with a random binding id and nonce, the registry's origin
 * as audience, and a 600-second lifetime. It encodes the statement and Velmo ID as the line to
 * copy, computes the check code, and offers the statement to the registry. Core is held through a
 * shared_ptr by the BindingPage and by each route lambda, so requests keep it alive.
 */
#include "devnet/binding_page.h"

#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "node/buildinfo/buildinfo.h"
#include "node/canonicalnode/identity.h"
#include "node/canonicalnode/nodebind/check.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/json_fields.h"

namespace devnet {

// State that the route lambdas and BindingPage::Draw share; it is set once in Attach, before any
// route can run.
struct BindingPage::Core {
  BindingPageOptions options;
  std::string origin;  // the registry's: every statement's audience
  // The registry's Offerer; each statement that draw completes is passed here, so the registry can
  // accept a later complete for its binding id.
  std::function<void(const canonicalnode::NodeBinding&)> offer;
  // The server's base URL plus kBindingPagePath; the form's action appends "/" to it.
  std::string url;

  base::Result<DrawnRequest> draw(const DrawRequest& r);
  void servePage(const httplib::Request& req, httplib::Response& res);
  void serveRequest(const httplib::Request& req, httplib::Response& res);
};

namespace {

// Lifetime of every statement: ExpiresAt = IssuedAt + 600, so a statement issued at 1700000000
// expires at 1700000600.
constexpr std::int64_t kValidSeconds = 600;
// 32 symbols, indexed by the low five bits of each random byte in RandomVelmoID.
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Hex text of the given number of random bytes; 16 bytes give 32 hex digits. An error from
// RandomBytes is returned unchanged.
base::Result<std::string> randomHex(std::size_t bytes) {
  dpwire::Bytes b(bytes);
  if (base::Error err = dpwire::RandomBytes(b)) return err;
  return dpwire::HexEncode(b);
}

// Unpadded base64url: the bytes are fed into acc eight bits at a time, and a six-bit group is
// emitted whenever one is complete. Leftover bits are zero-filled on the right. For the single
// byte 0x41, the first group is 0x41>>2 = 16 ('Q') and the remaining two bits shifted left by 4
// give 16 ('Q') again, so the output is "QQ" with no '='. Bits in acc above those still pending
// are masked off, so its wrap-around does no harm.
std::string base64URL(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

// Comma-separated parts with empty ones dropped: "a,,b," gives {"a","b"}, and "" gives an empty
// vector, which draw turns into probe.v1. On the last part comma is npos, so substr takes the rest
// of the text.
std::vector<std::string> splitCaps(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma - start);
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Missing query parameters come back as empty strings, which draw treats as the defaults or as
// errors.
DrawRequest fromQuery(const httplib::Request& req) {
  DrawRequest r;
  r.node = req.get_param_value("node");
  r.velmo_id = req.get_param_value("velmo_id");
  r.platform = req.get_param_value("platform");
  r.capabilities = splitCaps(req.get_param_value("caps"));
  r.form = req.get_param_value("form");
  return r;
}

// Only the title is escaped here; callers must escape whatever they put in body.
std::string page(std::string_view title, const std::string& body) {
  return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
         "</title></head>\n<body>\n<h1>" + HtmlEscape(title) + "</h1>\n" + body +
         "</body></html>\n";
}

std::string hidden(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + HtmlEscape(name) + "\" value=\"" + HtmlEscape(value) +
         "\">\n";
}

}  // namespace

// Escapes all five characters that can end an element's text or a single- or double-quoted
// attribute; all other bytes pass through unchanged.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Each of the 26 random bytes keeps only its low five bits: the byte 0xE5 (229) masks to 5 and
// adds '5'.
base::Result<std::string> RandomVelmoID() {
  dpwire::Bytes b(26);
  if (base::Error err = dpwire::RandomBytes(b)) return err;
  std::string id = "velmoid_";
  for (std::uint8_t v : b) id += kCrockford[v & 31];
  return id;
}

// The checks run in order (node, velmo_id, platform, capabilities) and return the first failure.
// Randomness is drawn only after the input passes, and a statement is offered only after it
// encodes canonically.
base::Result<DrawnRequest> BindingPage::Core::draw(const DrawRequest& r) {
  if (!canonicalnode::NodeID(r.node).Valid()) {
    return base::Error::New("devnet: node must be 0x and 64 lowercase hex digits");
  }
  if (!canonicalnode::ParseRootID(r.velmo_id).ok()) {
    return base::Error::New("devnet: velmo_id must be velmoid_ + 26 Crockford base32 characters");
  }
  const std::string platform = r.platform.empty() ? std::string(buildinfo::kPlatform) : r.platform;
  if (!canonicalnode::ParsePlatform(platform).ok()) {
    return base::Error::New("devnet: platform must look like <os>/<arch> or be \"-\"");
  }
  auto caps = canonicalnode::ParseCapabilities(
      r.capabilities.empty() ? std::vector<std::string>{"probe.v1"} : r.capabilities);
  if (!caps.ok()) return base::Error::New("devnet: caps must be known capabilities");
  auto id = randomHex(16);
  if (!id.ok()) return id.error();
  auto nonce = randomHex(16);
  if (!nonce.ok()) return nonce.error();

  DrawnRequest d;
  canonicalnode::NodeBinding& st = d.statement;
  st.Env = options.env;
  st.Audience = origin;
  st.Binding = "bnd_" + *id;
  st.Nonce = "0x" + *nonce;
  st.Node = r.node;
  // The statement carries only a commitment to the Velmo ID under this nonce, so the ID itself
  // travels beside the statement in the line.
  st.RootCommitment = nodebind::rootCommitment(r.velmo_id, st.Nonce);
  st.Platform = platform;
  st.Class = options.node_class;
  st.Capabilities = std::move(*caps);
  st.IssuedAt = options.now();
  st.ExpiresAt = st.IssuedAt + kValidSeconds;
  // A statement that fails to encode canonically returns an error here, before it is offered.
  base::Result<std::string> text = st.Canonical();
  if (!text.ok()) return base::Error::Wrap("devnet: the statement", text.error());

  d.velmo_id = r.velmo_id;
  // velmo_id is inserted as it stands; ParseRootID has already limited it to the velmoid_ form.
  const std::string json =
      R"({"statement":)" + dpwire::EncodeJSON(st) + R"(,"velmo_id":")" + r.velmo_id + R"("})";
  d.line = r.form == "json" ? json : base64URL(json);
  d.check_code = nodebind::CheckCode(st);
  // Every successful draw offers a new binding, including each view of the result page; the
  // registry keys offers by binding id.
  offer(st);
  return d;
}

// Without node or velmo_id it shows the form. Otherwise it draws a request and shows the line and
// check code, or a 400 page with the error.
void BindingPage::Core::servePage(const httplib::Request& req, httplib::Response& res) {
  DrawRequest r = fromQuery(req);
  if (r.node.empty() || r.velmo_id.empty()) {
    // The Velmo ID field always gets a fresh suggestion, even when the query carried one. It is
    // left empty if randomness fails.
    base::Result<std::string> suggested = RandomVelmoID();
    std::string body =
        "<p>Bind a node to its owner's Velmo ID.</p>\n<form method=\"get\" action=\"" +
        HtmlEscape(url) + "/\">\n<label>NodeID <input name=\"node\" size=\"70\" value=\"" +
        HtmlEscape(r.node) + "\"></label><br>\n<label>Velmo ID <input name=\"velmo_id\" " +
        "size=\"40\" value=\"" + HtmlEscape(suggested.ok() ? *suggested : "") +
        "\"></label><br>\n" + hidden("platform", r.platform) +
        hidden("caps", req.get_param_value("caps")) +
        "<button type=\"submit\">Draw up a binding request</button>\n</form>\n";
    res.set_content(page("Velmo devnet binding", body), "text/html; charset=utf-8");
    return;
  }
  base::Result<DrawnRequest> d = draw(r);
  if (!d.ok()) {
    res.status = 400;
    res.set_content(page("Velmo devnet binding",
                         "<p class=\"error\">" + HtmlEscape(d.error().text()) + "</p>\n"),
                    "text/html; charset=utf-8");
    return;
  }
  const std::string body =
      "<p>Copy this binding request into the app for node <code>" + HtmlEscape(d->statement.Node) +
      "</code>:</p>\n<textarea id=\"request\" readonly rows=\"8\" cols=\"80\">" +
      HtmlEscape(d->line) +
      "</textarea>\n<p>The app must show this check code: <strong id=\"code\">" +
      HtmlEscape(d->check_code) + "</strong></p>\n<p>Binding <code>" +
      HtmlEscape(d->statement.Binding) + "</code>, valid for " + std::to_string(kValidSeconds) +
      " seconds.</p>\n";
  res.set_content(page("Velmo devnet binding", body), "text/html; charset=utf-8");
}

// No form fallback here: missing fields fail validation and return a 400 JSON error body.
// ordered_json keeps the keys in insertion order.
void BindingPage::Core::serveRequest(const httplib::Request& req, httplib::Response& res) {
  base::Result<DrawnRequest> d = draw(fromQuery(req));
  if (!d.ok()) {
    WriteErrorBody(res, 400, "BAD_REQUEST", d.error().text());
    return;
  }
  nlohmann::ordered_json out;
  out["binding"] = d->statement.Binding;
  out["check_code"] = d->check_code;
  out["line"] = d->line;
  out["statement"] = dpwire::EncodeJSONValue(d->statement);
  out["velmo_id"] = d->velmo_id;
  res.set_content(out.dump(), "application/json");
}

// Defaults now to the system clock, then registers the page at both "/bind" and "/bind/", and the
// JSON endpoint at "/bind/request". Each lambda copies the Core pointer.
std::unique_ptr<BindingPage> BindingPage::Attach(DevServer& server, BindingRegistry& registry,
                                                 BindingPageOptions options) {
  auto core = std::make_shared<Core>();
  if (!options.now) options.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  core->options = std::move(options);
  core->origin = registry.Origin();
  core->offer = registry.Offerer();
  core->url = server.BaseUrl() + std::string(kBindingPagePath);
  auto pageHandler = [core](const httplib::Request& req, httplib::Response& res) {
    core->servePage(req, res);
  };
  const std::string path(kBindingPagePath);
  server.Handle("GET", path, pageHandler);
  server.Handle("GET", path + "/", pageHandler);
  server.Handle("GET", path + std::string(kBindingRequestSuffix),
                [core](const httplib::Request& req, httplib::Response& res) {
                  core->serveRequest(req, res);
                });
  // The constructor is private, so Attach allocates with new rather than make_unique.
  std::unique_ptr<BindingPage> p(new BindingPage());
  p->core_ = std::move(core);
  return p;
}

BindingPage::~BindingPage() = default;

std::string BindingPage::Url() const { return core_->url; }

// Goes through the same path as the routes, so it also offers the statement to the registry.
base::Result<DrawnRequest> BindingPage::Draw(const DrawRequest& request) {
  return core_->draw(request);
}

// The registry is attached first because the page reads its Origin and Offerer. Both share the
// same clock, so the registry's expiry check measures against the IssuedAt the page wrote.
OwnerBinding StartOwnerBinding(ControlPlane& cp, std::function<std::int64_t()> now) {
  OwnerBinding ob;
  ob.registry = BindingRegistry::Attach(cp.server(), BindingRegistryOptions{now});
  BindingPageOptions options;
  options.env = cp.env();
  options.now = std::move(now);
  ob.page = BindingPage::Attach(cp.server(), *ob.registry, std::move(options));
  return ob;
}

}  // namespace devnet
