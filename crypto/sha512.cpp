// SHA-512 and SHA-384 (FIPS 180-4) on native 64-bit words. SHA-384 is
// SHA-512's compression from other initial values, cut to 48 bytes.
//
// One portable source, compiled twice on x86: as is, and with BMI1/BMI2
// and AVX encodings (non-destructive rotates and three-operand vector
// instructions), chosen at run time. On x86-64 processors with AVX-512 a
// third engine takes long messages, padding included, eight blocks at a
// time: the message schedule of the next eight blocks runs in 512-bit
// registers, one block per lane, while the rounds of the current ones run
// on the general registers from hand-scheduled assembly.
#include <array>
#include <bit>
#include <cstddef>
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

// Unoptimised builds leave the wide engine out: without the optimiser the
// rounds' registers cannot all be found. So do Windows builds: GCC there
// cannot realign the stack for the spills of 512-bit values it may make
// around the assembly, which use aligned moves.
// GCC's AddressSanitizer keeps back the registers the rounds need, too.
#if defined(__x86_64__) && defined(__OPTIMIZE__) && !defined(_WIN32) && \
    !defined(__SANITIZE_ADDRESS__)
#define ORRERY_SHA512_WIDE_ENGINE 1
#endif

#if defined(ORRERY_SHA512_WIDE_ENGINE)
// The wide engine. A compiler cannot be trusted with the rounds: the two
// dependency chains of a round (through e and through a) are each four
// instructions deep only if every operation sits where the hand schedule
// puts it, and the fourteen registers the rounds need leave it no room for
// its own copies. So the 80 rounds of one block are a single assembly
// statement; everything around it stays C++.
//
// Register roles: s0..s7 hold the eight working words, rotated by renaming
// from round to round so only d and h are written; q carries b ^ c and p
// carries b & c from the round before (Maj(a, b, c) = (a & (b ^ c)) +
// (b & c), the two terms having no bit in common); t1 and t2 are scratch.
// The new e is d + h + K + W + Ch + Sigma1 with the first three summed
// before e is known, so only the last two additions wait for it. The new a
// is that same sum minus the old d plus Maj and Sigma0: subtracting d from
// (b & c) early leaves one addition after the new e and one after Sigma0.
// Ch(e, f, g) = (~e & g) + (e & f), again two disjoint terms.
// clang-format off
#define ORRERY_SHA512_ROUND(A, B, D, E, F, G, H, BASE, J) \
  "rorxq $14, %[" #E "], %[t1]\n\t"                       \
  "rorxq $18, %[" #E "], %[t2]\n\t"                       \
  "addq 64*" #BASE "+64*" #J "(%[kw]), %[" #H "]\n\t"     \
  "subq %[" #D "], %[p]\n\t"                              \
  "addq %[" #H "], %[" #D "]\n\t"                         \
  "xorq %[t2], %[t1]\n\t"                                 \
  "andnq %[" #G "], %[" #E "], %[t2]\n\t"                 \
  "addq %[t2], %[" #D "]\n\t"                             \
  "rorxq $41, %[" #E "], %[t2]\n\t"                       \
  "xorq %[t2], %[t1]\n\t"                                 \
  "movq %[" #F "], %[t2]\n\t"                             \
  "andq %[" #E "], %[t2]\n\t"                             \
  "addq %[t2], %[" #D "]\n\t"                             \
  "addq %[t1], %[" #D "]\n\t"                             \
  "rorxq $28, %[" #A "], %[t1]\n\t"                       \
  "rorxq $34, %[" #A "], %[t2]\n\t"                       \
  "andq %[" #A "], %[q]\n\t"                              \
  "addq %[q], %[p]\n\t"                                   \
  "xorq %[t2], %[t1]\n\t"                                 \
  "rorxq $39, %[" #A "], %[t2]\n\t"                       \
  "xorq %[t2], %[t1]\n\t"                                 \
  "leaq (%[" #D "], %[p]), %[" #H "]\n\t"                 \
  "addq %[t1], %[" #H "]\n\t"                             \
  "movq %[" #A "], %[q]\n\t"                              \
  "xorq %[" #B "], %[q]\n\t"                              \
  "andnq %[" #A "], %[q], %[p]\n\t"

