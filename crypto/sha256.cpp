// SHA-256 (FIPS 180-4): the portable compression function and the engine
// choice between it and the SHA-extension form in sha_x86.cpp.
#include <bit>
#include <cstdint>
#include <span>

#include "crypto/digest_internal.h"
#include "crypto/digests.h"

namespace orrery {
namespace digest_internal {

// Also read by the SHA-extension code, four constants at a time.
alignas(16) extern const uint32_t kSha256RoundConstants[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u,
};

namespace {

// This is the chaining value each digest starts from; it is copied into state on every call.
constexpr uint32_t kSha256InitialState[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                             0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// One round. The caller rotates the roles of the eight words from round to
// round instead of moving values, so d and h are the only words written.
// Message words live in a 16-word ring: round i overwrites the word of
// round i - 16 with the word of round i.
template <int kRound>
[[gnu::always_inline]] inline void Sha256Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d,
                                               uint32_t e, uint32_t f, uint32_t g, uint32_t& h,
                                               uint32_t (&w)[16], const uint8_t* block) {
  uint32_t word;
  if constexpr (kRound < 16) {
    // Rounds 0 to 15 read the block's words directly, big-endian.
    word = LoadBigEndian32(block + 4 * kRound);
  } else {
    // Slot (kRound + 1) & 15 holds W[t-15], (kRound + 14) & 15 holds W[t-2], (kRound + 9) & 15
    // holds W[t-7] and kRound & 15 holds W[t-16]. For round 16 these are slots 1, 14, 9 and 0.
    const uint32_t w15 = w[(kRound + 1) & 15];
    const uint32_t w2 = w[(kRound + 14) & 15];
    const uint32_t sigma0 = std::rotr(w15, 7) ^ std::rotr(w15, 18) ^ (w15 >> 3);
    const uint32_t sigma1 = std::rotr(w2, 17) ^ std::rotr(w2, 19) ^ (w2 >> 10);
    // W[t] = W[t-16] + sigma0 + W[t-7] + sigma1, all mod 2^32.
    word = w[kRound & 15] + sigma0 + w[(kRound + 9) & 15] + sigma1;
  }
  // The slot of W[t-16] is free once read, so the new word takes it.
  w[kRound & 15] = word;

  // h becomes T1: Sigma1(e), plus Ch(e, f, g) in a form with one operation fewer, plus the round
  // constant and the word.
  h += (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + (g ^ (e & (f ^ g))) +
       kSha256RoundConstants[kRound] + word;
  // d + T1 is the new e. d must be updated before Sigma0 and Maj go into h, since the new e takes
  // T1 alone.
  d += h;
  // T1 + Sigma0(a) + Maj(a, b, c) is the new a, left in h.
  h += (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) | (c & (a | b)));
}

template <int kFirst>
[[gnu::always_inline]] inline void Sha256EightRounds(uint32_t (&s)[8], uint32_t (&w)[16],
                                                     const uint8_t* block) {
  // Each round shifts the roles down by one: the h just written becomes a, and the d just written
  // becomes e. After eight rounds the roles are back in place, so every group of eight uses the
  // same argument order.
  Sha256Round<kFirst + 0>(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], w, block);
  Sha256Round<kFirst + 1>(s[7], s[0], s[1], s[2], s[3], s[4], s[5], s[6], w, block);
  Sha256Round<kFirst + 2>(s[6], s[7], s[0], s[1], s[2], s[3], s[4], s[5], w, block);
  Sha256Round<kFirst + 3>(s[5], s[6], s[7], s[0], s[1], s[2], s[3], s[4], w, block);
  Sha256Round<kFirst + 4>(s[4], s[5], s[6], s[7], s[0], s[1], s[2], s[3], w, block);
  Sha256Round<kFirst + 5>(s[3], s[4], s[5], s[6], s[7], s[0], s[1], s[2], w, block);
  Sha256Round<kFirst + 6>(s[2], s[3], s[4], s[5], s[6], s[7], s[0], s[1], w, block);
  Sha256Round<kFirst + 7>(s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[0], w, block);
}

}  // namespace

void Sha256BlocksPortable(uint32_t state[8], const uint8_t* blocks, size_t count) {
  uint32_t w[16];
  for (; count != 0; --count, blocks += 64) {
    uint32_t s[8];
    // s is a working copy; state keeps the chaining value for the addition after the rounds.
    std::memcpy(s, state, sizeof s);
    Sha256EightRounds<0>(s, w, blocks);
    Sha256EightRounds<8>(s, w, blocks);
    Sha256EightRounds<16>(s, w, blocks);
    Sha256EightRounds<24>(s, w, blocks);
    Sha256EightRounds<32>(s, w, blocks);
    Sha256EightRounds<40>(s, w, blocks);
    Sha256EightRounds<48>(s, w, blocks);
    Sha256EightRounds<56>(s, w, blocks);
    // Feeds the chaining value forward by adding the block's result to it word by word.
    for (int i = 0; i < 8; ++i) state[i] += s[i];
  }
  // Clears the last block's message words. w needs no reset between blocks, because each slot is
  // written before it is read.
  SecureZero(w, sizeof w);
}

void Sha256(std::span<const uint8_t> message, std::span<uint8_t, kSha256DigestLength> out,
            bool allow_extensions) {
  uint32_t state[8];
  std::memcpy(state, kSha256InitialState, sizeof state);
  auto compress = &Sha256BlocksPortable;
#if defined(__x86_64__) || defined(__i386__)
  // Chooses the SHA-extension engine only when the caller allows it and the processor has the
  // instructions.
  if (allow_extensions && ShaExtensionsAvailable()) compress = &Sha256BlocksShaExtensions;
#else
  (void)allow_extensions;
#endif
  // Each run of whole blocks goes to the chosen engine, which updates state in place.
  PadAndCompress<64, 8, true>(
      message, [&](const uint8_t* blocks, size_t count) { compress(state, blocks, count); });
  // The eight state words written big-endian form the 32-byte digest.
  for (int i = 0; i < 8; ++i) StoreBigEndian32(out.data() + 4 * i, state[i]);
}

}  // namespace digest_internal

void Sha256(std::span<const uint8_t> message, std::span<uint8_t, kSha256DigestLength> out) {
  // The public entry always allows the extension engine; the internal flag lets a caller force the
  // portable path.
  digest_internal::Sha256(message, out, true);
}

}  // namespace orrery
