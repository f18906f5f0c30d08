// The text codecs of the key file: hex of either case and padded standard base64. Unlike
// the shared hex decoder these report where the input went wrong without quoting it (the
// input may be a private key) and wipe what they decoded when they fail. Pure; any thread.
#ifndef NODE_WALLET_CODEC_H_
#define NODE_WALLET_CODEC_H_

#include <span>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/crypto.h"

namespace wallet {

// Decodes hex digits of either case. Errors name only a byte offset, never a digit.
base::Result<dpwire::SecretBytes> hexDecodeSecret(std::string_view hex);

// Padded standard base64 (RFC 4648 section 4); line breaks (CR, LF) are skipped as the
// usual decoders do. Errors name the offending input offset.
base::Result<dpwire::Bytes> base64Decode(std::string_view text);
std::string base64Encode(std::span<const std::uint8_t> bytes);

}  // namespace wallet

#endif  // NODE_WALLET_CODEC_H_
