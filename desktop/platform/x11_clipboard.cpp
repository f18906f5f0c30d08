#include "desktop/platform/x11_clipboard.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace vk {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = ClipboardText::Outcome;

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The connection of one read and its deadline. Every wait, for a reply as for an event, is a
// poll() on the connection's descriptor (and the cancel descriptor) that ends at the deadline.
class Session {
 public:
  Session(const std::string& display, Clock::time_point deadline, int cancelFd)
      : m_connection(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr)),
        m_deadline(deadline),
        m_cancelFd(cancelFd) {}
  ~Session() { xcb_disconnect(m_connection); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return xcb_connection_has_error(m_connection) == 0; }
  xcb_connection_t* connection() const { return m_connection; }

  // Until the connection's descriptor has data; false at the deadline, on a cancel or an error.
  bool waitReadable() {
    xcb_flush(m_connection);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
      const int n = ::poll(fds, m_cancelFd >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      if (m_cancelFd >= 0 && fds[1].revents != 0) return false;
      return true;
    }
  }

  // The reply to request `sequence`, none on an error, the deadline or a cancel.
  template <typename T>
  Reply<T> reply(unsigned int sequence) {
    xcb_flush(m_connection);
    for (;;) {
      void* raw = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (xcb_poll_for_reply(m_connection, sequence, &raw, &error) != 0) {
        std::free(error);
        return Reply<T>(static_cast<T*>(raw));
      }
      if (!ok() || !waitReadable()) return nullptr;
    }
  }

  // The next event, none at the deadline, on a cancel or an error.
  Reply<xcb_generic_event_t> event() {
    for (;;) {
      if (xcb_generic_event_t* e = xcb_poll_for_event(m_connection)) {
        return Reply<xcb_generic_event_t>(e);
      }
      if (!ok() || !waitReadable()) return nullptr;
    }
  }

  // The atoms of these names, asked for together (one round trip); none on a failure.
  template <std::size_t N>
  std::optional<std::array<xcb_atom_t, N>> atoms(const std::array<const char*, N>& names) {
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i) {
      cookies[i] = xcb_intern_atom(m_connection, 0, std::strlen(names[i]), names[i]);
    }
    std::array<xcb_atom_t, N> found{};
    for (std::size_t i = 0; i < N; ++i) {
      const auto r = reply<xcb_intern_atom_reply_t>(cookies[i].sequence);
      if (!r) return std::nullopt;
      found[i] = r->atom;
    }
    return found;
  }

 private:
  xcb_connection_t* m_connection;
  Clock::time_point m_deadline;
  int m_cancelFd;
};

std::string latin1ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

class Transfer {
 public:
  Transfer(Session& session, std::size_t maxBytes) : m_s(session), m_maxBytes(maxBytes) {}

  ClipboardText run() {
    const auto atoms = m_s.atoms<4>({"CLIPBOARD", "UTF8_STRING", "INCR", "VK_PASTE"});
    if (!atoms) return {Outcome::noAnswer, {}};
    const auto [clipboard, utf8, incr, property] = *atoms;
    m_incr = incr;
    m_property = property;
    if (!makeWindow()) return {Outcome::noAnswer, {}};
    // STRING is Latin-1, for owners from before UTF8_STRING.
    for (const xcb_atom_t target : {utf8, xcb_atom_t{XCB_ATOM_STRING}}) {
      xcb_convert_selection(m_s.connection(), m_window, clipboard, target, m_property,
                            XCB_CURRENT_TIME);
      const std::optional<xcb_atom_t> answered = awaitNotify();
      if (!answered) return {Outcome::noAnswer, {}};
      if (*answered == XCB_ATOM_NONE) continue;  // not offered in this form (or no owner)
      ClipboardText read = take();
      if (read.outcome == Outcome::text && target == XCB_ATOM_STRING) {
        read.text = latin1ToUtf8(read.text);
      }
      return read;
    }
    return {Outcome::none, {}};
  }

 private:
  bool makeWindow() {
    xcb_connection_t* c = m_s.connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) return false;
    m_window = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An error here (the server out of memory) comes back as an event, which no step
    // waits for: the read then ends at its deadline.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return true;
  }

  // The property the owner's SelectionNotify names (XCB_ATOM_NONE for a refusal); none when
  // it does not come.
  std::optional<xcb_atom_t> awaitNotify() {
    for (;;) {
      const auto e = m_s.event();
      if (!e) return std::nullopt;
      if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
      const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e.get());
      if (n->requestor != m_window) continue;
      return n->property;
    }
  }

  struct Chunk {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
    bool whole = true;  // nothing left beyond the cap
  };

  // Reads the property and deletes it (which, in an INCR transfer, asks for the next chunk).
  std::optional<Chunk> readProperty() {
    const std::uint32_t words = static_cast<std::uint32_t>(m_maxBytes / 4 + 1);
    const auto cookie = xcb_get_property(m_s.connection(), 1, m_window, m_property,
                                         XCB_GET_PROPERTY_TYPE_ANY, 0, words);
    const auto r = m_s.reply<xcb_get_property_reply_t>(cookie.sequence);
    if (!r) return std::nullopt;
    Chunk chunk;
    chunk.type = r->type;
    chunk.format = r->format;
    chunk.whole = r->bytes_after == 0;
    const int length = xcb_get_property_value_length(r.get());
    chunk.bytes.assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<std::size_t>(length > 0 ? length : 0));
    return chunk;
  }

  ClipboardText take() {
    const std::optional<Chunk> first = readProperty();
    // The owner said it had set the property and had not: a broken transfer.
    if (!first || first->type == XCB_ATOM_NONE) return {Outcome::noAnswer, {}};
    if (first->type != m_incr) {
      if (first->format != 8) return {Outcome::none, {}};
      if (!first->whole || first->bytes.size() > m_maxBytes) return {Outcome::none, {}};
      return {Outcome::text, first->bytes};
    }
    // Incremental: each chunk follows the deletion of the last, a chunk of no bytes ends it.
    std::string text;
    for (;;) {
      const auto e = m_s.event();
      if (!e) return {Outcome::noAnswer, {}};
      if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
      const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e.get());
      if (p->window != m_window || p->atom != m_property || p->state != XCB_PROPERTY_NEW_VALUE) {
        continue;
      }
      const std::optional<Chunk> chunk = readProperty();
      if (!chunk || chunk->type == XCB_ATOM_NONE) return {Outcome::noAnswer, {}};
      if (chunk->format != 8 && !chunk->bytes.empty()) return {Outcome::none, {}};
      if (chunk->bytes.empty()) return {Outcome::text, text};
      if (!chunk->whole || text.size() + chunk->bytes.size() > m_maxBytes) {
        return {Outcome::none, {}};
      }
      text += chunk->bytes;
    }
  }

  Session& m_s;
  std::size_t m_maxBytes;
  xcb_window_t m_window = XCB_WINDOW_NONE;
  xcb_atom_t m_incr = XCB_ATOM_NONE;
  xcb_atom_t m_property = XCB_ATOM_NONE;
};

}  // namespace

ClipboardText readX11Clipboard(const std::string& display, const X11ClipboardLimits& limits,
                               int cancelFd) {
  Session session(display, Clock::now() + limits.patience, cancelFd);
  if (!session.ok()) return {Outcome::noAnswer, {}};
  return Transfer(session, limits.maxBytes).run();
}

}  // namespace vk
