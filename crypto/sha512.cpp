// SHA-512 and SHA-384 (FIPS 180-4) on native 64-bit words. SHA-384 is
// SHA-512's compression from other initial values, cut to 48 bytes.
//
// One portable source, compiled twice on x86: as is, and with BMI1/BMI2
// and AVX encodings (non-destructive rotates and three-operand vector
// instructions), chosen at run time. Nothing in it is written for one
// processor; the second build only lets the compiler use shorter forms.
#include <bit>
#include <cstdint>
#include <span>

#include "crypto/cpu_features.h"
#include "crypto/digest_internal.h"
#include "crypto/digests.h"

namespace orrery {
namespace digest_internal {

namespace {

alignas(64) constexpr uint64_t kSha512RoundConstants[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

constexpr uint64_t kSha512InitialState[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

constexpr uint64_t kSha384InitialState[8] = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL,
};

// Two message words side by side. The message schedule does not depend on
// the rounds, so it runs two words at a time (each word needs words at
// least two positions back) in vector registers where the processor has
// them, beside the rounds on the general registers. GCC and Clang lower
// these vectors to whatever the target offers, plain 64-bit operations
// included. The last 16 words stay in a ring of eight pairs; each new pair
// also goes to memory with its round constants added, which is all a round
// reads.
using WordPair = uint64_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline WordPair RotateRight(WordPair x, int n) {
  return (x >> n) | (x << (64 - n));
}

[[gnu::always_inline]] inline void StoreWithConstants(WordPair words, const uint64_t* constants,
                                                      uint64_t* out) {
  WordPair k;
  std::memcpy(&k, constants, sizeof k);
  const WordPair sum = words + k;
  std::memcpy(out, &sum, sizeof sum);
}

// Sha512SchedulePair: words 2p and 2p + 1 (p >= 8) from the ring, where
// slot p % 8 holds words 2p - 16 and 2p - 15 on entry.
template <int kPair>
[[gnu::always_inline]] inline void Sha512SchedulePair(WordPair (&ring)[8], uint64_t (&kw)[80]) {
  const WordPair w16 = ring[kPair % 8];
  const WordPair w15 = __builtin_shufflevector(ring[kPair % 8], ring[(kPair + 1) % 8], 1, 2);
  const WordPair w7 = __builtin_shufflevector(ring[(kPair + 4) % 8], ring[(kPair + 5) % 8], 1, 2);
  const WordPair w2 = ring[(kPair + 7) % 8];
  const WordPair sigma0 = RotateRight(w15, 1) ^ RotateRight(w15, 8) ^ (w15 >> 7);
  const WordPair sigma1 = RotateRight(w2, 19) ^ RotateRight(w2, 61) ^ (w2 >> 6);
  ring[kPair % 8] = w16 + sigma0 + w7 + sigma1;
  StoreWithConstants(ring[kPair % 8], kSha512RoundConstants + 2 * kPair, kw + 2 * kPair);
}

// One round, reading its message word plus constant from kw[kRound]. The caller
// rotates the roles of the eight words from round to round instead of
// moving values, so d and h are the only words written.
//
// Cheaper forms of the standard functions, since this is the whole cost of
// the digest: Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), where b ^ c is the
// previous round's a ^ b, carried in `previous_a_xor_b`. Where a rotate
// overwrites its operand (kCopyingRotate false), each big sigma is written
// as nested rotations, which needs one register copy instead of three;
// where it does not, as three independent rotations, which is shorter.
// The terms that do not wait for the previous round are added first.
template <int kRound, bool kCopyingRotate>
[[gnu::always_inline]] inline void Sha512Round(uint64_t a, uint64_t b, uint64_t& d, uint64_t e,
                                               uint64_t f, uint64_t g, uint64_t& h,
                                               uint64_t& previous_a_xor_b, const uint64_t* kw) {
  h += kw[kRound];
  h += g ^ (e & (f ^ g));
  if constexpr (kCopyingRotate) {
    h += std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41);
  } else {
    h += std::rotr(e ^ std::rotr(e ^ std::rotr(e, 23), 4), 14);
  }
  d += h;
  const uint64_t a_xor_b = a ^ b;
  h += b ^ (a_xor_b & previous_a_xor_b);
  previous_a_xor_b = a_xor_b;
  if constexpr (kCopyingRotate) {
    h += std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39);
  } else {
    h += std::rotr(a ^ std::rotr(a ^ std::rotr(a, 5), 6), 28);
  }
}

// Eight rounds, each two of them followed by the schedule of the pair of
// words 16 rounds ahead.
template <int kFirst, bool kCopyingRotate>
[[gnu::always_inline]] inline void Sha512EightRounds(uint64_t (&s)[8], uint64_t& a_xor_b,
                                                     WordPair (&ring)[8], uint64_t (&kw)[80],
                                                     const uint64_t* round_input) {
  constexpr bool kSchedule = kFirst + 16 < 80;
  uint64_t &a = s[0], &b = s[1], &c = s[2], &d = s[3];
  uint64_t &e = s[4], &f = s[5], &g = s[6], &h = s[7];
  Sha512Round<kFirst + 0, kCopyingRotate>(a, b, d, e, f, g, h, a_xor_b, round_input);
  Sha512Round<kFirst + 1, kCopyingRotate>(h, a, c, d, e, f, g, a_xor_b, round_input);
  if constexpr (kSchedule) Sha512SchedulePair<kFirst / 2 + 8>(ring, kw);
  Sha512Round<kFirst + 2, kCopyingRotate>(g, h, b, c, d, e, f, a_xor_b, round_input);
  Sha512Round<kFirst + 3, kCopyingRotate>(f, g, a, b, c, d, e, a_xor_b, round_input);
  if constexpr (kSchedule) Sha512SchedulePair<kFirst / 2 + 9>(ring, kw);
  Sha512Round<kFirst + 4, kCopyingRotate>(e, f, h, a, b, c, d, a_xor_b, round_input);
  Sha512Round<kFirst + 5, kCopyingRotate>(d, e, g, h, a, b, c, a_xor_b, round_input);
  if constexpr (kSchedule) Sha512SchedulePair<kFirst / 2 + 10>(ring, kw);
  Sha512Round<kFirst + 6, kCopyingRotate>(c, d, f, g, h, a, b, a_xor_b, round_input);
  Sha512Round<kFirst + 7, kCopyingRotate>(b, c, e, f, g, h, a, a_xor_b, round_input);
  if constexpr (kSchedule) Sha512SchedulePair<kFirst / 2 + 11>(ring, kw);
}

template <bool kCopyingRotate>
[[gnu::always_inline]] inline void Sha512BlocksBody(uint64_t state[8], const uint8_t* blocks,
                                                    size_t count) {
  alignas(16) uint64_t kw[80];
  // The rounds read kw through a pointer the optimiser cannot follow, so
  // each reads its word from memory as an operand of an add. Otherwise the
  // compiler knows the value from the vector store and moves it out of a
  // vector register instead, which costs more and crowds the registers.
  const uint64_t* round_input = kw;
  __asm__("" : "+r"(round_input));
  for (; count != 0; --count, blocks += 128) {
    // Unrolled so the ring lives in registers from the start: when the
    // compiler kept this loop, the ring stayed in memory and the digest ran
    // at a quarter of its speed.
    WordPair ring[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      ring[i] = WordPair{LoadBigEndian64(blocks + 16 * i), LoadBigEndian64(blocks + 16 * i + 8)};
      StoreWithConstants(ring[i], kSha512RoundConstants + 2 * i, kw + 2 * i);
    }
    uint64_t s[8];
    std::memcpy(s, state, sizeof s);
    uint64_t a_xor_b = s[1] ^ s[2];  // what round 0 expects from a round before it
    Sha512EightRounds<0, kCopyingRotate>(s, a_xor_b, ring, kw, round_input);
    Sha512EightRounds<8, kCopyingRotate>(s, a_xor_b, ring, kw, round_input);
    Sha512EightRounds<16, kCopyingRotate>(s, a_xor_b, ring, kw, round_input);
    Sha512EightRounds<24, kCopyingRotate>(s, a_xor_b, ring, kw, round_input);
    Sha512EightRounds<32, kCopyingRotate>(s, a_xor_b, ring, kw, round_input);
    Sha512EightRounds<40, kCopyingRotate>(s, a_xor_b, ring, kw, round_input);
    Sha512EightRounds<48, kCopyingRotate>(s, a_xor_b, ring, kw, round_input);
    Sha512EightRounds<56, kCopyingRotate>(s, a_xor_b, ring, kw, round_input);
    Sha512EightRounds<64, kCopyingRotate>(s, a_xor_b, ring, kw, round_input);
    Sha512EightRounds<72, kCopyingRotate>(s, a_xor_b, ring, kw, round_input);
    for (int i = 0; i < 8; ++i) state[i] += s[i];
  }
  SecureZero(kw, sizeof kw);
}

void Sha512BlocksPortable(uint64_t state[8], const uint8_t* blocks, size_t count) {
  Sha512BlocksBody<false>(state, blocks, count);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx,bmi,bmi2")]] void Sha512BlocksExtensions(uint64_t state[8],
                                                            const uint8_t* blocks, size_t count) {
  Sha512BlocksBody<true>(state, blocks, count);
}
#endif

// Sha512Family: the full 64-byte state image after the whole message.
void Sha512Family(std::span<const uint8_t> message, const uint64_t (&initial)[8],
                  bool allow_extensions, uint8_t (&image)[64]) {
  uint64_t state[8];
  std::memcpy(state, initial, sizeof state);
  auto compress = &Sha512BlocksPortable;
#if defined(__x86_64__) || defined(__i386__)
  if (allow_extensions && Sha512ExtensionsAvailable()) compress = &Sha512BlocksExtensions;
#else
  (void)allow_extensions;
#endif
  PadAndCompress<128, 16, true>(
      message, [&](const uint8_t* blocks, size_t count) { compress(state, blocks, count); });
  for (int i = 0; i < 8; ++i) StoreBigEndian64(image + 8 * i, state[i]);
}

}  // namespace

bool Sha512ExtensionsAvailable() {
  const CpuFeatures& features = GetCpuFeatures();
  return features.avx && features.bmi1 && features.bmi2;
}

void Sha512(std::span<const uint8_t> message, std::span<uint8_t, kSha512DigestLength> out,
            bool allow_extensions) {
  uint8_t image[64];
  Sha512Family(message, kSha512InitialState, allow_extensions, image);
  std::memcpy(out.data(), image, kSha512DigestLength);
}

void Sha384(std::span<const uint8_t> message, std::span<uint8_t, kSha384DigestLength> out,
            bool allow_extensions) {
  uint8_t image[64];
  Sha512Family(message, kSha384InitialState, allow_extensions, image);
  std::memcpy(out.data(), image, kSha384DigestLength);
}

}  // namespace digest_internal

void Sha512(std::span<const uint8_t> message, std::span<uint8_t, kSha512DigestLength> out) {
  digest_internal::Sha512(message, out, true);
}

void Sha384(std::span<const uint8_t> message, std::span<uint8_t, kSha384DigestLength> out) {
  digest_internal::Sha384(message, out, true);
}

}  // namespace orrery
