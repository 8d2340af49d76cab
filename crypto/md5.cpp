// MD5 (RFC 1321).
#include <bit>
#include <cstdint>
#include <span>

#include "crypto/digest_internal.h"
#include "crypto/digests.h"

namespace orrery {

namespace {

using digest_internal::LoadLittleEndian32;
using digest_internal::StoreLittleEndian32;

// Gives the message word each of the 64 steps uses: in order during the first round, then stepping
// by 5, 3 and 7 modulo 16. Step 17 gives (85 + 1) & 15 = 6, and step 49 gives 343 & 15 = 7.
constexpr int Md5WordIndex(int step) {
  if (step < 16) return step;
  if (step < 32) return (5 * step + 1) & 15;
  if (step < 48) return (3 * step + 5) & 15;
  return (7 * step) & 15;
}

// One step: a = b + ((a + F(b, c, d) + x[k] + t) <<< s), with the function
// chosen by the step's round. The caller rotates the roles of the words.
// b is the word the previous step just produced, so each step adds the
// terms that do not depend on b first, keeping b's path short.
template <int kStep, int kShift, uint32_t kConstant>
[[gnu::always_inline]] inline void Md5Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d,
                                           const uint32_t (&x)[16]) {
  // Md5WordIndex is constexpr and kStep is a template argument, so the word index is fixed at
  // compile time. All the sums wrap modulo 2^32.
  const uint32_t sum = a + x[Md5WordIndex(kStep)] + kConstant;
  if constexpr (kStep < 16) {
    // F takes c wherever b has a one and d wherever b has a zero. d ^ (b & (c ^ d)) gives the same
    // bits as (b & c) | (~b & d) with one operation fewer.
    a = b + std::rotl(sum + (d ^ (b & (c ^ d))), kShift);
  } else if constexpr (kStep < 32) {
    // G(b, c, d) = (b & d) | (c & ~d); the two halves never share a bit,
    // so they can be added separately and c & ~d does not wait for b.
    a = b + std::rotl(sum + (c & ~d) + (b & d), kShift);
  } else if constexpr (kStep < 48) {
    a = b + std::rotl(sum + (b ^ (c ^ d)), kShift);
  } else {
    a = b + std::rotl(sum + (c ^ (b | ~d)), kShift);
  }
}

// Compresses count consecutive 64-byte blocks into state, in place. Each block's sixteen words are
// loaded little-endian into x before its 64 steps.
void Md5Blocks(uint32_t state[4], const uint8_t* blocks, size_t count) {
  uint32_t x[16];
  for (; count != 0; --count, blocks += 64) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLittleEndian32(blocks + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // The four words change roles on every call: the word just written becomes b for the next
    // call. After four calls each of a, b, c and d has been replaced once, and the pattern
    // repeats.
    Md5Step<0, 7, 0xd76aa478u>(a, b, c, d, x);
    Md5Step<1, 12, 0xe8c7b756u>(d, a, b, c, x);
    Md5Step<2, 17, 0x242070dbu>(c, d, a, b, x);
    Md5Step<3, 22, 0xc1bdceeeu>(b, c, d, a, x);
    Md5Step<4, 7, 0xf57c0fafu>(a, b, c, d, x);
    Md5Step<5, 12, 0x4787c62au>(d, a, b, c, x);
    Md5Step<6, 17, 0xa8304613u>(c, d, a, b, x);
    Md5Step<7, 22, 0xfd469501u>(b, c, d, a, x);
    Md5Step<8, 7, 0x698098d8u>(a, b, c, d, x);
    Md5Step<9, 12, 0x8b44f7afu>(d, a, b, c, x);
    Md5Step<10, 17, 0xffff5bb1u>(c, d, a, b, x);
    Md5Step<11, 22, 0x895cd7beu>(b, c, d, a, x);
    Md5Step<12, 7, 0x6b901122u>(a, b, c, d, x);
    Md5Step<13, 12, 0xfd987193u>(d, a, b, c, x);
    Md5Step<14, 17, 0xa679438eu>(c, d, a, b, x);
    Md5Step<15, 22, 0x49b40821u>(b, c, d, a, x);

    // Each group of sixteen steps is one round. Md5Step chooses the round's function from kStep,
    // so these calls differ only in their template arguments.
    Md5Step<16, 5, 0xf61e2562u>(a, b, c, d, x);
    Md5Step<17, 9, 0xc040b340u>(d, a, b, c, x);
    Md5Step<18, 14, 0x265e5a51u>(c, d, a, b, x);
    Md5Step<19, 20, 0xe9b6c7aau>(b, c, d, a, x);
    Md5Step<20, 5, 0xd62f105du>(a, b, c, d, x);
    Md5Step<21, 9, 0x02441453u>(d, a, b, c, x);
    Md5Step<22, 14, 0xd8a1e681u>(c, d, a, b, x);
    Md5Step<23, 20, 0xe7d3fbc8u>(b, c, d, a, x);
    Md5Step<24, 5, 0x21e1cde6u>(a, b, c, d, x);
    Md5Step<25, 9, 0xc33707d6u>(d, a, b, c, x);
    Md5Step<26, 14, 0xf4d50d87u>(c, d, a, b, x);
    Md5Step<27, 20, 0x455a14edu>(b, c, d, a, x);
    Md5Step<28, 5, 0xa9e3e905u>(a, b, c, d, x);
    Md5Step<29, 9, 0xfcefa3f8u>(d, a, b, c, x);
    Md5Step<30, 14, 0x676f02d9u>(c, d, a, b, x);
    Md5Step<31, 20, 0x8d2a4c8au>(b, c, d, a, x);

    Md5Step<32, 4, 0xfffa3942u>(a, b, c, d, x);
    Md5Step<33, 11, 0x8771f681u>(d, a, b, c, x);
    Md5Step<34, 16, 0x6d9d6122u>(c, d, a, b, x);
    Md5Step<35, 23, 0xfde5380cu>(b, c, d, a, x);
    Md5Step<36, 4, 0xa4beea44u>(a, b, c, d, x);
    Md5Step<37, 11, 0x4bdecfa9u>(d, a, b, c, x);
    Md5Step<38, 16, 0xf6bb4b60u>(c, d, a, b, x);
    Md5Step<39, 23, 0xbebfbc70u>(b, c, d, a, x);
    Md5Step<40, 4, 0x289b7ec6u>(a, b, c, d, x);
    Md5Step<41, 11, 0xeaa127fau>(d, a, b, c, x);
    Md5Step<42, 16, 0xd4ef3085u>(c, d, a, b, x);
    Md5Step<43, 23, 0x04881d05u>(b, c, d, a, x);
    Md5Step<44, 4, 0xd9d4d039u>(a, b, c, d, x);
    Md5Step<45, 11, 0xe6db99e5u>(d, a, b, c, x);
    Md5Step<46, 16, 0x1fa27cf8u>(c, d, a, b, x);
    Md5Step<47, 23, 0xc4ac5665u>(b, c, d, a, x);

    Md5Step<48, 6, 0xf4292244u>(a, b, c, d, x);
    Md5Step<49, 10, 0x432aff97u>(d, a, b, c, x);
    Md5Step<50, 15, 0xab9423a7u>(c, d, a, b, x);
    Md5Step<51, 21, 0xfc93a039u>(b, c, d, a, x);
    Md5Step<52, 6, 0x655b59c3u>(a, b, c, d, x);
    Md5Step<53, 10, 0x8f0ccc92u>(d, a, b, c, x);
    Md5Step<54, 15, 0xffeff47du>(c, d, a, b, x);
    Md5Step<55, 21, 0x85845dd1u>(b, c, d, a, x);
    Md5Step<56, 6, 0x6fa87e4fu>(a, b, c, d, x);
    Md5Step<57, 10, 0xfe2ce6e0u>(d, a, b, c, x);
    Md5Step<58, 15, 0xa3014314u>(c, d, a, b, x);
    Md5Step<59, 21, 0x4e0811a1u>(b, c, d, a, x);
    Md5Step<60, 6, 0xf7537e82u>(a, b, c, d, x);
    Md5Step<61, 10, 0xbd3af235u>(d, a, b, c, x);
    Md5Step<62, 15, 0x2ad7d2bbu>(c, d, a, b, x);
    Md5Step<63, 21, 0xeb86d391u>(b, c, d, a, x);

    // Adding the block's input state back into the result is the feed-forward; each sum wraps
    // modulo 2^32.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
  // Clears the last block's message words from the stack once every block has been processed.
  SecureZero(x, sizeof x);
}

}  // namespace

void Md5(std::span<const uint8_t> message, std::span<uint8_t, kMd5DigestLength> out) {
  // The standard MD5 initial chaining values.
  uint32_t state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  // The lambda feeds each run of blocks from the padder into Md5Blocks. state carries over between
  // calls and holds the digest once the padded tail has been compressed.
  digest_internal::PadAndCompress<64, 8, false>(
      message, [&](const uint8_t* blocks, size_t count) { Md5Blocks(state, blocks, count); });
  // The digest is the four state words, each written little-endian.
  for (int i = 0; i < 4; ++i) StoreLittleEndian32(out.data() + 4 * i, state[i]);
}

}  // namespace orrery
