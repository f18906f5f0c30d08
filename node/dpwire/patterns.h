// The validation patterns that the relay records share, written as table-driven character
// checks (anchored at both ends, so a trailing line feed never matches), and the
// environment names. Immutable constants; any thread.
#ifndef NODE_DPWIRE_PATTERNS_H_
#define NODE_DPWIRE_PATTERNS_H_

#include <string_view>

namespace dpwire {

// One named pattern: its regular-expression text, kept for messages and documentation,
// and the hand-written check that implements exactly that expression.
class Pattern {
 public:
  using Matcher = bool (*)(std::string_view);
  constexpr Pattern(std::string_view source, Matcher matcher)
      : source_(source), matcher_(matcher) {}

  // True when the whole value matches.
  bool Match(std::string_view value) const { return matcher_(value); }
  std::string_view Source() const { return source_; }

 private:
  std::string_view source_;
  Matcher matcher_;
};

// ^0x[0-9a-f]{64}$: node ids, digests, assignment and receipt ids, beacons, NodeIDs.
extern const Pattern hexIDPattern;
// ^0x[0-9a-f]{32}$: nonces, challenges, placement salts.
extern const Pattern hex16Pattern;
// ^0x[0-9a-f]{128}$: signature texts.
extern const Pattern sigPattern;
// ^[a-z0-9](?:[a-z0-9-]{0,30}[a-z0-9])?$: the app of a directory space or accounting row.
extern const Pattern appPattern;
// ^[a-z][a-z0-9-]{0,30}\.v[1-9][0-9]{0,3}$: profile names such as "desktop-refusal-probe.v1".
extern const Pattern profilePattern;
// ^[A-Za-z0-9._-]{1,64}$: authority, key_id, region, software, reason, key-set ids.
extern const Pattern tokenPattern;
// ^(0|[1-9][0-9]{0,15})$: decimal integers carried inside a text.
extern const Pattern wireIntPattern;

// True for exactly "development", "staging" and "production".
bool IsEnv(std::string_view env);

}  // namespace dpwire

#endif  // NODE_DPWIRE_PATTERNS_H_
