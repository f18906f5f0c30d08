/*
 * Defines the three no-answer sentinels as function-local statics, built on first use, so every
 * caller tests against the same error objects.
 */
#include "node/httpclient/client.h"

namespace httpclient {

const base::Error& ErrNoAnswer() {
  static const base::Error kErr = base::Error::Sentinel("no answer");
  return kErr;
}

const base::Error& ErrTimeout() {
  static const base::Error kErr = base::Error::Sentinel("the request timed out");
  return kErr;
}

const base::Error& ErrTooLarge() {
  static const base::Error kErr = base::Error::Sentinel("answer is too large");
  return kErr;
}

}  // namespace httpclient
