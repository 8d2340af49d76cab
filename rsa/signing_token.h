// Signing through a private-key token that the caller supplies.
//
// A caller hands the system a number, never an address: tokens are entered
// in a process-wide table that issues opaque handles, and SignWithToken
// finds the token through that table. A number that is not a live handle
// calls nothing, so no caller-supplied value is ever dereferenced.
//
// The table is safe to use from several threads. RevokeSigningToken waits
// for calls into the token that other threads have in progress, so once it
// returns the token is not called again and may be destroyed.
#ifndef ORRERY_RSA_SIGNING_TOKEN_H_
#define ORRERY_RSA_SIGNING_TOKEN_H_

#include <cstdint>

#include "crypto/crypto_buffer.h"
#include "der/byte_string.h"
#include "der/der_primitives.h"
#include "platform/status_codes.h"

namespace orrery {

// SigningToken: the interface a caller's token implements. Sign receives the
// message bytes exactly as the caller gave them (no digest, no padding) and
// returns status 0 with the signature bytes, or a non-zero status. The
// token belongs to the caller: the system neither creates nor destroys it,
// hence the protected destructor and Sign as the only virtual.
class SigningToken {
 public:
  virtual CryptoBuffer Sign(const CryptoBuffer& message) = 0;

 protected:
  ~SigningToken() = default;
};

// RegisterSigningToken: enters `token` in the table and returns its handle,
// never 0. The same token may be registered more than once, under
// different handles. A null token is not entered and gives 0. Handles are
// not reused while the process runs (until 2^31 - 1 registrations).
[[nodiscard]] int32_t RegisterSigningToken(SigningToken* token);

// RevokeSigningToken: withdraws the handle; later calls with it call
// nothing. Waits for calls of the token in progress on other threads (a
// call from inside the token's own Sign does not wait for itself). A
// handle that is not live is ignored. Two threads that each revoke, from
// inside one token's Sign, the token the other is signing with wait for
// each other forever: revoke tokens outside their Sign calls.
void RevokeSigningToken(int32_t handle);

// SignWithToken: the token's signature of the message. *signature is reset
// to an empty bit string, then on success holds the token's bytes with
// bitCount 8 x byte count. Returns 0, the token's non-zero status (the
// signature staying empty), or kPkcs1Failure, calling nothing, when the
// handle is not live or `signature` is null; kPkcs1Failure also when Sign
// throws or returns more bytes than a bit string can count.
[[nodiscard]] StatusCode SignWithToken(int32_t handle, const ByteString& message,
                                       BitString* signature);

}  // namespace orrery

#endif  // ORRERY_RSA_SIGNING_TOKEN_H_
