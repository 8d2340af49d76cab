// SHA-1 (FIPS 180-4): the portable compression function and the engine
// choice between it and the SHA-extension form in sha_x86.cpp.
#include <bit>
#include <cstdint>
#include <span>

#include "crypto/digest_internal.h"
#include "crypto/digests.h"

namespace orrery {
namespace digest_internal {

namespace {

// One round. The caller rotates the roles of the five words from round to
// round instead of moving values, so b and e are the only words written.
// Message words live in a 16-word ring: round i overwrites the word of
// round i - 16 with the word of round i.
template <int kRound>
[[gnu::always_inline]] inline void Sha1Round(uint32_t a, uint32_t& b, uint32_t c, uint32_t d,
                                             uint32_t& e, uint32_t (&w)[16], const uint8_t* block) {
  uint32_t word;
  if constexpr (kRound < 16) {
    // Rounds 0 to 15 take the block's words directly, big-endian, at byte offset 4 kRound.
    word = LoadBigEndian32(block + 4 * kRound);
  } else {
    // Later words follow W[t] = rotl(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16], 1), found in the ring by
    // masking. For round 20, slots 1, 12, 6 and 4 hold the words of rounds 17, 12, 6 and 4.
    word = std::rotl(
        w[(kRound + 13) & 15] ^ w[(kRound + 8) & 15] ^ w[(kRound + 2) & 15] ^ w[kRound & 15], 1);
  }
  // Overwriting slot kRound & 15 is safe because W[t-16] was read just above and no later round
  // needs it.
  w[kRound & 15] = word;

  uint32_t f;
  uint32_t k;
  if constexpr (kRound < 20) {
    // Ch(b, c, d) in a form with one operation fewer: where a bit of b is 1 it yields c's bit,
    // where 0 it yields d's.
    f = d ^ (b & (c ^ d));
    k = 0x5a827999u;
  } else if constexpr (kRound < 40) {
    f = b ^ c ^ d;
    k = 0x6ed9eba1u;
  } else if constexpr (kRound < 60) {
    // Bitwise majority of b, c and d.
    f = (b & c) | (d & (b | c));
    k = 0x8f1bbcdcu;
  } else {
    f = b ^ c ^ d;
    k = 0xca62c1d6u;
  }
  // e becomes the new a, and the caller passes it as a from the next round on.
  e += std::rotl(a, 5) + f + k + word;
  // The rotated b is the new c.
  b = std::rotl(b, 30);
}

template <int kFirst>
[[gnu::always_inline]] inline void Sha1FiveRounds(uint32_t& a, uint32_t& b, uint32_t& c,
                                                  uint32_t& d, uint32_t& e, uint32_t (&w)[16],
                                                  const uint8_t* block) {
  // Each call shifts the roles by one, passing the word that just became the new a as a. After
  // five rounds every role is back on its starting variable, so each group of five uses the same
  // argument order.
  Sha1Round<kFirst + 0>(a, b, c, d, e, w, block);
  Sha1Round<kFirst + 1>(e, a, b, c, d, w, block);
  Sha1Round<kFirst + 2>(d, e, a, b, c, w, block);
  Sha1Round<kFirst + 3>(c, d, e, a, b, w, block);
  Sha1Round<kFirst + 4>(b, c, d, e, a, w, block);
}

constexpr uint32_t kSha1InitialState[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u,
                                           0xc3d2e1f0u};

}  // namespace

void Sha1BlocksPortable(uint32_t state[5], const uint8_t* blocks, size_t count) {
  uint32_t w[16];
  for (; count != 0; --count, blocks += 64) {
    // These are working copies; state keeps the chaining value for the additions below.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    Sha1FiveRounds<0>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<5>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<10>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<15>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<20>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<25>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<30>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<35>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<40>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<45>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<50>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<55>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<60>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<65>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<70>(a, b, c, d, e, w, blocks);
    Sha1FiveRounds<75>(a, b, c, d, e, w, blocks);
    // Adding the block's result to the chaining value completes this block's compression.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
  // Wipes the last block's message words from the stack. w needs no reset between blocks, because
  // each slot is written before it is read.
  SecureZero(w, sizeof w);
}

void Sha1(std::span<const uint8_t> message, std::span<uint8_t, kSha1DigestLength> out,
          bool allow_extensions) {
  uint32_t state[5];
  std::memcpy(state, kSha1InitialState, sizeof state);
  auto compress = &Sha1BlocksPortable;
#if defined(__x86_64__) || defined(__i386__)
  // The extension engine replaces the portable one only when the caller allows it and the
  // processor reports the instructions.
  if (allow_extensions && ShaExtensionsAvailable()) compress = &Sha1BlocksShaExtensions;
#else
  (void)allow_extensions;
#endif
  // Each run of whole blocks goes to the chosen engine, which updates state in place.
  PadAndCompress<64, 8, true>(
      message, [&](const uint8_t* blocks, size_t count) { compress(state, blocks, count); });
  // The digest is the five state words written big-endian, 20 bytes.
  for (int i = 0; i < 5; ++i) StoreBigEndian32(out.data() + 4 * i, state[i]);
}

}  // namespace digest_internal

void Sha1(std::span<const uint8_t> message, std::span<uint8_t, kSha1DigestLength> out) {
  // The public form always allows the extension engine; the internal flag lets a caller pin the
  // portable one.
  digest_internal::Sha1(message, out, true);
}

}  // namespace orrery