// One message word of the following group, all eight lanes: word
// 16 + 8j + I while the rounds run block j, from the words 16, 15, 7 and 2
// positions back. nb points at row 8j of that group's round input, which
// is all the frame keeps of a word: the word plus its round constant. The
// two words that go through a small sigma get their constants taken off
// first; the other two keep theirs, and a third constant, the new word's
// own less those two, settles the sum. The constants come as broadcasts
// from the tables after the current round input, which kw addresses. A
// word is done long before any round reads it, so these instructions only
// fill issue slots the rounds leave free.
// Its four scratch registers are zmmA to zmmD.
#define ORRERY_SHA512_WORD_IN(I, A, B, C, D)                          \
  "vmovdqa64 64*" #I "+64(%[nb]), %%zmm" #A "\n\t"                    \
  "vpsubq 64*" #I "+5120(%[kw])%{1to8%}, %%zmm" #A ", %%zmm" #A "\n\t" \
  "vmovdqa64 64*" #I "+896(%[nb]), %%zmm" #B "\n\t"                   \
  "vpsubq 64*" #I "+5632(%[kw])%{1to8%}, %%zmm" #B ", %%zmm" #B "\n\t" \
  "vprorq $1, %%zmm" #A ", %%zmm" #C "\n\t"                           \
  "vprorq $8, %%zmm" #A ", %%zmm" #D "\n\t"                           \
  "vpsrlq $7, %%zmm" #A ", %%zmm" #A "\n\t"                           \
  "vpternlogq $0x96, %%zmm" #D ", %%zmm" #C ", %%zmm" #A "\n\t"        \
  "vprorq $19, %%zmm" #B ", %%zmm" #C "\n\t"                          \
  "vprorq $61, %%zmm" #B ", %%zmm" #D "\n\t"                          \
  "vpsrlq $6, %%zmm" #B ", %%zmm" #B "\n\t"                           \
  "vpternlogq $0x96, %%zmm" #D ", %%zmm" #C ", %%zmm" #B "\n\t"        \
  "vpaddq 64*" #I "(%[nb]), %%zmm" #A ", %%zmm" #A "\n\t"             \
  "vpaddq 64*" #I "+576(%[nb]), %%zmm" #B ", %%zmm" #B "\n\t"         \
  "vpaddq 64*" #I "+6144(%[kw])%{1to8%}, %%zmm" #A ", %%zmm" #A "\n\t" \
  "vpaddq %%zmm" #B ", %%zmm" #A ", %%zmm" #A "\n\t"                   \
  "vmovdqa64 %%zmm" #A ", 64*" #I "+1024(%[nb])\n\t"
#define ORRERY_SHA512_WORD(I) ORRERY_SHA512_WORD_IN(I, 16, 17, 18, 19)

#define ORRERY_SHA512_EIGHT_ROUNDS(BASE, WORD)                     \
  ORRERY_SHA512_ROUND(s0, s1, s3, s4, s5, s6, s7, BASE, 0)         \
  ORRERY_SHA512_ROUND(s7, s0, s2, s3, s4, s5, s6, BASE, 1)         \
  ORRERY_SHA512_ROUND(s6, s7, s1, s2, s3, s4, s5, BASE, 2)         \
  ORRERY_SHA512_ROUND(s5, s6, s0, s1, s2, s3, s4, BASE, 3)         \
  WORD                                                             \
  ORRERY_SHA512_ROUND(s4, s5, s7, s0, s1, s2, s3, BASE, 4)         \
  ORRERY_SHA512_ROUND(s3, s4, s6, s7, s0, s1, s2, BASE, 5)         \
  ORRERY_SHA512_ROUND(s2, s3, s5, s6, s7, s0, s1, BASE, 6)         \
  ORRERY_SHA512_ROUND(s1, s2, s4, s5, s6, s7, s0, BASE, 7)

// The 80 rounds of one block, with the eight words of the following group.
#define ORRERY_SHA512_BLOCK                                  \
  ORRERY_SHA512_EIGHT_ROUNDS(0, ORRERY_SHA512_WORD(0))       \
  ORRERY_SHA512_EIGHT_ROUNDS(8, ORRERY_SHA512_WORD(1))       \
  ORRERY_SHA512_EIGHT_ROUNDS(16, ORRERY_SHA512_WORD(2))      \
  ORRERY_SHA512_EIGHT_ROUNDS(24, ORRERY_SHA512_WORD(3))      \
  ORRERY_SHA512_EIGHT_ROUNDS(32, ORRERY_SHA512_WORD(4))      \
  ORRERY_SHA512_EIGHT_ROUNDS(40, ORRERY_SHA512_WORD(5))      \
  ORRERY_SHA512_EIGHT_ROUNDS(48, ORRERY_SHA512_WORD(6))      \
  ORRERY_SHA512_EIGHT_ROUNDS(56, ORRERY_SHA512_WORD(7))      \
  ORRERY_SHA512_EIGHT_ROUNDS(64, "")                         \
  ORRERY_SHA512_EIGHT_ROUNDS(72, "")

