// MD2 (RFC 1319) with the corrected checksum step: each checksum byte is
// combined with the S-box output by exclusive or (C[j] ^= S[c ^ L]). The
// original text of the standard assigned it instead; the published
// correction, the reference code and every digest computed in practice
// (certificates signed with MD2 included) use the exclusive or.
#include <cstdint>
#include <cstring>
#include <span>

#include "crypto/crypto_buffer.h"
#include "crypto/digests.h"

namespace orrery {

namespace {

// The permutation of 0..255 built from the digits of pi.
// clang-format off
constexpr uint8_t kMd2Substitution[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,
    98,  167, 5,   243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202,
    30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,  138, 23,  229, 18,
    190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122,
    169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,
    128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151, 3,
    255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198,
    79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241,
    69,  157, 112, 89,  100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,
    27,  96,  37,  173, 174, 176, 185, 246, 28,  70,  97,  105, 52,  64,  126, 15,
    85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,
    106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,
    120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,
    242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,
    49,  68,  80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20,
};
// clang-format on

struct Md2State {
  uint8_t x[48] = {};         // the digest state; its first 16 bytes are the result
  uint8_t checksum[16] = {};  // running checksum of the padded message
  uint8_t last = 0;           // the checksum byte last written (L)
};

void Md2Block(Md2State& state, const uint8_t* block, bool update_checksum) {
  for (int j = 0; j < 16; ++j) {
    state.x[16 + j] = block[j];
    state.x[32 + j] = block[j] ^ state.x[j];
  }
  // Each step waits for the one before it through t, so t stays in a
  // register: the step reads x[k] (not on that path), combines, and stores.
  unsigned t = 0;
  for (unsigned round = 0; round < 18; ++round) {
    for (int k = 0; k < 48; ++k) {
      t = state.x[k] ^ kMd2Substitution[t];
      state.x[k] = static_cast<uint8_t>(t);
    }
    t = (t + round) & 0xff;
  }
  if (update_checksum) {
    uint8_t last = state.last;
    for (int j = 0; j < 16; ++j) {
      state.checksum[j] ^= kMd2Substitution[block[j] ^ last];
      last = state.checksum[j];
    }
    state.last = last;
  }
}

}  // namespace

void Md2(std::span<const uint8_t> message, std::span<uint8_t, kMd2DigestLength> out) {
  Md2State state;
  const size_t whole_blocks = message.size() / 16;
  for (size_t i = 0; i < whole_blocks; ++i) Md2Block(state, message.data() + 16 * i, true);

  // Padding: i bytes of value i, 1 <= i <= 16, so there is always some.
  const size_t rest = message.size() % 16;
  uint8_t tail[16];
  if (rest != 0) std::memcpy(tail, message.data() + 16 * whole_blocks, rest);
  std::memset(tail + rest, static_cast<int>(16 - rest), 16 - rest);
  Md2Block(state, tail, true);

  // The checksum block itself does not enter the checksum.
  std::memcpy(tail, state.checksum, sizeof tail);
  Md2Block(state, tail, false);
  std::memcpy(out.data(), state.x, kMd2DigestLength);
  SecureZero(&state, sizeof state);
  SecureZero(tail, sizeof tail);
}

}  // namespace orrery
