// SHA-1 and SHA-256 compression with the x86 SHA extensions. Each function
// carries its own target attribute so the rest of the build needs no
// machine flags; sha1.cpp and sha256.cpp call these only after
// ShaExtensionsAvailable() said yes.
#include "crypto/digest_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "crypto/cpu_features.h"

namespace orrery::digest_internal {

bool ShaExtensionsAvailable() {
  const CpuFeatures& features = GetCpuFeatures();
  return features.sha && features.sse41 && features.ssse3;
}

namespace {

// SHA-1 keeps A..D in one register, A in the top lane, and E in the top lane
// of a second one. The message ring m[4] holds four words per group of four
// rounds; group g uses m[g % 4] and prepares the words of later groups:
// message-1 for group g + 3, the exclusive or for group g + 2 and message-2
// (which finishes a vector) for group g + 1. The two E registers alternate:
// sha1nexte derives the next E from the A of four rounds earlier.
template <int kGroup>
[[gnu::always_inline, gnu::target("sha,sse4.1,ssse3")]] inline void Sha1Group(__m128i& abcd,
                                                                              __m128i (&e)[2],
                                                                              __m128i (&m)[4]) {
  __m128i& current = e[kGroup % 2];
  __m128i& next = e[(kGroup + 1) % 2];
  if constexpr (kGroup == 0) {
    current = _mm_add_epi32(current, m[0]);
  } else {
    current = _mm_sha1nexte_epu32(current, m[kGroup % 4]);
  }
  next = abcd;
  if constexpr (kGroup >= 3 && kGroup <= 18) {
    m[(kGroup + 1) % 4] = _mm_sha1msg2_epu32(m[(kGroup + 1) % 4], m[kGroup % 4]);
  }
  abcd = _mm_sha1rnds4_epu32(abcd, current, kGroup / 5);
  if constexpr (kGroup >= 1 && kGroup <= 16) {
    m[(kGroup + 3) % 4] = _mm_sha1msg1_epu32(m[(kGroup + 3) % 4], m[kGroup % 4]);
  }
  if constexpr (kGroup >= 2 && kGroup <= 17) {
    m[(kGroup + 2) % 4] = _mm_xor_si128(m[(kGroup + 2) % 4], m[kGroup % 4]);
  }
}

// SHA-256 keeps the state as ABEF and CDGH; sha256rnds2 does two rounds from
// the low two lanes of its message argument. Group g uses m[g % 4]; message-1
// for group g + 3 and message-2 for group g + 1 are interleaved with it.
template <int kGroup>
[[gnu::always_inline, gnu::target("sha,sse4.1,ssse3")]] inline void Sha256Group(__m128i& abef,
                                                                                __m128i& cdgh,
                                                                                __m128i (&m)[4]) {
  __m128i words = _mm_add_epi32(
      m[kGroup % 4],
      _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * kGroup)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
  if constexpr (kGroup >= 3 && kGroup <= 14) {
    __m128i& target = m[(kGroup + 1) % 4];
    target = _mm_add_epi32(target, _mm_alignr_epi8(m[kGroup % 4], m[(kGroup + 3) % 4], 4));
    target = _mm_sha256msg2_epu32(target, m[kGroup % 4]);
  }
  words = _mm_shuffle_epi32(words, 0x0e);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
  if constexpr (kGroup >= 1 && kGroup <= 12) {
    m[(kGroup + 3) % 4] = _mm_sha256msg1_epu32(m[(kGroup + 3) % 4], m[kGroup % 4]);
  }
}

}  // namespace

[[gnu::target("sha,sse4.1,ssse3")]] void Sha1BlocksShaExtensions(uint32_t state[5],
                                                                 const uint8_t* blocks,
                                                                 size_t count) {
  // Reverses the bytes of the whole vector: big-endian words, and word 0 in
  // the top lane where the instructions expect it.
  const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
  __m128i e_start = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count != 0; --count, blocks += 64) {
    const __m128i abcd_start = abcd;
    __m128i e[2] = {e_start, _mm_setzero_si128()};
    __m128i m[4];
    for (int i = 0; i < 4; ++i) {
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
                              byte_swap);
    }
    Sha1Group<0>(abcd, e, m);
    Sha1Group<1>(abcd, e, m);
    Sha1Group<2>(abcd, e, m);
    Sha1Group<3>(abcd, e, m);
    Sha1Group<4>(abcd, e, m);
    Sha1Group<5>(abcd, e, m);
    Sha1Group<6>(abcd, e, m);
    Sha1Group<7>(abcd, e, m);
    Sha1Group<8>(abcd, e, m);
    Sha1Group<9>(abcd, e, m);
    Sha1Group<10>(abcd, e, m);
    Sha1Group<11>(abcd, e, m);
    Sha1Group<12>(abcd, e, m);
    Sha1Group<13>(abcd, e, m);
    Sha1Group<14>(abcd, e, m);
    Sha1Group<15>(abcd, e, m);
    Sha1Group<16>(abcd, e, m);
    Sha1Group<17>(abcd, e, m);
    Sha1Group<18>(abcd, e, m);
    Sha1Group<19>(abcd, e, m);
    // e[0] holds A from before the last four rounds; sha1nexte turns it
    // into the final E and adds the E the block started with.
    e_start = _mm_sha1nexte_epu32(e[0], e_start);
    abcd = _mm_add_epi32(abcd, abcd_start);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e_start, 3));
}

[[gnu::target("sha,sse4.1,ssse3")]] void Sha256BlocksShaExtensions(uint32_t state[8],
                                                                   const uint8_t* blocks,
                                                                   size_t count) {
  // Big-endian words, each in its own lane.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);
  for (; count != 0; --count, blocks += 64) {
    const __m128i abef_start = abef;
    const __m128i cdgh_start = cdgh;
    __m128i m[4];
    for (int i = 0; i < 4; ++i) {
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
                              byte_swap);
    }
    Sha256Group<0>(abef, cdgh, m);
    Sha256Group<1>(abef, cdgh, m);
    Sha256Group<2>(abef, cdgh, m);
    Sha256Group<3>(abef, cdgh, m);
    Sha256Group<4>(abef, cdgh, m);
    Sha256Group<5>(abef, cdgh, m);
    Sha256Group<6>(abef, cdgh, m);
    Sha256Group<7>(abef, cdgh, m);
    Sha256Group<8>(abef, cdgh, m);
    Sha256Group<9>(abef, cdgh, m);
    Sha256Group<10>(abef, cdgh, m);
    Sha256Group<11>(abef, cdgh, m);
    Sha256Group<12>(abef, cdgh, m);
    Sha256Group<13>(abef, cdgh, m);
    Sha256Group<14>(abef, cdgh, m);
    Sha256Group<15>(abef, cdgh, m);
    abef = _mm_add_epi32(abef, abef_start);
    cdgh = _mm_add_epi32(cdgh, cdgh_start);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace orrery::digest_internal

#else  // not x86

namespace orrery::digest_internal {
bool ShaExtensionsAvailable() { return false; }
}  // namespace orrery::digest_internal

#endif
