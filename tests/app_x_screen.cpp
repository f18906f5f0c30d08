/*
 * Starts a private Xvfb and looks at it through one xcb connection, the way a window manager
 * would. StartXvfb launches the server and reads back its display number, and XScreen::Open
 * connects to it and keeps the first screen's root window. WaitForMapped polls the root's children
 * for a viewable window with a matching WM_CLASS instance. Geometry reports that window's
 * rectangle relative to the root, SetWorkArea writes _NET_WORKAREA, and Ping sends _NET_WM_PING
 * and waits for the echo. Every reply is fetched synchronously and released through Freed.
 */
#include "tests/app_x_screen.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tests {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one xcb reply, which xcb allocates with malloc, and frees it with std::free at scope end; a
// null reply from a failed request is allowed and tests false.
template <typename T>
struct Freed {
  T* reply;
  ~Freed() { std::free(reply); }
  T* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

}  // namespace

std::unique_ptr<testsupport::ChildProcess> StartXvfb(const std::string& size, std::string* display,
                                                     std::chrono::milliseconds limit) {
  // With no executable Xvfb at this path the caller gets nullptr, which the test turns into a
  // skip.
  if (::access("/usr/bin/Xvfb", X_OK) != 0) return nullptr;
  testsupport::ChildOptions o;
  o.program = "/usr/bin/Xvfb";
  // It picks a free display and writes its number to standard output; it keeps the root's
  // properties (the work area) when its last client goes.
  o.args = {"-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp", "-noreset"};
  o.stdin_mode = testsupport::StreamMode::kNull;
  o.stderr_mode = testsupport::StreamMode::kNull;
  auto xvfb = testsupport::ChildProcess::Start(std::move(o));
  if (!xvfb.ok()) return nullptr;
  const auto numbered = [](std::string_view out) { return out.find('\n') != out.npos; };
  // Waits for a whole line on stdout, which with -displayfd 1 is the display number: "42\n"
  // becomes ":42".
  if (!(*xvfb)->WaitFor(testsupport::Stream::kStdout, numbered, limit)) return nullptr;
  const std::string out = (*xvfb)->Output(testsupport::Stream::kStdout);
  *display = ":" + out.substr(0, out.find('\n'));
  return std::move(*xvfb);
}

std::unique_ptr<XScreen> XScreen::Open(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  // xcb_connect returns a connection object even when it fails, so the error is checked and that
  // object disconnected before nullptr is returned.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  // Only the first screen's root is kept; Xvfb was started with screen 0 alone.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  return std::unique_ptr<XScreen>(new XScreen(connection, screen->root));
}

XScreen::XScreen(xcb_connection_t* connection, std::uint32_t root)
    : m_connection(connection), m_root(root) {}

XScreen::~XScreen() { xcb_disconnect(m_connection); }

std::uint32_t XScreen::atom(std::string_view name) {
  Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
      m_connection,
      xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr)};
  // A failed reply yields XCB_ATOM_NONE, which SetWorkArea and Ping then pass on as it is.
  return reply ? reply->atom : XCB_ATOM_NONE;
}

bool XScreen::isMappedInstance(std::uint32_t window, std::string_view instance) {
  Freed<xcb_get_window_attributes_reply_t> attributes{xcb_get_window_attributes_reply(
      m_connection, xcb_get_window_attributes(m_connection, window), nullptr)};
  // Windows that are unmapped, or mapped under an unmapped parent, are rejected before WM_CLASS is
  // read.
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  // Reads at most 64 32-bit units (256 bytes) of WM_CLASS, so a longer value arrives cut short.
  Freed<xcb_get_property_reply_t> wmClass{xcb_get_property_reply(
      m_connection,
      xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
      nullptr)};
  if (!wmClass) return false;
  // "instance\0class\0"
  const auto* value = static_cast<const char*>(xcb_get_property_value(wmClass.reply));
  const std::string_view text(
      value, static_cast<std::size_t>(xcb_get_property_value_length(wmClass.reply)));
  // With no NUL in the value, find returns npos and the whole text is compared.
  return text.substr(0, text.find('\0')) == instance;
}

