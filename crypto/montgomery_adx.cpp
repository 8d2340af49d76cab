// The 8-word Montgomery product in x86-64 assembly with MULX, ADCX and
// ADOX. Each row adds a[i] b and then q n to a running sum held wholly in
// registers, with two carry chains at once (ADCX on the carry flag for the
// low halves of the word products, ADOX on the overflow flag for the high
// halves), so that a word product costs a multiplication and two
// additions. Compilers do not produce this from C++ (their add-with-carry
// built-ins save and restore the flags), and at 512 bits it is the speed
// of the probable-prime tests of key generation.
//
// Like the portable kernels, the code neither branches on nor indexes by
// the values it works on.
#include <cstddef>
#include <cstring>

#include "crypto/cpu_features.h"
#include "crypto/montgomery_words.h"

namespace orrery::montgomery {

#if ORRERY_MONTGOMERY_ADX

// One word product of a row: lo(x y) into `low`, hi(x y) into `high`,
// where rdx holds x and y is the word at byte `offset` of the array at
// byte `operand` of the frame.
// clang-format off
#define ORRERY_ADX_STEP(offset, operand, low, high)            \
  "mulxq " #operand "+" #offset "(%[f]), %%rax, %%rsi\n\t" \
  "adcxq %%rax, %%" #low "\n\t"                         \
  "adoxq %%rsi, %%" #high "\n\t"
// clang-format on

// t += rdx (the array at byte `operand`) over the nine words t0 ... t8 (both chains open).
#define ORRERY_ADX_PASS(operand, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX_STEP(0, operand, t0, t1)                                \
  ORRERY_ADX_STEP(8, operand, t1, t2)                                \
  ORRERY_ADX_STEP(16, operand, t2, t3)                               \
  ORRERY_ADX_STEP(24, operand, t3, t4)                               \
  ORRERY_ADX_STEP(32, operand, t4, t5)                               \
  ORRERY_ADX_STEP(40, operand, t5, t6)                               \
  ORRERY_ADX_STEP(48, operand, t6, t7)                               \
  ORRERY_ADX_STEP(56, operand, t7, t8)

// Row i: t += a[i] b, then t += q n for q = t0 n0, which clears t0. The
// sum stays below 2^64 2n, so t0 ... t8 and the carry word x hold it; x
// is zero on entry (the t0 of the row before). The next row names the
// registers one word down, so nothing is moved.
#define ORRERY_ADX_ROW(a_offset, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  "movq " #a_offset "(%[f]), %%rdx\n\t"                                \
  "xorl %%eax, %%eax\n\t"                                             \
  ORRERY_ADX_PASS(64, t0, t1, t2, t3, t4, t5, t6, t7, t8)              \
  "adcxq %%" #x ", %%" #t8 "\n\t"                                     \
  "adoxq %%" #x ", %%" #x "\n\t"                                      \
  "adcq $0, %%" #x "\n\t"                                             \
  "movq %%" #t0 ", %%rdx\n\t"                                         \
  "imulq 192(%[f]), %%rdx\n\t"                                            \
  "xorl %%eax, %%eax\n\t"                                             \
  ORRERY_ADX_PASS(128, t0, t1, t2, t3, t4, t5, t6, t7, t8)              \
  "movl $0, %%eax\n\t"                                                \
  "adcxq %%rax, %%" #t8 "\n\t"                                        \
  "adoxq %%rax, %%" #x "\n\t"                                         \
  "adcq $0, %%" #x "\n\t"

// The window after the eighth row, t = rbx rcx r8 ... r14, holds the sum,
// which is below 2n: subtract n, and add it back (times the borrow, by a
// product, which leaves the carry flag alone) when the sum was below n;
// the result goes to Frame8::r.
// clang-format off
#define ORRERY_ADX8_FINISH            \
  "subq 128(%[f]), %%rbx\n\t"         \
  "sbbq 136(%[f]), %%rcx\n\t"         \
  "sbbq 144(%[f]), %%r8\n\t"          \
  "sbbq 152(%[f]), %%r9\n\t"          \
  "sbbq 160(%[f]), %%r10\n\t"         \
  "sbbq 168(%[f]), %%r11\n\t"         \
  "sbbq 176(%[f]), %%r12\n\t"         \
  "sbbq 184(%[f]), %%r13\n\t"         \
  "sbbq $0, %%r14\n\t"                \
  "movq %%r14, %%rdx\n\t"             \
  "andl $1, %%edx\n\t"                \
  "mulxq 128(%[f]), %%rax, %%rsi\n\t" \
  "addq %%rax, %%rbx\n\t"             \
  "mulxq 136(%[f]), %%rax, %%rsi\n\t" \
  "adcq %%rax, %%rcx\n\t"             \
  "mulxq 144(%[f]), %%rax, %%rsi\n\t" \
  "adcq %%rax, %%r8\n\t"              \
  "mulxq 152(%[f]), %%rax, %%rsi\n\t" \
  "adcq %%rax, %%r9\n\t"              \
  "mulxq 160(%[f]), %%rax, %%rsi\n\t" \
  "adcq %%rax, %%r10\n\t"             \
  "mulxq 168(%[f]), %%rax, %%rsi\n\t" \
  "adcq %%rax, %%r11\n\t"             \
  "mulxq 176(%[f]), %%rax, %%rsi\n\t" \
  "adcq %%rax, %%r12\n\t"             \
  "mulxq 184(%[f]), %%rax, %%rsi\n\t" \
  "adcq %%rax, %%r13\n\t"             \
  "movq 200(%[f]), %%r15\n\t"         \
  "movq %%rbx, 0(%%r15)\n\t"          \
  "movq %%rcx, 8(%%r15)\n\t"          \
  "movq %%r8, 16(%%r15)\n\t"          \
  "movq %%r9, 24(%%r15)\n\t"          \
  "movq %%r10, 32(%%r15)\n\t"         \
  "movq %%r11, 40(%%r15)\n\t"         \
  "movq %%r12, 48(%%r15)\n\t"         \
  "movq %%r13, 56(%%r15)\n\t"
// clang-format on

namespace {

// The 8-word kernels' operands, all at fixed offsets from one pointer,
// which leaves the other registers to the sum.
struct Frame8 {
  uint64_t a[8];
  uint64_t b[8];  // unset in a square
  uint64_t n[8];
  uint64_t n0;
  uint64_t* r;
  // A square's, as in Frame16: 2a below 2^512 (word k with the top bit of
  // word k - 1), and by row j: a[j + 1] << 1 and a[j] times the bit 2^512
  // of 2a (zero for j = 7).
  uint64_t doubled[8];
  uint64_t next[8];
  uint64_t diagonal_top[8];
};
static_assert(offsetof(Frame8, b) == 64 && offsetof(Frame8, n) == 128 &&
              offsetof(Frame8, n0) == 192 && offsetof(Frame8, r) == 200 &&
              offsetof(Frame8, doubled) == 208 && offsetof(Frame8, next) == 272 &&
              offsetof(Frame8, diagonal_top) == 336);

}  // namespace

void ProductAdx8(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r) {
  Frame8 frame;
  std::memcpy(frame.a, a, sizeof frame.a);
  std::memcpy(frame.b, b, sizeof frame.b);
  std::memcpy(frame.n, m.n, sizeof frame.n);
  frame.n0 = m.n0;
  frame.r = r;
  Frame8* f = &frame;
  // clang-format off
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      "xorl %%r9d, %%r9d\n\t"
      "xorl %%r10d, %%r10d\n\t"
      "xorl %%r11d, %%r11d\n\t"
      "xorl %%r12d, %%r12d\n\t"
      "xorl %%r13d, %%r13d\n\t"
      "xorl %%r14d, %%r14d\n\t"
      "xorl %%r15d, %%r15d\n\t"
      "xorl %%ebx, %%ebx\n\t"
      "xorl %%ecx, %%ecx\n\t"
      ORRERY_ADX_ROW(0, r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      ORRERY_ADX_ROW(8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx, r8)
      ORRERY_ADX_ROW(16, r10, r11, r12, r13, r14, r15, rbx, rcx, r8, r9)
      ORRERY_ADX_ROW(24, r11, r12, r13, r14, r15, rbx, rcx, r8, r9, r10)
      ORRERY_ADX_ROW(32, r12, r13, r14, r15, rbx, rcx, r8, r9, r10, r11)
      ORRERY_ADX_ROW(40, r13, r14, r15, rbx, rcx, r8, r9, r10, r11, r12)
      ORRERY_ADX_ROW(48, r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13)
      ORRERY_ADX_ROW(56, r15, rbx, rcx, r8, r9, r10, r11, r12, r13, r14)
      ORRERY_ADX8_FINISH
      :
      : [f] "r"(f)
      : "rax", "rbx", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
        "cc", "memory");
  // clang-format on
}

// The 16-word kernels. Ten registers cannot hold a 17-word sum, so the rows
// go in two blocks of eight (a[0..7], then a[8..15]), and each block in two
// passes over the columns: first the low halves b[0..7] and n[0..7], which
// find the block's eight quotient words, then the high halves b[8..15] and
// n[8..15] with the same a[i] and quotient words. Each pass slides a window
// of nine registers and a carry word one position a row, as ProductAdx8
// does; the ten registers are named by position modulo ten, so that the
// passes meet without moves. Words that leave the window go to the frame by
// position (Frame16::s), and the words of the running sum that lie above
// the window when a block starts come back by one addition chain after the
// low pass, when the window has reached them. Every partial sum fits the
// window and its carry word, so no carry ever leaves it.
//
// Squares run the same rows with b = a (read where a is), but form the
// products of the two halves L = a[0..7] and H = a[8..15] once: L^2 in the
// low pass of the first block, H 2L in that of the second and H^2 in its
// high pass, which leaves the high pass of the first block to the quotient
// words alone; L^2 and H^2 take each product of two different words once,
// by a row of doubled words. The low passes keep a product beside the
// quotient chain (each quotient word waits for the row before it), which
// the processor runs while it waits. That is 392 word products instead of
// 512; the sum stays within the same bounds.
//
// Frame16 offsets: a 0, b 128, n 256, n0 384, q 392, s 456, doubled 720,
// top 848, next 912, diagonal_top 1040.

// clang-format off

#define ORRERY_ADX16_ZERO(x) "xorq %%" #x ", %%" #x "\n\t"

// The carries still open after a pass: CF into t8, OF into x.
#define ORRERY_ADX16_CLOSE(t8, x) \
  "movl $0, %%eax\n\t"            \
  "adcxq %%rax, %%" #t8 "\n\t"    \
  "adoxq %%rax, %%" #x "\n\t"     \
  "adcq $0, %%" #x "\n\t"

// ORRERY_ADX_PASS over the words 8 ... 15 of the array at byte `operand`.
#define ORRERY_ADX16_PASS_HIGH(operand, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX_STEP(64, operand, t0, t1)                                      \
  ORRERY_ADX_STEP(72, operand, t1, t2)                                      \
  ORRERY_ADX_STEP(80, operand, t2, t3)                                      \
  ORRERY_ADX_STEP(88, operand, t3, t4)                                      \
  ORRERY_ADX_STEP(96, operand, t4, t5)                                      \
  ORRERY_ADX_STEP(104, operand, t5, t6)                                     \
  ORRERY_ADX_STEP(112, operand, t6, t7)                                     \
  ORRERY_ADX_STEP(120, operand, t7, t8)

#define ORRERY_ADX16_LOAD_A(base, j) "movq 8*" #base "+8*" #j "(%[f]), %%rdx\n\t"
#define ORRERY_ADX16_LOAD_Q(j) "movq 392+8*" #j "(%[f]), %%rdx\n\t"
#define ORRERY_ADX16_QUOTIENT(j, t0) \
  "movq %%" #t0 ", %%rdx\n\t"        \
  "imulq 384(%[f]), %%rdx\n\t"       \
  "movq %%rdx, 392+8*" #j "(%[f])\n\t"
#define ORRERY_ADX16_STORE(p, j, t0) "movq %%" #t0 ", 456+8*" #p "+8*" #j "(%[f])\n\t"

// Row `base` + j of a low pass: t += a[i] b[0..7], then t += q n[0..7]
// for q = t0 n0, which clears t0. b is the byte offset of b (a's for a
// square).
#define ORRERY_ADX16_PRODUCT_LOW(base, j, p, b, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX16_LOAD_A(base, j)                                                         \
  ORRERY_ADX16_ZERO(x)                                                                 \
  ORRERY_ADX_PASS(b, t0, t1, t2, t3, t4, t5, t6, t7, t8)                               \
  ORRERY_ADX16_CLOSE(t8, x)                                                            \
  ORRERY_ADX16_QUOTIENT(j, t0)                                                         \
  "xorl %%eax, %%eax\n\t"                                                              \
  ORRERY_ADX_PASS(256, t0, t1, t2, t3, t4, t5, t6, t7, t8)                             \
  ORRERY_ADX16_CLOSE(t8, x)

// Row `base` + j of a high pass: t += a[i] b[8..15] + q n[8..15]; t0 is
// final and goes to position p + j.
#define ORRERY_ADX16_PRODUCT_HIGH(base, j, p, b, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX16_LOAD_A(base, j)                                                          \
  ORRERY_ADX16_ZERO(x)                                                                  \
  ORRERY_ADX16_PASS_HIGH(b, t0, t1, t2, t3, t4, t5, t6, t7, t8)                         \
  ORRERY_ADX16_CLOSE(t8, x)                                                             \
  ORRERY_ADX16_LOAD_Q(j)                                                                \
  "xorl %%eax, %%eax\n\t"                                                               \
  ORRERY_ADX_PASS(320, t0, t1, t2, t3, t4, t5, t6, t7, t8)                              \
  ORRERY_ADX16_CLOSE(t8, x)                                                             \
  ORRERY_ADX16_STORE(p, j, t0)

// A high pass of the quotient words alone, where a square has no product.
#define ORRERY_ADX16_REDUCE_HIGH(base, j, p, b, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX16_LOAD_Q(j)                                                               \
  ORRERY_ADX16_ZERO(x)                                                                 \
  ORRERY_ADX_PASS(320, t0, t1, t2, t3, t4, t5, t6, t7, t8)                             \
  ORRERY_ADX16_CLOSE(t8, x)                                                            \
  ORRERY_ADX16_STORE(p, j, t0)

// Row 8 + j of a low pass of a square: t += a[8 + j] 2 a[0..7] (the
// doubled words and the top word), then t += q n[0..7].
#define ORRERY_ADX16_SQUARE_LOW(base, j, p, b, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX16_LOAD_A(base, j)                                                        \
  ORRERY_ADX16_ZERO(x)                                                                \
  ORRERY_ADX_PASS(720, t0, t1, t2, t3, t4, t5, t6, t7, t8)                            \
  "movq 848+8*" #j "(%[f]), %%rax\n\t"                                                \
  "adcxq %%rax, %%" #t8 "\n\t"                                                        \
  "movl $0, %%eax\n\t"                                                                \
  "adoxq %%rax, %%" #x "\n\t"                                                         \
  "adcq $0, %%" #x "\n\t"                                                             \
  ORRERY_ADX16_QUOTIENT(j, t0)                                                        \
  "xorl %%eax, %%eax\n\t"                                                             \
  ORRERY_ADX_PASS(256, t0, t1, t2, t3, t4, t5, t6, t7, t8)                            \
  ORRERY_ADX16_CLOSE(t8, x)

// The square of a half w = a[8h .. 8h+7] in the rows of a square: row j
// adds w[j] (w[j] + 2 (w[j+1] ... w[7])) from column j on, that is w[j]^2
// (DIAGONAL), w[j] (w[j+1] << 1) (NEXT, without the top bit of w[j]),
// w[j] times the words k > j + 1 of 2w (TWICE; word k takes the top bit of
// w[k-1]), and w[j] times the top bit of 2w (HALF_CLOSE, from the frame).
#define ORRERY_ADX16_MULTIPLY(address, low, high) \
  "mulxq " address "(%[f]), %%rax, %%rsi\n\t"     \
  "adcxq %%rax, %%" #low "\n\t"                   \
  "adoxq %%rsi, %%" #high "\n\t"
#define ORRERY_ADX16_DIAGONAL(low, high) \
  "mulxq %%rdx, %%rax, %%rsi\n\t"        \
  "adcxq %%rax, %%" #low "\n\t"          \
  "adoxq %%rsi, %%" #high "\n\t"
// The half rows read their doubled words at `twice`, the words w[j+1] << 1
// at `next` and the top bits of 2w at `top` (byte offsets in the frame,
// as strings), 64 bytes a half.
#define ORRERY_ADX_NEXT(next, h, j, low, high) \
  ORRERY_ADX16_MULTIPLY(next "+64*" #h "+8*" #j, low, high)
#define ORRERY_ADX_TWICE(twice, h, k, low, high) \
  ORRERY_ADX16_MULTIPLY(twice "+64*" #h "+8*" #k, low, high)
#define ORRERY_ADX_TWICE7(twice, h, t7, t8) ORRERY_ADX_TWICE(twice, h, 7, t7, t8)
#define ORRERY_ADX_TWICE6(twice, h, t6, t7, t8) \
  ORRERY_ADX_TWICE(twice, h, 6, t6, t7) ORRERY_ADX_TWICE7(twice, h, t7, t8)
#define ORRERY_ADX_TWICE5(twice, h, t5, t6, t7, t8) \
  ORRERY_ADX_TWICE(twice, h, 5, t5, t6) ORRERY_ADX_TWICE6(twice, h, t6, t7, t8)
#define ORRERY_ADX_TWICE4(twice, h, t4, t5, t6, t7, t8) \
  ORRERY_ADX_TWICE(twice, h, 4, t4, t5) ORRERY_ADX_TWICE5(twice, h, t5, t6, t7, t8)
#define ORRERY_ADX_TWICE3(twice, h, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX_TWICE(twice, h, 3, t3, t4) ORRERY_ADX_TWICE4(twice, h, t4, t5, t6, t7, t8)
#define ORRERY_ADX_TWICE2(twice, h, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX_TWICE(twice, h, 2, t2, t3) ORRERY_ADX_TWICE3(twice, h, t3, t4, t5, t6, t7, t8)
#define ORRERY_ADX_HALF0(next, twice, h, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX16_DIAGONAL(t0, t1) ORRERY_ADX_NEXT(next, h, 0, t1, t2)        \
  ORRERY_ADX_TWICE2(twice, h, t2, t3, t4, t5, t6, t7, t8)
#define ORRERY_ADX_HALF1(next, twice, h, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX16_DIAGONAL(t1, t2) ORRERY_ADX_NEXT(next, h, 1, t2, t3)        \
  ORRERY_ADX_TWICE3(twice, h, t3, t4, t5, t6, t7, t8)
#define ORRERY_ADX_HALF2(next, twice, h, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX16_DIAGONAL(t2, t3) ORRERY_ADX_NEXT(next, h, 2, t3, t4)        \
  ORRERY_ADX_TWICE4(twice, h, t4, t5, t6, t7, t8)
#define ORRERY_ADX_HALF3(next, twice, h, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX16_DIAGONAL(t3, t4) ORRERY_ADX_NEXT(next, h, 3, t4, t5)        \
  ORRERY_ADX_TWICE5(twice, h, t5, t6, t7, t8)
#define ORRERY_ADX_HALF4(next, twice, h, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX16_DIAGONAL(t4, t5) ORRERY_ADX_NEXT(next, h, 4, t5, t6)        \
  ORRERY_ADX_TWICE6(twice, h, t6, t7, t8)
#define ORRERY_ADX_HALF5(next, twice, h, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX16_DIAGONAL(t5, t6) ORRERY_ADX_NEXT(next, h, 5, t6, t7)        \
  ORRERY_ADX_TWICE7(twice, h, t7, t8)
#define ORRERY_ADX_HALF6(next, twice, h, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX16_DIAGONAL(t6, t7) ORRERY_ADX_NEXT(next, h, 6, t7, t8)
#define ORRERY_ADX_HALF7(next, twice, h, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX16_DIAGONAL(t7, t8)
// The chains of a half's row closed, with the top bit of 2w times w[j]
// (zero in row 7, which has no doubled words) carried into t8.
#define ORRERY_ADX_HALF_CLOSE(top, h, j, t8, x)   \
  "movq " top "+64*" #h "+8*" #j "(%[f]), %%rax\n\t" \
  "adcxq %%rax, %%" #t8 "\n\t"                    \
  "movl $0, %%eax\n\t"                            \
  "adoxq %%rax, %%" #x "\n\t"                     \
  "adcq $0, %%" #x "\n\t"
#define ORRERY_ADX_HALF(next, twice, top, h, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX_HALF##j(next, twice, h, t0, t1, t2, t3, t4, t5, t6, t7, t8)            \
  ORRERY_ADX_HALF_CLOSE(top, h, j, t8, x)
#define ORRERY_ADX16_HALF(h, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX_HALF("912", "720", "1040", h, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)

// Row j of the first low pass of a square: t += a[j] L (by the half), then
// the quotient row.
#define ORRERY_ADX16_SQUARE_FIRST(base, j, p, b, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX16_LOAD_A(base, j)                                                          \
  ORRERY_ADX16_ZERO(x)                                                                  \
  ORRERY_ADX16_HALF(0, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)                        \
  ORRERY_ADX16_QUOTIENT(j, t0)                                                          \
  "xorl %%eax, %%eax\n\t"                                                               \
  ORRERY_ADX_PASS(256, t0, t1, t2, t3, t4, t5, t6, t7, t8)                              \
  ORRERY_ADX16_CLOSE(t8, x)

// Row 8 + j of the last high pass of a square: t += a[8 + j] H (by the
// half), then the quotient row.
#define ORRERY_ADX16_SQUARE_LAST(base, j, p, b, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX16_LOAD_A(base, j)                                                         \
  ORRERY_ADX16_ZERO(x)                                                                 \
  ORRERY_ADX16_HALF(1, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)                       \
  ORRERY_ADX16_LOAD_Q(j)                                                               \
  "xorl %%eax, %%eax\n\t"                                                              \
  ORRERY_ADX_PASS(320, t0, t1, t2, t3, t4, t5, t6, t7, t8)                             \
  ORRERY_ADX16_CLOSE(t8, x)                                                            \
  ORRERY_ADX16_STORE(p, j, t0)

// Eight rows, each one position above the one before.
#define ORRERY_ADX16_ROWS(ROW, base, p, b, R0, R1, R2, R3, R4, R5, R6, R7, R8, R9) \
  ROW(base, 0, p, b, R0, R1, R2, R3, R4, R5, R6, R7, R8, R9)                       \
  ROW(base, 1, p, b, R1, R2, R3, R4, R5, R6, R7, R8, R9, R0)                       \
  ROW(base, 2, p, b, R2, R3, R4, R5, R6, R7, R8, R9, R0, R1)                       \
  ROW(base, 3, p, b, R3, R4, R5, R6, R7, R8, R9, R0, R1, R2)                       \
  ROW(base, 4, p, b, R4, R5, R6, R7, R8, R9, R0, R1, R2, R3)                       \
  ROW(base, 5, p, b, R5, R6, R7, R8, R9, R0, R1, R2, R3, R4)                       \
  ROW(base, 6, p, b, R6, R7, R8, R9, R0, R1, R2, R3, R4, R5)                       \
  ROW(base, 7, p, b, R7, R8, R9, R0, R1, R2, R3, R4, R5, R6)

// Between the blocks: the window holds positions 16 ... 24; 17 ... 24 wait
// in the frame for the low pass of the second block, whose window starts
// at positions 8 ... 16.
#define ORRERY_ADX16_NEXT_BLOCK    \
  "movq %%r15, 456+8*17(%[f])\n\t" \
  "movq %%rbx, 456+8*18(%[f])\n\t" \
  "movq %%rcx, 456+8*19(%[f])\n\t" \
  "movq %%r8, 456+8*20(%[f])\n\t"  \
  "movq %%r9, 456+8*21(%[f])\n\t"  \
  "movq %%r10, 456+8*22(%[f])\n\t" \
  "movq %%r11, 456+8*23(%[f])\n\t" \
  "movq %%r12, 456+8*24(%[f])\n\t" \
  "movq 456+8*8(%[f]), %%rbx\n\t"  \
  "movq 456+8*9(%[f]), %%rcx\n\t"  \
  "movq 456+8*10(%[f]), %%r8\n\t"  \
  "movq 456+8*11(%[f]), %%r9\n\t"  \
  "movq 456+8*12(%[f]), %%r10\n\t" \
  "movq 456+8*13(%[f]), %%r11\n\t" \
  "movq 456+8*14(%[f]), %%r12\n\t" \
  "movq 456+8*15(%[f]), %%r13\n\t"

// After the low pass of the second block: positions 17 ... 24 back in.
#define ORRERY_ADX16_ADD_WAITING   \
  "addq 456+8*17(%[f]), %%r15\n\t" \
  "adcq 456+8*18(%[f]), %%rbx\n\t" \
  "adcq 456+8*19(%[f]), %%rcx\n\t" \
  "adcq 456+8*20(%[f]), %%r8\n\t"  \
  "adcq 456+8*21(%[f]), %%r9\n\t"  \
  "adcq 456+8*22(%[f]), %%r10\n\t" \
  "adcq 456+8*23(%[f]), %%r11\n\t" \
  "adcq 456+8*24(%[f]), %%r12\n\t"

// The second block, and positions 24 ... 32 of the window to the frame.
#define ORRERY_ADX16_LAST_BLOCK(LOW, HIGH, b)                                       \
  ORRERY_ADX16_NEXT_BLOCK                                                           \
  ORRERY_ADX16_ROWS(LOW, 8, 0, b, rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)   \
  ORRERY_ADX16_ADD_WAITING                                                          \
  ORRERY_ADX16_ROWS(HIGH, 8, 16, b, r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13) \
  "movq %%r12, 456+8*24(%[f])\n\t"                                                  \
  "movq %%r13, 456+8*25(%[f])\n\t"                                                  \
  "movq %%r14, 456+8*26(%[f])\n\t"                                                  \
  "movq %%r15, 456+8*27(%[f])\n\t"                                                  \
  "movq %%rbx, 456+8*28(%[f])\n\t"                                                  \
  "movq %%rcx, 456+8*29(%[f])\n\t"                                                  \
  "movq %%r8, 456+8*30(%[f])\n\t"                                                   \
  "movq %%r9, 456+8*31(%[f])\n\t"                                                   \
  "movq %%r10, 456+8*32(%[f])\n\t"

#define ORRERY_ADX16_ZERO_WINDOW \
  "xorl %%r8d, %%r8d\n\t"        \
  "xorl %%r9d, %%r9d\n\t"        \
  "xorl %%r10d, %%r10d\n\t"      \
  "xorl %%r11d, %%r11d\n\t"      \
  "xorl %%r12d, %%r12d\n\t"      \
  "xorl %%r13d, %%r13d\n\t"      \
  "xorl %%r14d, %%r14d\n\t"      \
  "xorl %%r15d, %%r15d\n\t"      \
  "xorl %%ebx, %%ebx\n\t"        \
  "xorl %%ecx, %%ecx\n\t"

// clang-format on

#define ORRERY_ADX16_CLOBBERS                                                                    \
  "rax", "rbx", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", \
      "memory"

namespace {

struct Frame16 {
  uint64_t a[16];
  uint64_t b[16];
  uint64_t n[16];
  uint64_t n0;
  uint64_t q[8];   // the quotient words of the current block
  uint64_t s[33];  // words of the running sum, by position
  // A square's: 2 a[0..7] and 2 a[8..15] below 2^512 (word k with the top
  // bit of word k - 1 of the same half), a[8..15] times the bit 2^512 of
  // 2 a[0..7], and by half h and row j: a[8h + j + 1] << 1 and a[8h + j]
  // times the bit 2^512 of twice the half (zero for j = 7).
  uint64_t doubled[2][8];
  uint64_t top[8];
  uint64_t next[2][8];
  uint64_t diagonal_top[2][8];
};
static_assert(offsetof(Frame16, b) == 128 && offsetof(Frame16, n) == 256 &&
              offsetof(Frame16, n0) == 384 && offsetof(Frame16, q) == 392 &&
              offsetof(Frame16, s) == 456 && offsetof(Frame16, doubled) == 720 &&
              offsetof(Frame16, top) == 848 && offsetof(Frame16, next) == 912 &&
              offsetof(Frame16, diagonal_top) == 1040);

}  // namespace

void ProductAdx16(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r) {
  Frame16 frame;
  std::memcpy(frame.a, a, sizeof frame.a);
  std::memcpy(frame.b, b, sizeof frame.b);
  std::memcpy(frame.n, m.n, sizeof frame.n);
  frame.n0 = m.n0;
  Frame16* f = &frame;
  // clang-format off
  __asm__ volatile(
      ORRERY_ADX16_ZERO_WINDOW
      ORRERY_ADX16_ROWS(ORRERY_ADX16_PRODUCT_LOW, 0, 0, 128,
                        r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      ORRERY_ADX16_ROWS(ORRERY_ADX16_PRODUCT_HIGH, 0, 8, 128,
                        rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)
      ORRERY_ADX16_LAST_BLOCK(ORRERY_ADX16_PRODUCT_LOW, ORRERY_ADX16_PRODUCT_HIGH, 128)
      :
      : [f] "r"(f)
      : ORRERY_ADX16_CLOBBERS);
  // clang-format on
  SubtractModulusIfAbove<16>(m, frame.s + 16, frame.s[32], r);
}

void SquareAdx16(const MontgomeryWords& m, const uint64_t* a, uint64_t* r) {
  Frame16 frame;
  std::memcpy(frame.a, a, sizeof frame.a);
  std::memcpy(frame.n, m.n, sizeof frame.n);
  frame.n0 = m.n0;
  for (int h = 0; h < 2; ++h) {
    const uint64_t* w = a + 8 * h;
    const uint64_t top = MaskOf(w[7] >> 63);
    for (int j = 0; j < 8; ++j) {
      frame.doubled[h][j] = (w[j] << 1) | (j > 0 ? w[j - 1] >> 63 : 0);
      frame.next[h][j] = j < 7 ? w[j + 1] << 1 : 0;
      frame.diagonal_top[h][j] = j < 7 ? w[j] & top : 0;
      if (h == 1) frame.top[j] = w[j] & MaskOf(a[7] >> 63);
    }
  }
  Frame16* f = &frame;
  // clang-format off
  __asm__ volatile(
      ORRERY_ADX16_ZERO_WINDOW
      ORRERY_ADX16_ROWS(ORRERY_ADX16_SQUARE_FIRST, 0, 0, 0,
                        r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      ORRERY_ADX16_ROWS(ORRERY_ADX16_REDUCE_HIGH, 0, 8, 0,
                        rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)
      ORRERY_ADX16_LAST_BLOCK(ORRERY_ADX16_SQUARE_LOW, ORRERY_ADX16_SQUARE_LAST, 0)
      :
      : [f] "r"(f)
      : ORRERY_ADX16_CLOBBERS);
  // clang-format on
  SubtractModulusIfAbove<16>(m, frame.s + 16, frame.s[32], r);
}

// The 8-word square: ProductAdx8's rows with a[j] b replaced by the half
// row j of SquareAdx16 (a[j] (a[j] + 2 (a[j+1] ... a[7])) from column j on),
// which is the first low pass of SquareAdx16 with the whole modulus in
// place of its low half, and so within the same bounds. That is 36 word
// products for a^2 instead of 64, beside the 64 of the reduction. Row j
// leaves t0 alone for j > 0, so its quotient word depends only on the row
// before, as in ProductAdx8.
//
// Frame8 offsets: a 0, n 128, n0 192, r 200, doubled 208, next 272,
// diagonal_top 336.

// clang-format off

// Row j, in the argument order of ORRERY_ADX16_ROWS (base, p and b unused).
#define ORRERY_ADX8_SQUARE_ROW(base, j, p, b, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  "movq 8*" #j "(%[f]), %%rdx\n\t"                                                   \
  ORRERY_ADX16_ZERO(x)                                                               \
  ORRERY_ADX_HALF("272", "208", "336", 0, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)  \
  "movq %%" #t0 ", %%rdx\n\t"                                                        \
  "imulq 192(%[f]), %%rdx\n\t"                                                       \
  "xorl %%eax, %%eax\n\t"                                                            \
  ORRERY_ADX_PASS(128, t0, t1, t2, t3, t4, t5, t6, t7, t8)                           \
  ORRERY_ADX16_CLOSE(t8, x)
// clang-format on

void SquareAdx8(const MontgomeryWords& m, const uint64_t* a, uint64_t* r) {
  Frame8 frame;
  std::memcpy(frame.a, a, sizeof frame.a);
  std::memcpy(frame.n, m.n, sizeof frame.n);
  frame.n0 = m.n0;
  frame.r = r;
  const uint64_t top = MaskOf(a[7] >> 63);
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    frame.doubled[j] = (a[j] << 1) | (j > 0 ? a[j - 1] >> 63 : 0);
    frame.next[j] = j < 7 ? a[j + 1] << 1 : 0;
    frame.diagonal_top[j] = j < 7 ? a[j] & top : 0;
  }
  Frame8* f = &frame;
  // clang-format off
  __asm__ volatile(
      ORRERY_ADX16_ZERO_WINDOW
      ORRERY_ADX16_ROWS(ORRERY_ADX8_SQUARE_ROW, 0, 0, 0,
                        r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      ORRERY_ADX8_FINISH
      :
      : [f] "r"(f)
      : ORRERY_ADX16_CLOBBERS);
  // clang-format on
}

// The 32-word product. Unrolled whole like ProductAdx16, it would be four
// times that code and no longer fit the instruction cache beside the rest
// of an exponentiation, so its four blocks of eight rows run in a loop, and
// each block in four passes over the column chunks b[8c .. 8c+7] and
// n[8c .. 8c+7]; the first pass finds the block's quotient words, as in
// ProductAdx16, and each pass starts where the one before it left the
// window, so the passes meet without moves (the names turn by eight
// positions a pass, two a block, and the window goes to the frame and back
// at the ends of a block, which keeps every turn of the loop on the same
// names).
//
// The frame holds the running sum by position relative to the block's
// first row (Frame32::s), so the same code serves every block: a pass
// stores its final words where the next block reads them, eight positions
// lower, and the words above the window come in one addition chain after
// each pass but the last, when the window has reached them. The rows read
// a through a pointer in the frame that moves by a block a turn. Unlike in
// ProductAdx16, the sum above a chain is still unadded when the chain runs,
// so its carry can be one: the frame keeps it for the next chain, which
// starts one position above. The last chain reaches the top word of the
// sum of the blocks before, position 8i + 32 in block i; that sum and what
// the block has added below the last chunk are each below 2^(64 (8i + 32)
// + 1), so nothing carries out of it.
//
// Frame32 offsets: a 0, b 256, n 512, n0 768, q 776, s 840, row 1104,
// blocks 1112, carry 1120.

// clang-format off

#define ORRERY_ADX32_LOAD_A(j) \
  "movq 1104(%[f]), %%rdx\n\t" \
  "movq 8*" #j "(%%rdx), %%rdx\n\t"

// Row j of the first pass of a block: t += a[i] b[0..7], then t += q n[0..7]
// for q = t0 n0, which clears t0.
#define ORRERY_ADX32_FIRST(bi, c, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX32_LOAD_A(j)                                                    \
  ORRERY_ADX16_ZERO(x)                                                      \
  ORRERY_ADX_PASS(256, t0, t1, t2, t3, t4, t5, t6, t7, t8)                  \
  ORRERY_ADX16_CLOSE(t8, x)                                                 \
  "movq %%" #t0 ", %%rdx\n\t"                                               \
  "imulq 768(%[f]), %%rdx\n\t"                                              \
  "movq %%rdx, 776+8*" #j "(%[f])\n\t"                                      \
  "xorl %%eax, %%eax\n\t"                                                   \
  ORRERY_ADX_PASS(512, t0, t1, t2, t3, t4, t5, t6, t7, t8)                  \
  ORRERY_ADX16_CLOSE(t8, x)

// Row j of pass c > 0: t += a[i] b[8c .. 8c+7] + q n[8c .. 8c+7]; t0 is
// final and goes where the next block finds position 8c + j - 8.
#define ORRERY_ADX32_LATER(bi, c, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX32_LOAD_A(j)                                                    \
  ORRERY_ADX16_ZERO(x)                                                      \
  ORRERY_ADX_PASS(256+64*(c), t0, t1, t2, t3, t4, t5, t6, t7, t8)             \
  ORRERY_ADX16_CLOSE(t8, x)                                                 \
  "movq 776+8*" #j "(%[f]), %%rdx\n\t"                                      \
  "xorl %%eax, %%eax\n\t"                                                   \
  ORRERY_ADX_PASS(512+64*(c), t0, t1, t2, t3, t4, t5, t6, t7, t8)             \
  ORRERY_ADX16_CLOSE(t8, x)                                                 \
  "movq %%" #t0 ", 840+8*(8*" #c "-8+" #j ")(%[f])\n\t"

#define ORRERY_ADX32_ROWS(ROW, bi, c, R0, R1, R2, R3, R4, R5, R6, R7, R8, R9) \
  ROW(bi, c, 0, R0, R1, R2, R3, R4, R5, R6, R7, R8, R9)                       \
  ROW(bi, c, 1, R1, R2, R3, R4, R5, R6, R7, R8, R9, R0)                       \
  ROW(bi, c, 2, R2, R3, R4, R5, R6, R7, R8, R9, R0, R1)                       \
  ROW(bi, c, 3, R3, R4, R5, R6, R7, R8, R9, R0, R1, R2)                       \
  ROW(bi, c, 4, R4, R5, R6, R7, R8, R9, R0, R1, R2, R3)                       \
  ROW(bi, c, 5, R5, R6, R7, R8, R9, R0, R1, R2, R3, R4)                       \
  ROW(bi, c, 6, R6, R7, R8, R9, R0, R1, R2, R3, R4, R5)                       \
  ROW(bi, c, 7, R7, R8, R9, R0, R1, R2, R3, R4, R5, R6)

#define ORRERY_ADX32_WORD(p) "840+8*(" #p ")(%[f])"

// After pass c: positions 8c + 9 ... 8c + 16 of the blocks before into the
// window above t0, with the carry of the chain before (none before the
// first); the carry out waits in the frame.
#define ORRERY_ADX32_WAITING(c, t1, t2, t3, t4, t5, t6, t7, t8) \
  "adcq " ORRERY_ADX32_WORD(8*(c)+9) ", %%" #t1 "\n\t"            \
  "adcq " ORRERY_ADX32_WORD(8*(c)+10) ", %%" #t2 "\n\t"           \
  "adcq " ORRERY_ADX32_WORD(8*(c)+11) ", %%" #t3 "\n\t"           \
  "adcq " ORRERY_ADX32_WORD(8*(c)+12) ", %%" #t4 "\n\t"           \
  "adcq " ORRERY_ADX32_WORD(8*(c)+13) ", %%" #t5 "\n\t"           \
  "adcq " ORRERY_ADX32_WORD(8*(c)+14) ", %%" #t6 "\n\t"           \
  "adcq " ORRERY_ADX32_WORD(8*(c)+15) ", %%" #t7 "\n\t"           \
  "adcq " ORRERY_ADX32_WORD(8*(c)+16) ", %%" #t8 "\n\t"
#define ORRERY_ADX32_CARRY_OUT \
  "movl $0, %%eax\n\t"         \
  "adcl $0, %%eax\n\t"         \
  "movq %%rax, 1120(%[f])\n\t"
#define ORRERY_ADX32_CARRY_IN "btq $0, 1120(%[f])\n\t"

// A block, starting and ending with the window in the frame: its passes by
// the row macros P0 ... P3, and END(t1, ..., t8) on the window before it
// goes back.
#define ORRERY_ADX32_BLOCK(P0, P1, P2, P3, END)                               \
  "movq " ORRERY_ADX32_WORD(0) ", %%r8\n\t"                                   \
  "movq " ORRERY_ADX32_WORD(1) ", %%r9\n\t"                                   \
  "movq " ORRERY_ADX32_WORD(2) ", %%r10\n\t"                                  \
  "movq " ORRERY_ADX32_WORD(3) ", %%r11\n\t"                                  \
  "movq " ORRERY_ADX32_WORD(4) ", %%r12\n\t"                                  \
  "movq " ORRERY_ADX32_WORD(5) ", %%r13\n\t"                                  \
  "movq " ORRERY_ADX32_WORD(6) ", %%r14\n\t"                                  \
  "movq " ORRERY_ADX32_WORD(7) ", %%r15\n\t"                                  \
  "movq " ORRERY_ADX32_WORD(8) ", %%rbx\n\t"                                  \
  ORRERY_ADX32_ROWS(P0, 0, 0, r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx) \
  "clc\n\t"                                                                   \
  ORRERY_ADX32_WAITING(0, rcx, r8, r9, r10, r11, r12, r13, r14)               \
  ORRERY_ADX32_CARRY_OUT                                                      \
  ORRERY_ADX32_ROWS(P1, 0, 1, rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15) \
  ORRERY_ADX32_CARRY_IN                                                       \
  ORRERY_ADX32_WAITING(1, r15, rbx, rcx, r8, r9, r10, r11, r12)               \
  ORRERY_ADX32_CARRY_OUT                                                      \
  ORRERY_ADX32_ROWS(P2, 0, 2, r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13) \
  ORRERY_ADX32_CARRY_IN                                                       \
  ORRERY_ADX32_WAITING(2, r13, r14, r15, rbx, rcx, r8, r9, r10)               \
  ORRERY_ADX32_CARRY_OUT                                                      \
  ORRERY_ADX32_ROWS(P3, 0, 3, r12, r13, r14, r15, rbx, rcx, r8, r9, r10, r11) \
  END(r11, r12, r13, r14, r15, rbx, rcx, r8)                                  \
  "movq %%r10, " ORRERY_ADX32_WORD(24) "\n\t"                                 \
  "movq %%r11, " ORRERY_ADX32_WORD(25) "\n\t"                                 \
  "movq %%r12, " ORRERY_ADX32_WORD(26) "\n\t"                                 \
  "movq %%r13, " ORRERY_ADX32_WORD(27) "\n\t"                                 \
  "movq %%r14, " ORRERY_ADX32_WORD(28) "\n\t"                                 \
  "movq %%r15, " ORRERY_ADX32_WORD(29) "\n\t"                                 \
  "movq %%rbx, " ORRERY_ADX32_WORD(30) "\n\t"                                 \
  "movq %%rcx, " ORRERY_ADX32_WORD(31) "\n\t"                                 \
  "movq %%r8, " ORRERY_ADX32_WORD(32) "\n\t"

// The product's blocks end with the window as it is.
#define ORRERY_ADX32_PRODUCT_END(t1, t2, t3, t4, t5, t6, t7, t8)

// The half rows of SquareAdx16 on the square's frame (h up to 3).
#define ORRERY_ADX32_HALF(h, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX_HALF("1832", "1576", "2088", h, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)

// The 32-word square in two steps: a^2 whole, into 64 words of the frame
// (Frame32::wide), and then its reduction by the loop of ProductAdx32 with
// the quotient rows alone. Unrolled, a square folded into the reduction the
// way SquareAdx16 does it would be too long for the instruction cache, and
// the reduction's rows are the same in every block, so only a^2 needs its
// own code: 528 word products, unrolled, and 1024 in the loop, instead of
// 2048.
//
// a^2 runs in the same blocks and passes, with absolute positions: in block
// i, the passes over the chunks below i add a[8i + j] times the chunks of
// 2a (with the bits carried between them, and the bit carried out of the
// last as a word of the row's own, Frame32::top, in the window's top word),
// and the pass over chunk i the square of the block's own words by the half
// rows of SquareAdx16; there are no passes above it. The reduction then
// starts from wide[0 .. 32] where ProductAdx32 starts from zero, and adds
// the next eight words of a^2 at the end of each block, when the window has
// reached them; their carry, and that of the last chain of the block (here
// the sum above it is not yet whole either), wait in the frame for the end
// of the next block, one position above.
//
// Frame32 offsets for squares: twice 1128, top 1320, doubled 1576, next
// 1832, diagonal_top 2088, wide 2344, wide_carry 2864.

#define ORRERY_ADX32_A(i) "movq 8*(" #i ")(%[f]), %%rdx\n\t"
#define ORRERY_ADX32_WIDE(p) "2344+8*(" #p ")(%[f])"

// t += a[8 bi + j] (chunk c of 2a), the chains left open.
#define ORRERY_ADX32_TWICE_CHUNK(bi, c, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX32_A(8*(bi)+(j))                                                          \
  ORRERY_ADX16_ZERO(x)                                                            \
  ORRERY_ADX_PASS(1128+64*(c), t0, t1, t2, t3, t4, t5, t6, t7, t8)

// The chains closed with the row's word for the bit of 2a above the
// block's chunks, where chunk c is the last below the block.
#define ORRERY_ADX32_CLOSE_TOP(bi, j, t8, x)        \
  "movq 1320+8*(8*" #bi "+" #j ")(%[f]), %%rax\n\t" \
  "adcxq %%rax, %%" #t8 "\n\t"                      \
  "movl $0, %%eax\n\t"                              \
  "adoxq %%rax, %%" #x "\n\t"                       \
  "adcq $0, %%" #x "\n\t"

// The rows of a^2, in the argument order of ORRERY_ADX32_ROWS; t0 is final
// for the block and goes to its position.
#define ORRERY_ADX32_SQUARE_TWICE(bi, c, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX32_TWICE_CHUNK(bi, c, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)        \
  ORRERY_ADX16_CLOSE(t8, x)                                                        \
  "movq %%" #t0 ", " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+(j)) "\n\t"
#define ORRERY_ADX32_SQUARE_TWICE_TOP(bi, c, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX32_TWICE_CHUNK(bi, c, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)            \
  ORRERY_ADX32_CLOSE_TOP(bi, j, t8, x)                                                 \
  "movq %%" #t0 ", " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+(j)) "\n\t"
#define ORRERY_ADX32_SQUARE_HALF(bi, c, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX32_A(8*(bi)+(j))                                                          \
  ORRERY_ADX16_ZERO(x)                                                            \
  ORRERY_ADX32_HALF(bi, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)                 \
  "movq %%" #t0 ", " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+(j)) "\n\t"

// The window of a^2: loaded at the start of block bi, stored from position
// p at its end, and the chain after pass c, as in ProductAdx32.
#define ORRERY_ADX32_WIDE_LOAD(bi)                \
  "movq " ORRERY_ADX32_WIDE(8*(bi)+0) ", %%r8\n\t"  \
  "movq " ORRERY_ADX32_WIDE(8*(bi)+1) ", %%r9\n\t"  \
  "movq " ORRERY_ADX32_WIDE(8*(bi)+2) ", %%r10\n\t" \
  "movq " ORRERY_ADX32_WIDE(8*(bi)+3) ", %%r11\n\t" \
  "movq " ORRERY_ADX32_WIDE(8*(bi)+4) ", %%r12\n\t" \
  "movq " ORRERY_ADX32_WIDE(8*(bi)+5) ", %%r13\n\t" \
  "movq " ORRERY_ADX32_WIDE(8*(bi)+6) ", %%r14\n\t" \
  "movq " ORRERY_ADX32_WIDE(8*(bi)+7) ", %%r15\n\t" \
  "movq " ORRERY_ADX32_WIDE(8*(bi)+8) ", %%rbx\n\t"
#define ORRERY_ADX32_WIDE_STORE(p, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  "movq %%" #t0 ", " ORRERY_ADX32_WIDE((p)+0) "\n\t"                     \
  "movq %%" #t1 ", " ORRERY_ADX32_WIDE((p)+1) "\n\t"                     \
  "movq %%" #t2 ", " ORRERY_ADX32_WIDE((p)+2) "\n\t"                     \
  "movq %%" #t3 ", " ORRERY_ADX32_WIDE((p)+3) "\n\t"                     \
  "movq %%" #t4 ", " ORRERY_ADX32_WIDE((p)+4) "\n\t"                     \
  "movq %%" #t5 ", " ORRERY_ADX32_WIDE((p)+5) "\n\t"                     \
  "movq %%" #t6 ", " ORRERY_ADX32_WIDE((p)+6) "\n\t"                     \
  "movq %%" #t7 ", " ORRERY_ADX32_WIDE((p)+7) "\n\t"                     \
  "movq %%" #t8 ", " ORRERY_ADX32_WIDE((p)+8) "\n\t"
#define ORRERY_ADX32_WIDE_CHAIN(bi, c, t1, t2, t3, t4, t5, t6, t7, t8) \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+9) ", %%" #t1 "\n\t"              \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+10) ", %%" #t2 "\n\t"             \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+11) ", %%" #t3 "\n\t"             \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+12) ", %%" #t4 "\n\t"             \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+13) ", %%" #t5 "\n\t"             \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+14) ", %%" #t6 "\n\t"             \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+15) ", %%" #t7 "\n\t"             \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(c)+16) ", %%" #t8 "\n\t"

// The rows of the reduction: t += q n[8c .. 8c+7], with q = t0 n0 found in
// the first pass (which clears t0) and t0 to the frame in the others.
#define ORRERY_ADX32_REDUCE_FIRST(bi, c, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX16_ZERO(x)                                                             \
  "movq %%" #t0 ", %%rdx\n\t"                                                      \
  "imulq 768(%[f]), %%rdx\n\t"                                                     \
  "movq %%rdx, 776+8*" #j "(%[f])\n\t"                                             \
  "xorl %%eax, %%eax\n\t"                                                          \
  ORRERY_ADX_PASS(512, t0, t1, t2, t3, t4, t5, t6, t7, t8)                         \
  ORRERY_ADX16_CLOSE(t8, x)
#define ORRERY_ADX32_REDUCE_LATER(bi, c, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX16_ZERO(x)                                                             \
  "movq 776+8*" #j "(%[f]), %%rdx\n\t"                                             \
  "xorl %%eax, %%eax\n\t"                                                          \
  ORRERY_ADX_PASS(512+64*(c), t0, t1, t2, t3, t4, t5, t6, t7, t8)                    \
  ORRERY_ADX16_CLOSE(t8, x)                                                        \
  "movq %%" #t0 ", 840+8*(8*" #c "-8+" #j ")(%[f])\n\t"

// The end of a block of the reduction: the carries waiting from the block
// before, then the next eight words of a^2 (at Frame32::row) into the
// window above t0; the carries out of both wait for the next block.
#define ORRERY_ADX32_REDUCE_END(t1, t2, t3, t4, t5, t6, t7, t8) \
  "movq 1120(%[f]), %%rax\n\t"                                  \
  "addq 2864(%[f]), %%rax\n\t"                                  \
  "addq %%rax, %%" #t1 "\n\t"                                   \
  "adcq $0, %%" #t2 "\n\t"                                      \
  "adcq $0, %%" #t3 "\n\t"                                      \
  "adcq $0, %%" #t4 "\n\t"                                      \
  "adcq $0, %%" #t5 "\n\t"                                      \
  "adcq $0, %%" #t6 "\n\t"                                      \
  "adcq $0, %%" #t7 "\n\t"                                      \
  "adcq $0, %%" #t8 "\n\t"                                      \
  "movl $0, %%esi\n\t"                                          \
  "adcl $0, %%esi\n\t"                                          \
  "movq 1104(%[f]), %%rdx\n\t"                                  \
  "addq 0(%%rdx), %%" #t1 "\n\t"                                \
  "adcq 8(%%rdx), %%" #t2 "\n\t"                                \
  "adcq 16(%%rdx), %%" #t3 "\n\t"                               \
  "adcq 24(%%rdx), %%" #t4 "\n\t"                               \
  "adcq 32(%%rdx), %%" #t5 "\n\t"                               \
  "adcq 40(%%rdx), %%" #t6 "\n\t"                               \
  "adcq 48(%%rdx), %%" #t7 "\n\t"                               \
  "adcq 56(%%rdx), %%" #t8 "\n\t"                               \
  "adcl $0, %%esi\n\t"                                          \
  "movq %%rsi, 2864(%[f])\n\t"

// clang-format on

namespace {

struct Frame32 {
  uint64_t a[32];
  uint64_t b[32];
  uint64_t n[32];
  uint64_t n0;
  uint64_t q[8];        // the quotient words of the current block
  uint64_t s[33];       // the running sum by position from the block's first row
  const uint64_t* row;  // a[8 i] in block i, or a square's wide[8 i + 33]
  uint64_t blocks;      // blocks still to run
  uint64_t carry;       // out of the last addition chain
  // A square's: the chunks 0 ... 2 of 2a (word k with the top bit of word
  // k - 1), by row the row's word times the bit of 2a above the chunks
  // below its block, and by block h and row j as in Frame16: 2 a[8h .. 8h+7]
  // below 2^512 (without the bit from below the block), a[8h + j + 1] << 1
  // and a[8h + j] times the bit 2^512 of twice the block's words (zero for
  // j = 7).
  uint64_t twice[3][8];
  uint64_t top[32];
  uint64_t doubled[4][8];
  uint64_t next[4][8];
  uint64_t diagonal_top[4][8];
  uint64_t wide[65];    // a^2, and position 64 (zero) for the last window
  uint64_t wide_carry;  // into the words of a^2 still to be added
};
static_assert(offsetof(Frame32, b) == 256 && offsetof(Frame32, n) == 512 &&
              offsetof(Frame32, n0) == 768 && offsetof(Frame32, q) == 776 &&
              offsetof(Frame32, s) == 840 && offsetof(Frame32, row) == 1104 &&
              offsetof(Frame32, blocks) == 1112 && offsetof(Frame32, carry) == 1120 &&
              offsetof(Frame32, twice) == 1128 && offsetof(Frame32, top) == 1320 &&
              offsetof(Frame32, doubled) == 1576 && offsetof(Frame32, next) == 1832 &&
              offsetof(Frame32, diagonal_top) == 2088 && offsetof(Frame32, wide) == 2344 &&
              offsetof(Frame32, wide_carry) == 2864);

}  // namespace

void ProductAdx32(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r) {
  Frame32 frame;
  std::memcpy(frame.a, a, sizeof frame.a);
  std::memcpy(frame.b, b, sizeof frame.b);
  std::memcpy(frame.n, m.n, sizeof frame.n);
  frame.n0 = m.n0;
  std::memset(frame.s, 0, sizeof frame.s);
  frame.row = frame.a;
  frame.blocks = 4;
  frame.carry = 0;
  Frame32* f = &frame;
  // clang-format off
  __asm__ volatile(
      "1:\n\t"
      ORRERY_ADX32_BLOCK(ORRERY_ADX32_FIRST, ORRERY_ADX32_LATER, ORRERY_ADX32_LATER,
                         ORRERY_ADX32_LATER, ORRERY_ADX32_PRODUCT_END)
      "addq $64, 1104(%[f])\n\t"
      "decq 1112(%[f])\n\t"
      "jnz 1b\n\t"
      :
      : [f] "r"(f)
      : ORRERY_ADX16_CLOBBERS);
  // clang-format on
  SubtractModulusIfAbove<32>(m, frame.s, frame.s[32], r);
}

void SquareAdx32(const MontgomeryWords& m, const uint64_t* a, uint64_t* r) {
  Frame32 frame;
  std::memcpy(frame.a, a, sizeof frame.a);
  std::memcpy(frame.n, m.n, sizeof frame.n);
  frame.n0 = m.n0;
  std::memset(frame.wide, 0, sizeof frame.wide);
  for (int c = 0; c < 3; ++c) {
    for (int j = 0; j < 8; ++j) {
      const int k = 8 * c + j;
      frame.twice[c][j] = (a[k] << 1) | (k > 0 ? a[k - 1] >> 63 : 0);
    }
  }
  for (int i = 0; i < 32; ++i) frame.top[i] = i < 8 ? 0 : a[i] & MaskOf(a[i / 8 * 8 - 1] >> 63);
  for (int h = 0; h < 4; ++h) {
    const uint64_t* w = a + 8 * h;
    const uint64_t top = MaskOf(w[7] >> 63);
    for (int j = 0; j < 8; ++j) {
      frame.doubled[h][j] = (w[j] << 1) | (j > 0 ? w[j - 1] >> 63 : 0);
      frame.next[h][j] = j < 7 ? w[j + 1] << 1 : 0;
      frame.diagonal_top[h][j] = j < 7 ? w[j] & top : 0;
    }
  }
  Frame32* f = &frame;
  // clang-format off
  __asm__ volatile(
      ORRERY_ADX32_WIDE_LOAD(0)
      ORRERY_ADX32_ROWS(ORRERY_ADX32_SQUARE_HALF, 0, 0,
                        r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      ORRERY_ADX32_WIDE_STORE(8, rbx, rcx, r8, r9, r10, r11, r12, r13, r14)

      ORRERY_ADX32_WIDE_LOAD(1)
      ORRERY_ADX32_ROWS(ORRERY_ADX32_SQUARE_TWICE_TOP, 1, 0,
                        r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      "clc\n\t"
      ORRERY_ADX32_WIDE_CHAIN(1, 0, rcx, r8, r9, r10, r11, r12, r13, r14)
      ORRERY_ADX32_ROWS(ORRERY_ADX32_SQUARE_HALF, 1, 1,
                        rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)
      ORRERY_ADX32_WIDE_STORE(24, r14, r15, rbx, rcx, r8, r9, r10, r11, r12)

      ORRERY_ADX32_WIDE_LOAD(2)
      ORRERY_ADX32_ROWS(ORRERY_ADX32_SQUARE_TWICE, 2, 0,
                        r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      "clc\n\t"
      ORRERY_ADX32_WIDE_CHAIN(2, 0, rcx, r8, r9, r10, r11, r12, r13, r14)
      ORRERY_ADX32_CARRY_OUT
      ORRERY_ADX32_ROWS(ORRERY_ADX32_SQUARE_TWICE_TOP, 2, 1,
                        rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)
      ORRERY_ADX32_CARRY_IN
      ORRERY_ADX32_WIDE_CHAIN(2, 1, r15, rbx, rcx, r8, r9, r10, r11, r12)
      ORRERY_ADX32_ROWS(ORRERY_ADX32_SQUARE_HALF, 2, 2,
                        r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13)
      ORRERY_ADX32_WIDE_STORE(40, r12, r13, r14, r15, rbx, rcx, r8, r9, r10)

      ORRERY_ADX32_WIDE_LOAD(3)
      ORRERY_ADX32_ROWS(ORRERY_ADX32_SQUARE_TWICE, 3, 0,
                        r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      "clc\n\t"
      ORRERY_ADX32_WIDE_CHAIN(3, 0, rcx, r8, r9, r10, r11, r12, r13, r14)
      ORRERY_ADX32_CARRY_OUT
      ORRERY_ADX32_ROWS(ORRERY_ADX32_SQUARE_TWICE, 3, 1,
                        rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)
      ORRERY_ADX32_CARRY_IN
      ORRERY_ADX32_WIDE_CHAIN(3, 1, r15, rbx, rcx, r8, r9, r10, r11, r12)
      ORRERY_ADX32_CARRY_OUT
      ORRERY_ADX32_ROWS(ORRERY_ADX32_SQUARE_TWICE_TOP, 3, 2,
                        r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13)
      ORRERY_ADX32_CARRY_IN
      ORRERY_ADX32_WIDE_CHAIN(3, 2, r13, r14, r15, rbx, rcx, r8, r9, r10)
      ORRERY_ADX32_ROWS(ORRERY_ADX32_SQUARE_HALF, 3, 3,
                        r12, r13, r14, r15, rbx, rcx, r8, r9, r10, r11)
      ORRERY_ADX32_WIDE_STORE(56, r10, r11, r12, r13, r14, r15, rbx, rcx, r8)
      :
      : [f] "r"(f)
      : ORRERY_ADX16_CLOBBERS);
  // clang-format on
  std::memcpy(frame.s, frame.wide, sizeof frame.s);
  frame.row = frame.wide + 33;
  frame.blocks = 4;
  frame.carry = 0;
  frame.wide_carry = 0;
  // clang-format off
  __asm__ volatile(
      "1:\n\t"
      ORRERY_ADX32_BLOCK(ORRERY_ADX32_REDUCE_FIRST, ORRERY_ADX32_REDUCE_LATER,
                         ORRERY_ADX32_REDUCE_LATER, ORRERY_ADX32_REDUCE_LATER,
                         ORRERY_ADX32_REDUCE_END)
      "addq $64, 1104(%[f])\n\t"
      "decq 1112(%[f])\n\t"
      "jnz 1b\n\t"
      :
      : [f] "r"(f)
      : ORRERY_ADX16_CLOBBERS);
  // clang-format on
  SubtractModulusIfAbove<32>(m, frame.s, frame.s[32], r);
}

#undef ORRERY_ADX32_BLOCK
#undef ORRERY_ADX32_PRODUCT_END
#undef ORRERY_ADX32_REDUCE_END
#undef ORRERY_ADX32_REDUCE_LATER
#undef ORRERY_ADX32_REDUCE_FIRST
#undef ORRERY_ADX32_WIDE_CHAIN
#undef ORRERY_ADX32_WIDE_STORE
#undef ORRERY_ADX32_WIDE_LOAD
#undef ORRERY_ADX32_SQUARE_HALF
#undef ORRERY_ADX32_SQUARE_TWICE_TOP
#undef ORRERY_ADX32_SQUARE_TWICE
#undef ORRERY_ADX32_WIDE
#undef ORRERY_ADX32_CLOSE_TOP
#undef ORRERY_ADX32_TWICE_CHUNK
#undef ORRERY_ADX32_A
#undef ORRERY_ADX32_HALF
#undef ORRERY_ADX32_CARRY_IN
#undef ORRERY_ADX32_CARRY_OUT
#undef ORRERY_ADX32_WAITING
#undef ORRERY_ADX32_WORD
#undef ORRERY_ADX32_ROWS
#undef ORRERY_ADX32_LATER
#undef ORRERY_ADX32_FIRST
#undef ORRERY_ADX32_LOAD_A

#undef ORRERY_ADX8_SQUARE_ROW
#undef ORRERY_ADX8_FINISH

#undef ORRERY_ADX16_CLOBBERS
#undef ORRERY_ADX16_ZERO_WINDOW
#undef ORRERY_ADX16_LAST_BLOCK
#undef ORRERY_ADX16_ADD_WAITING
#undef ORRERY_ADX16_NEXT_BLOCK
#undef ORRERY_ADX16_ROWS
#undef ORRERY_ADX16_SQUARE_LOW
#undef ORRERY_ADX16_MULTIPLY
#undef ORRERY_ADX16_DIAGONAL
#undef ORRERY_ADX16_HALF
#undef ORRERY_ADX_HALF
#undef ORRERY_ADX_HALF_CLOSE
#undef ORRERY_ADX_HALF0
#undef ORRERY_ADX_HALF1
#undef ORRERY_ADX_HALF2
#undef ORRERY_ADX_HALF3
#undef ORRERY_ADX_HALF4
#undef ORRERY_ADX_HALF5
#undef ORRERY_ADX_HALF6
#undef ORRERY_ADX_HALF7
#undef ORRERY_ADX_TWICE2
#undef ORRERY_ADX_TWICE3
#undef ORRERY_ADX_TWICE4
#undef ORRERY_ADX_TWICE5
#undef ORRERY_ADX_TWICE6
#undef ORRERY_ADX_TWICE7
#undef ORRERY_ADX_TWICE
#undef ORRERY_ADX_NEXT
#undef ORRERY_ADX16_SQUARE_FIRST
#undef ORRERY_ADX16_SQUARE_LAST
#undef ORRERY_ADX16_REDUCE_HIGH
#undef ORRERY_ADX16_PRODUCT_HIGH
#undef ORRERY_ADX16_PRODUCT_LOW
#undef ORRERY_ADX16_STORE
#undef ORRERY_ADX16_QUOTIENT
#undef ORRERY_ADX16_LOAD_Q
#undef ORRERY_ADX16_LOAD_A
#undef ORRERY_ADX16_PASS_HIGH
#undef ORRERY_ADX16_CLOSE
#undef ORRERY_ADX16_ZERO
#undef ORRERY_ADX_ROW
#undef ORRERY_ADX_PASS
#undef ORRERY_ADX_STEP

bool AdxAvailable() {
  static const bool available = GetCpuFeatures().bmi2 && GetCpuFeatures().adx;
  return available;
}

#endif

}  // namespace orrery::montgomery