// The first block of a message also makes the rest of its own group's
// schedule, which no earlier group could prepare: word 16 + r of all eight
// lanes after round r, 16 rounds before block 0 reads it. Made before any
// round, that schedule held up every digest by its whole length, 1 to
// 2.5 % of an 8 KiB message. The last 16 words stay in zmm16 to zmm31,
// word t in zmm(16 + t % 16), so each takes its inputs from registers;
// each is stored with its round constant, which the frame keeps after the
// word instructions' constants (kw + 6656), since rounds and later word
// instructions read the round input. zmm0 to zmm3 are its scratch, and
// the following group's words use zmm4 to zmm7 here.
#define ORRERY_SHA512_OWN_WORD(BASE, J, W, W15, W7, W2)                        \
  "vprorq $1, %%zmm" #W15 ", %%zmm0\n\t"                                       \
  "vprorq $8, %%zmm" #W15 ", %%zmm1\n\t"                                       \
  "vpsrlq $7, %%zmm" #W15 ", %%zmm2\n\t"                                       \
  "vpternlogq $0x96, %%zmm1, %%zmm0, %%zmm2\n\t"                               \
  "vpaddq %%zmm2, %%zmm" #W ", %%zmm" #W "\n\t"                                \
  "vpaddq %%zmm" #W7 ", %%zmm" #W ", %%zmm" #W "\n\t"                          \
  "vprorq $19, %%zmm" #W2 ", %%zmm0\n\t"                                       \
  "vprorq $61, %%zmm" #W2 ", %%zmm1\n\t"                                       \
  "vpsrlq $6, %%zmm" #W2 ", %%zmm3\n\t"                                        \
  "vpternlogq $0x96, %%zmm1, %%zmm0, %%zmm3\n\t"                               \
  "vpaddq %%zmm3, %%zmm" #W ", %%zmm" #W "\n\t"                                \
  "vpaddq 6784+8*" #BASE "+8*" #J "(%[kw])%{1to8%}, %%zmm" #W ", %%zmm0\n\t"   \
  "vmovdqa64 %%zmm0, 1024+64*" #BASE "+64*" #J "(%[kw])\n\t"

// Eight rounds from BASE, each followed by word BASE + 16 + J of this
// group. HALF is L where BASE is a multiple of 16 and H otherwise: the
// registers of words t, t - 15, t - 7 and t - 2 follow from t % 16.
#define ORRERY_SHA512_OWN_L0(BASE) ORRERY_SHA512_OWN_WORD(BASE, 0, 16, 17, 25, 30)
#define ORRERY_SHA512_OWN_L1(BASE) ORRERY_SHA512_OWN_WORD(BASE, 1, 17, 18, 26, 31)
#define ORRERY_SHA512_OWN_L2(BASE) ORRERY_SHA512_OWN_WORD(BASE, 2, 18, 19, 27, 16)
#define ORRERY_SHA512_OWN_L3(BASE) ORRERY_SHA512_OWN_WORD(BASE, 3, 19, 20, 28, 17)
#define ORRERY_SHA512_OWN_L4(BASE) ORRERY_SHA512_OWN_WORD(BASE, 4, 20, 21, 29, 18)
#define ORRERY_SHA512_OWN_L5(BASE) ORRERY_SHA512_OWN_WORD(BASE, 5, 21, 22, 30, 19)
#define ORRERY_SHA512_OWN_L6(BASE) ORRERY_SHA512_OWN_WORD(BASE, 6, 22, 23, 31, 20)
#define ORRERY_SHA512_OWN_L7(BASE) ORRERY_SHA512_OWN_WORD(BASE, 7, 23, 24, 16, 21)
#define ORRERY_SHA512_OWN_H0(BASE) ORRERY_SHA512_OWN_WORD(BASE, 0, 24, 25, 17, 22)
#define ORRERY_SHA512_OWN_H1(BASE) ORRERY_SHA512_OWN_WORD(BASE, 1, 25, 26, 18, 23)
#define ORRERY_SHA512_OWN_H2(BASE) ORRERY_SHA512_OWN_WORD(BASE, 2, 26, 27, 19, 24)
#define ORRERY_SHA512_OWN_H3(BASE) ORRERY_SHA512_OWN_WORD(BASE, 3, 27, 28, 20, 25)
#define ORRERY_SHA512_OWN_H4(BASE) ORRERY_SHA512_OWN_WORD(BASE, 4, 28, 29, 21, 26)
#define ORRERY_SHA512_OWN_H5(BASE) ORRERY_SHA512_OWN_WORD(BASE, 5, 29, 30, 22, 27)
#define ORRERY_SHA512_OWN_H6(BASE) ORRERY_SHA512_OWN_WORD(BASE, 6, 30, 31, 23, 28)
#define ORRERY_SHA512_OWN_H7(BASE) ORRERY_SHA512_OWN_WORD(BASE, 7, 31, 16, 24, 29)