std::optional<std::uint32_t> XScreen::WaitForMapped(std::string_view instance,
                                                    std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // The do-while scans at least once even when limit is zero.
  do {
    // Only direct children of the root are examined, so a window reparented into a frame would not
    // be found here.
    Freed<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr)};
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree.reply);
      const int count = xcb_query_tree_children_length(tree.reply);
      for (int i = 0; i < count; ++i) {
        if (isMappedInstance(children[i], instance)) return children[i];
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
  return std::nullopt;
}

std::optional<XScreen::Rect> XScreen::Geometry(std::uint32_t window) {
  Freed<xcb_get_geometry_reply_t> geometry{
      xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr)};
  if (!geometry) return std::nullopt;
  // Where the window's own corner lies on the root, through any frame it has been put in.
  Freed<xcb_translate_coordinates_reply_t> corner{xcb_translate_coordinates_reply(
      m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr)};
  if (!corner) return std::nullopt;
  // Position comes from the translated corner and size from the geometry reply, with the border
  // width left out: a 800x600 window whose corner maps to 283,116 gives {283,116,800,600}.
  return Rect{corner->dst_x, corner->dst_y, geometry->width, geometry->height};
}

bool XScreen::SetWorkArea(const Rect& area) {
  const std::uint32_t value[] = {
      static_cast<std::uint32_t>(area.x), static_cast<std::uint32_t>(area.y),
      static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height)};
  // Replace mode overwrites any earlier value with this single x, y, width, height quadruple.
  const xcb_void_cookie_t set =
      xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, m_root,
                                  atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 4, value);
  // The checked request waits for the server's verdict, so a true result means the property is
  // already set.
  xcb_generic_error_t* error = xcb_request_check(m_connection, set);
  std::free(error);
  return error == nullptr;
}

bool XScreen::Ping(std::uint32_t window, std::chrono::milliseconds limit) {
  const std::uint32_t protocols = atom("WM_PROTOCOLS");
  const std::uint32_t ping = atom("_NET_WM_PING");
  // The client sends the ping back to the root window, to whoever watches its structure
  // there (as a window manager does).
  const std::uint32_t watch = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // This replaces the root's event mask for this connection so the client's echo, sent to the
  // root, is received here; it is cleared again at the end.
  xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &watch);
  // Each ping carries a new stamp, so an echo left from an earlier ping cannot match; the first
  // ping uses 2.
  const std::uint32_t stamp = ++m_stamp;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = protocols;
  event.data.data32[0] = ping;
  event.data.data32[1] = stamp;
  event.data.data32[2] = window;
  // An empty event mask delivers the message to the client that created the window.
  xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(m_connection);

  bool answered = false;
  const auto deadline = Clock::now() + limit;
  while (!answered && Clock::now() < deadline) {
    while (xcb_generic_event_t* got = xcb_poll_for_event(m_connection)) {
      // Masking 0x7f drops the bit the server sets on events sent with SendEvent, so the echo
      // still counts as a ClientMessage; all other events are discarded.
      if ((got->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(got);
        answered =
            answered || (message->window == m_root && message->type == protocols &&
                         message->data.data32[0] == ping && message->data.data32[1] == stamp);
      }
      std::free(got);
    }
    // A broken connection ends the wait at once instead of looping until the deadline.
    if (answered || xcb_connection_has_error(m_connection) != 0) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The time left is clamped at 0 and 1 ms is added, so poll never gets a zero or negative
    // (infinite) timeout.
    pollfd p{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0) + 1));
  }
  // Removing the selection stops later root events from queueing on this connection.
  const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &none);
  xcb_flush(m_connection);
  return answered;
}

}  // namespace tests