#define ORRERY_SHA512_EIGHT_ROUNDS_OWN(BASE, HALF, WORD)                      \
  ORRERY_SHA512_ROUND(s0, s1, s3, s4, s5, s6, s7, BASE, 0)                     \
  ORRERY_SHA512_OWN_##HALF##0(BASE)                                            \
  ORRERY_SHA512_ROUND(s7, s0, s2, s3, s4, s5, s6, BASE, 1)                     \
  ORRERY_SHA512_OWN_##HALF##1(BASE)                                            \
  ORRERY_SHA512_ROUND(s6, s7, s1, s2, s3, s4, s5, BASE, 2)                     \
  ORRERY_SHA512_OWN_##HALF##2(BASE)                                            \
  ORRERY_SHA512_ROUND(s5, s6, s0, s1, s2, s3, s4, BASE, 3)                     \
  ORRERY_SHA512_OWN_##HALF##3(BASE)                                            \
  WORD                                                                         \
  ORRERY_SHA512_ROUND(s4, s5, s7, s0, s1, s2, s3, BASE, 4)                     \
  ORRERY_SHA512_OWN_##HALF##4(BASE)                                            \
  ORRERY_SHA512_ROUND(s3, s4, s6, s7, s0, s1, s2, BASE, 5)                     \
  ORRERY_SHA512_OWN_##HALF##5(BASE)                                            \
  ORRERY_SHA512_ROUND(s2, s3, s5, s6, s7, s0, s1, BASE, 6)                     \
  ORRERY_SHA512_OWN_##HALF##6(BASE)                                            \
  ORRERY_SHA512_ROUND(s1, s2, s4, s5, s6, s7, s0, BASE, 7)                     \
  ORRERY_SHA512_OWN_##HALF##7(BASE)

// Word I (0 to 15) of every lane into zmmW, its constant taken off.
#define ORRERY_SHA512_RING_LOAD(I, W)                                          \
  "vmovdqa64 64*" #I "(%[kw]), %%zmm" #W "\n\t"                                \
  "vpsubq 6656+8*" #I "(%[kw])%{1to8%}, %%zmm" #W ", %%zmm" #W "\n\t"

#define ORRERY_SHA512_FIRST_WORD(I) ORRERY_SHA512_WORD_IN(I, 4, 5, 6, 7)

// The first block: its eight words of the following group as in the
// others, and the 64 words of its own group.
#define ORRERY_SHA512_FIRST_BLOCK                                                    \
  ORRERY_SHA512_RING_LOAD(0, 16) ORRERY_SHA512_RING_LOAD(1, 17)                      \
  ORRERY_SHA512_RING_LOAD(2, 18) ORRERY_SHA512_RING_LOAD(3, 19)                      \
  ORRERY_SHA512_RING_LOAD(4, 20) ORRERY_SHA512_RING_LOAD(5, 21)                      \
  ORRERY_SHA512_RING_LOAD(6, 22) ORRERY_SHA512_RING_LOAD(7, 23)                      \
  ORRERY_SHA512_RING_LOAD(8, 24) ORRERY_SHA512_RING_LOAD(9, 25)                      \
  ORRERY_SHA512_RING_LOAD(10, 26) ORRERY_SHA512_RING_LOAD(11, 27)                    \
  ORRERY_SHA512_RING_LOAD(12, 28) ORRERY_SHA512_RING_LOAD(13, 29)                    \
  ORRERY_SHA512_RING_LOAD(14, 30) ORRERY_SHA512_RING_LOAD(15, 31)                    \
  ORRERY_SHA512_EIGHT_ROUNDS_OWN(0, L, ORRERY_SHA512_FIRST_WORD(0))                  \
  ORRERY_SHA512_EIGHT_ROUNDS_OWN(8, H, ORRERY_SHA512_FIRST_WORD(1))                  \
  ORRERY_SHA512_EIGHT_ROUNDS_OWN(16, L, ORRERY_SHA512_FIRST_WORD(2))                 \
  ORRERY_SHA512_EIGHT_ROUNDS_OWN(24, H, ORRERY_SHA512_FIRST_WORD(3))                 \
  ORRERY_SHA512_EIGHT_ROUNDS_OWN(32, L, ORRERY_SHA512_FIRST_WORD(4))                 \
  ORRERY_SHA512_EIGHT_ROUNDS_OWN(40, H, ORRERY_SHA512_FIRST_WORD(5))                 \
  ORRERY_SHA512_EIGHT_ROUNDS_OWN(48, L, ORRERY_SHA512_FIRST_WORD(6))                 \
  ORRERY_SHA512_EIGHT_ROUNDS_OWN(56, H, ORRERY_SHA512_FIRST_WORD(7))                 \
  ORRERY_SHA512_EIGHT_ROUNDS(64, "")                                                 \
  ORRERY_SHA512_EIGHT_ROUNDS(72, "")

#define ORRERY_SHA512_WIDE [[gnu::target("avx512f,avx512bw,bmi,bmi2")]]
#define ORRERY_SHA512_WIDE_INLINE \
  [[gnu::target("avx512f,avx512bw,bmi,bmi2"), gnu::always_inline]] inline

// The round input (each word plus its round constant) of one group of
// eight blocks, lane i for block i, and the word instructions' constants:
// at table k, row i and column j, for word t = 16 + 8j + i, K[t - 15]
// (k = 0), K[t - 2] (k = 1) and K[t] - K[t - 16] - K[t - 7] (k = 2). The
// round input of block j is addressed at column j, so the word
// instructions find their constants at a fixed distance from it.
//
// The spacing makes a set 8 KiB, so the two sets of a frame lie 8 KiB
// apart. Unpadded, 6.5 KiB apart, the digest ran 7 to 9 % slower on an
// AMD Zen machine with AVX-512. Of the distances from 6.5 to 10.5 KiB
// tried, about a third were as slow and the rest as fast; 8 KiB lies
// amid the widest fast range. The likely cause is the processor matching
// loads against earlier stores on the low 12 address bits first: some
// loads then wait on stores to unrelated addresses 4 KiB apart.
struct Sha512Lanes {
  alignas(64) uint64_t round_input[80][8];
  uint64_t constants[3][8][8];
  uint64_t round_constants[80];
  uint8_t spacing[896];
};
// The word instructions reach the constants at this distance.
static_assert(offsetof(Sha512Lanes, constants) - offsetof(Sha512Lanes, round_input) == 5120);
// And the first block reaches the round constants at this one.
static_assert(offsetof(Sha512Lanes, round_constants) - offsetof(Sha512Lanes, round_input) ==
              6656);
static_assert(sizeof(Sha512Lanes) == 8192);

// The constants tables of Sha512Lanes.
constexpr std::array<uint64_t, 192> kSha512WordConstants = [] {
  std::array<uint64_t, 192> table{};
  const uint64_t* k = kSha512RoundConstants;
  for (size_t i = 0; i < 8; ++i) {
    for (size_t j = 0; j < 8; ++j) {
      const size_t t = 16 + 8 * j + i;
      table[8 * i + j] = k[t - 15];
      table[64 + 8 * i + j] = k[t - 2];
      table[128 + 8 * i + j] = k[t] - k[t - 16] - k[t - 7];
    }
  }
  return table;
}();

// Eight words side by side, one per block of a group. GCC and Clang lower
// these operations to single AVX-512 instructions (byte and lane shuffles,
// additions).
using Sha512Lane8 = uint64_t __attribute__((vector_size(64)));
using Sha512Bytes64 = uint8_t __attribute__((vector_size(64)));

ORRERY_SHA512_WIDE_INLINE void Sha512Store8(void* p, Sha512Lane8 v) {
  std::memcpy(p, &v, sizeof v);
}

// Sha512WithConstant: the words plus round constant t, taken through a
// pointer the optimiser cannot follow so that it is added as a broadcast
// operand from memory: knowing the value, the compiler built it in a
// general register and moved it across, two instructions more each.
ORRERY_SHA512_WIDE_INLINE Sha512Lane8 Sha512WithConstant(Sha512Lane8 words, int t) {
  const uint64_t* constants = kSha512RoundConstants;
  __asm__("" : "+r"(constants));
  return words + constants[t];
}

// Sha512Transpose: rows of eight words (one block each) into columns (one
// word of every block each).
ORRERY_SHA512_WIDE_INLINE void Sha512Transpose(Sha512Lane8 (&rows)[8]) {
  Sha512Lane8 pairs[8], quads[8];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    pairs[2 * i] = __builtin_shufflevector(rows[2 * i], rows[2 * i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    pairs[2 * i + 1] =
        __builtin_shufflevector(rows[2 * i], rows[2 * i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
#pragma GCC unroll 2
  for (int i = 0; i < 2; ++i) {
    for (int odd = 0; odd < 2; ++odd) {
      const Sha512Lane8 low = pairs[4 * i + odd], high = pairs[4 * i + 2 + odd];
      quads[4 * i + odd] = __builtin_shufflevector(low, high, 0, 1, 4, 5, 8, 9, 12, 13);
      quads[4 * i + 2 + odd] = __builtin_shufflevector(low, high, 2, 3, 6, 7, 10, 11, 14, 15);
    }
  }
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    rows[i] = __builtin_shufflevector(quads[i], quads[i + 4], 0, 1, 4, 5, 8, 9, 12, 13);
    rows[i + 4] = __builtin_shufflevector(quads[i], quads[i + 4], 2, 3, 6, 7, 10, 11, 14, 15);
  }
}

// Sha512LoadBigEndian8: eight big-endian words from 64 bytes.
ORRERY_SHA512_WIDE_INLINE Sha512Lane8 Sha512LoadBigEndian8(const uint8_t* p) {
  Sha512Bytes64 bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  bytes =
      __builtin_shufflevector(bytes, bytes,                                                    //
                              7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,            //
                              23, 22, 21, 20, 19, 18, 17, 16, 31, 30, 29, 28, 27, 26, 25, 24,  //
                              39, 38, 37, 36, 35, 34, 33, 32, 47, 46, 45, 44, 43, 42, 41, 40,  //
                              55, 54, 53, 52, 51, 50, 49, 48, 63, 62, 61, 60, 59, 58, 57, 56);
  Sha512Lane8 words;
  std::memcpy(&words, &bytes, sizeof words);
  return words;
}

// Sha512LoadWords: the round input of the first 16 words of eight
// consecutive blocks.
ORRERY_SHA512_WIDE_INLINE void Sha512LoadWords(const uint8_t* group, Sha512Lanes& lanes) {
#pragma GCC unroll 2
  for (int half = 0; half < 2; ++half) {
    Sha512Lane8 rows[8];
#pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) rows[b] = Sha512LoadBigEndian8(group + 128 * b + 64 * half);
    Sha512Transpose(rows);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      const int t = 8 * half + i;
      Sha512Store8(lanes.round_input[t], Sha512WithConstant(rows[i], t));
    }
  }
}

// Two sets of lanes, the current group's and the following group's,
// swapped from group to group; and the end of the message, padded.
struct Sha512WideFrame {
  Sha512Lanes lanes[2];
  alignas(64) uint8_t end[16 * 128];
};

// Sha512CopyVectors and Sha512ZeroVectors: `size` bytes, a multiple of 64,
// in whole vectors. Copies and fills of these sizes otherwise became string
// instructions, whose start-up cost, four times over, came to about 1 % of
// an 8 KiB digest. The empty statements keep the compiler from turning the
// loops back into memcpy and memset.
ORRERY_SHA512_WIDE_INLINE void Sha512CopyVectors(void* to, const void* from, size_t size) {
  for (size_t offset = 0; offset < size; offset += sizeof(Sha512Lane8)) {
    Sha512Lane8 v;
    std::memcpy(&v, static_cast<const uint8_t*>(from) + offset, sizeof v);
    __asm__("" : "+v"(v));
    std::memcpy(static_cast<uint8_t*>(to) + offset, &v, sizeof v);
  }
}

ORRERY_SHA512_WIDE_INLINE void Sha512ZeroVectors(void* to, size_t size) {
  for (size_t offset = 0; offset < size; offset += sizeof(Sha512Lane8)) {
    Sha512Lane8 zeros = {};
    __asm__("" : "+v"(zeros));
    std::memcpy(static_cast<uint8_t*>(to) + offset, &zeros, sizeof zeros);
  }
}

// Sha512MessageWide: a whole message of at least 16 blocks, padding
// included. The blocks after the last whole group of the message are
// copied with the padding into the frame and go through the same rounds as
// the rest, their schedule made beside the rounds before them: a separate
// engine for the last block or two would cost more than the block itself,
// its code being cold by then.
// Never inlined: Sha512ScrubStack relies on it having a frame of its own.
// Page-aligned: placed at other offsets within a page the same code ran up
// to 9 % slower, long messages included, from one link to the next.
[[gnu::noinline, gnu::aligned(4096)]] ORRERY_SHA512_WIDE void Sha512MessageWide(
    uint64_t state[8], std::span<const uint8_t> message) {
  Sha512WideFrame frame;
  for (Sha512Lanes& lanes : frame.lanes) {
    Sha512CopyVectors(lanes.constants, kSha512WordConstants.data(), sizeof lanes.constants);
  }
  const size_t message_groups = message.size() / (8 * 128);
  const size_t rest = message.size() % (8 * 128);
  const size_t end_blocks = (rest + 1 + 16 + 127) / 128;  // 1 to 9
  const size_t end_groups = (end_blocks + 7) / 8;
  // Only the groups the rounds take in: the rest of the end is never read.
  Sha512ZeroVectors(frame.end, 8 * 128 * end_groups);
  std::memcpy(frame.end, message.data() + 8 * 128 * message_groups, rest);
  frame.end[rest] = 0x80;
  StoreBigEndian64(frame.end + 128 * end_blocks - 8, static_cast<uint64_t>(message.size()) << 3);
  const size_t groups = message_groups + end_groups;
  const auto group_at = [&](size_t g) {
    return g < message_groups ? message.data() + 8 * 128 * g
                              : frame.end + 8 * 128 * (g - message_groups);
  };

  // The first block makes the rest of the first group's schedule.
  Sha512CopyVectors(frame.lanes[0].round_constants, kSha512RoundConstants,
                    sizeof kSha512RoundConstants);
  Sha512LoadWords(group_at(0), frame.lanes[0]);
  uint64_t chain[8];
  std::memcpy(chain, state, sizeof chain);
  uint64_t s0 = chain[0], s1 = chain[1], s2 = chain[2], s3 = chain[3];
  uint64_t s4 = chain[4], s5 = chain[5], s6 = chain[6], s7 = chain[7];
  for (size_t g = 0; g < groups; ++g) {
    const Sha512Lanes& current = frame.lanes[g % 2];
    Sha512Lanes& following = frame.lanes[(g + 1) % 2];
    // After the last group the word instructions rework the words already
    // in the other set, which are wiped with the rest.
    if (g + 1 < groups) Sha512LoadWords(group_at(g + 1), following);
    const size_t blocks = g + 1 < groups ? 8 : end_blocks - 8 * (groups - 1 - message_groups);
    for (size_t j = 0; j < blocks; ++j) {
      const uint64_t* round_input = &current.round_input[0][j];
      uint64_t* next_words = following.round_input[8 * j];
      uint64_t q = s1 ^ s2, p = s1 & s2, t1, t2;
      if (g == 0 && j == 0) {
        __asm__(ORRERY_SHA512_FIRST_BLOCK
                : [s0] "+r"(s0), [s1] "+r"(s1), [s2] "+r"(s2), [s3] "+r"(s3), [s4] "+r"(s4),
                  [s5] "+r"(s5), [s6] "+r"(s6), [s7] "+r"(s7), [p] "+r"(p), [q] "+r"(q),
                  [t1] "=&r"(t1), [t2] "=&r"(t2), "+m"(frame.lanes)
                : [kw] "r"(round_input), [nb] "r"(next_words)
                : "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm16",
                  "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",
                  "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
      } else {
        __asm__(ORRERY_SHA512_BLOCK
                : [s0] "+r"(s0), [s1] "+r"(s1), [s2] "+r"(s2), [s3] "+r"(s3), [s4] "+r"(s4),
                  [s5] "+r"(s5), [s6] "+r"(s6), [s7] "+r"(s7), [p] "+r"(p), [q] "+r"(q),
                  [t1] "=&r"(t1), [t2] "=&r"(t2), "+m"(frame.lanes)
                : [kw] "r"(round_input), [nb] "r"(next_words)
                : "cc", "xmm16", "xmm17", "xmm18", "xmm19");
      }
      // The working words stay in their registers as the next block's
      // starting state. The empty statement keeps the compiler from
      // gathering these eight additions into vector registers, a detour
      // that would lengthen the path from one block to the next.
      s0 += chain[0], s1 += chain[1], s2 += chain[2], s3 += chain[3];
      s4 += chain[4], s5 += chain[5], s6 += chain[6], s7 += chain[7];
      __asm__("" : "+r"(s0), "+r"(s1), "+r"(s2), "+r"(s3), "+r"(s4), "+r"(s5), "+r"(s6), "+r"(s7));
      chain[0] = s0, chain[1] = s1, chain[2] = s2, chain[3] = s3;
      chain[4] = s4, chain[5] = s5, chain[6] = s6, chain[7] = s7;
    }
  }
  // The frame is wiped with the rest of the stack by Sha512ScrubStack.
  std::memcpy(state, chain, sizeof chain);
}

#undef ORRERY_SHA512_ROUND
#undef ORRERY_SHA512_WORD
#undef ORRERY_SHA512_WORD_IN
#undef ORRERY_SHA512_OWN_WORD
#undef ORRERY_SHA512_OWN_L0
#undef ORRERY_SHA512_OWN_L1
#undef ORRERY_SHA512_OWN_L2
#undef ORRERY_SHA512_OWN_L3
#undef ORRERY_SHA512_OWN_L4
#undef ORRERY_SHA512_OWN_L5
#undef ORRERY_SHA512_OWN_L6
#undef ORRERY_SHA512_OWN_L7
#undef ORRERY_SHA512_OWN_H0
#undef ORRERY_SHA512_OWN_H1
#undef ORRERY_SHA512_OWN_H2
#undef ORRERY_SHA512_OWN_H3
#undef ORRERY_SHA512_OWN_H4
#undef ORRERY_SHA512_OWN_H5
#undef ORRERY_SHA512_OWN_H6
#undef ORRERY_SHA512_OWN_H7
#undef ORRERY_SHA512_EIGHT_ROUNDS_OWN
#undef ORRERY_SHA512_RING_LOAD
#undef ORRERY_SHA512_FIRST_WORD
#undef ORRERY_SHA512_FIRST_BLOCK
#undef ORRERY_SHA512_EIGHT_ROUNDS
#undef ORRERY_SHA512_BLOCK

bool Sha512WideAvailable() {
  const CpuFeatures& features = GetCpuFeatures();
  return features.avx512f && features.avx512bw && features.bmi1 && features.bmi2;
}

// Sha512ScrubStack: zeros the stack the wide engine has just given back:
// its frame of message words and, beside it, the temporaries the compiler
// keeps there of its own (a row of message bytes among them), which no
// wipe inside the function could reach. This frame, at the same depth and
// larger, covers all of it. Then the vector registers, where message
// words stay too: code after the digest may never write zmm16 to zmm31,
// and the first block leaves schedule words in all of them.
// Clang's AddressSanitizer, in optimised builds, keeps the engine but pads
// its frame with red zones (a third larger at -O2).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORRERY_SHA512_PADDED_FRAMES 1
#endif
#endif
#if defined(ORRERY_SHA512_PADDED_FRAMES)
constexpr size_t kSha512ScrubSize = 3 * sizeof(Sha512WideFrame);
#else
constexpr size_t kSha512ScrubSize = sizeof(Sha512WideFrame) + 1024;
#endif
// Whole 64-byte stores: at this size the library's memset cost 1 to 3 %
// of an 8 KiB digest, these stores about a third of that. The empty
// statement after them keeps the compiler from dropping stores to memory
// nobody reads afterwards.
[[gnu::noinline]] ORRERY_SHA512_WIDE void Sha512ScrubStack() {
  alignas(64) uint8_t scrub[kSha512ScrubSize];
  static_assert(kSha512ScrubSize % 64 == 0);
  Sha512ZeroVectors(scrub, sizeof scrub);
  __asm__("" : : "r"(scrub) : "memory");
  // vzeroall clears zmm0 to zmm15 whole.
  __asm__ volatile(
      "vzeroall\n\t"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20",
        "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30",
        "xmm31");
}

#undef ORRERY_SHA512_WIDE
#undef ORRERY_SHA512_WIDE_INLINE
#endif

// Sha512Family: the full 64-byte state image after the whole message.
void Sha512Family(std::span<const uint8_t> message, const uint64_t (&initial)[8],
                  bool allow_extensions, uint8_t (&image)[64]) {
  uint64_t state[8];
  std::memcpy(state, initial, sizeof state);
  auto compress = &Sha512BlocksPortable;
#if defined(__x86_64__) || defined(__i386__)
  if (allow_extensions && Sha512ExtensionsAvailable()) compress = &Sha512BlocksExtensions;
#endif
#if !defined(__x86_64__) && !defined(__i386__)
  (void)allow_extensions;
#endif
#if defined(ORRERY_SHA512_WIDE_ENGINE)
  // On messages under 16 blocks the wide engine does not repay the first
  // group's schedule, which its first block makes, and the wiping of its
  // frame.
  if (allow_extensions && message.size() >= 16 * 128 && Sha512WideAvailable()) {
    Sha512MessageWide(state, message);
    Sha512ScrubStack();
  } else
#endif
  {
    PadAndCompress<128, 16, true>(
        message, [&](const uint8_t* blocks, size_t count) { compress(state, blocks, count); });
  }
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
