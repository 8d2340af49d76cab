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

// The 32- and 64-word products. Unrolled whole like ProductAdx16, they
// would be four and sixteen times that code and no longer fit the
// instruction cache beside the rest of an exponentiation, so their blocks
// of eight rows (four and eight) run in a loop, and each block in one pass
// a column chunk b[8c .. 8c+7] and n[8c .. 8c+7]; the first pass finds the
// block's quotient words, as in ProductAdx16, and each pass starts where
// the one before it left the window, so the passes meet without moves (the
// names turn by eight positions a pass, and the window goes to the frame
// and back at the ends of a block, which keeps every turn of the loop on
// the same names).
//
// The frame holds the running sum by position relative to the block's
// first row (FrameWide::s), so the same code serves every block: a pass
// stores its final words where the next block reads them, eight positions
// lower, and the words above the window come in one addition chain after
// each pass but the last, when the window has reached them. The rows read
// a through a pointer in the frame that moves by a block a turn. Unlike in
// ProductAdx16, the sum above a chain is still unadded when the chain runs,
// so its carry can be one: the frame keeps it for the next chain, which
// starts one position above. The last chain reaches the top word of the
// sum of the blocks before, position 8i + k in block i of a k-word kernel;
// that sum and what the block has added below the last chunk are each
// below 2^(64 (8i + k) + 1), so nothing carries out of it.
//
// The two sizes share their macros, which read the frame (FrameWide<K>) at
// offsets that the assembly statements take as operands
// (ORRERY_ADXW_OFFSETS, written %c[name]), and differ in the passes a
// block has (ORRERY_ADXW_BLOCK32, and ORRERY_ADXW_BLOCK64 for the reduction
// of SquareAdx64; ProductAdx64's rows are twice as long, and it loops over
// its passes, below). A macro argument
// that holds an offset operand must not meet a parameter named c, which
// would replace the c of %c, so the passes are called `pass`.

// clang-format off

#define ORRERY_ADXW_LOAD_A(j)            \
  "movq %c[row_at](%[f]), %%rdx\n\t"     \
  "movq 8*" #j "(%%rdx), %%rdx\n\t"

// Row j of the first pass of a block: t += a[i] b[0..7], then t += q n[0..7]
// for q = t0 n0, which clears t0.
#define ORRERY_ADXW_FIRST(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADXW_LOAD_A(j)                                                      \
  ORRERY_ADX16_ZERO(x)                                                       \
  ORRERY_ADX_PASS(%c[b_at], t0, t1, t2, t3, t4, t5, t6, t7, t8)              \
  ORRERY_ADX16_CLOSE(t8, x)                                                  \
  "movq %%" #t0 ", %%rdx\n\t"                                                \
  "imulq %c[n0_at](%[f]), %%rdx\n\t"                                         \
  "movq %%rdx, %c[q_at]+8*" #j "(%[f])\n\t"                                  \
  "xorl %%eax, %%eax\n\t"                                                    \
  ORRERY_ADX_PASS(%c[n_at], t0, t1, t2, t3, t4, t5, t6, t7, t8)              \
  ORRERY_ADX16_CLOSE(t8, x)

// Row j of pass c > 0: t += a[i] b[8c .. 8c+7] + q n[8c .. 8c+7]; t0 is
// final and goes where the next block finds position 8c + j - 8.
#define ORRERY_ADXW_LATER(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADXW_LOAD_A(j)                                                      \
  ORRERY_ADX16_ZERO(x)                                                       \
  ORRERY_ADX_PASS(%c[b_at]+64*(pass), t0, t1, t2, t3, t4, t5, t6, t7, t8)    \
  ORRERY_ADX16_CLOSE(t8, x)                                                  \
  "movq %c[q_at]+8*" #j "(%[f]), %%rdx\n\t"                                  \
  "xorl %%eax, %%eax\n\t"                                                    \
  ORRERY_ADX_PASS(%c[n_at]+64*(pass), t0, t1, t2, t3, t4, t5, t6, t7, t8)    \
  ORRERY_ADX16_CLOSE(t8, x)                                                  \
  "movq %%" #t0 ", %c[s_at]+8*(8*" #pass "-8+" #j ")(%[f])\n\t"

#define ORRERY_ADXW_ROWS(ROW, bi, pass, R0, R1, R2, R3, R4, R5, R6, R7, R8, R9) \
  ROW(bi, pass, 0, R0, R1, R2, R3, R4, R5, R6, R7, R8, R9)                     \
  ROW(bi, pass, 1, R1, R2, R3, R4, R5, R6, R7, R8, R9, R0)                     \
  ROW(bi, pass, 2, R2, R3, R4, R5, R6, R7, R8, R9, R0, R1)                     \
  ROW(bi, pass, 3, R3, R4, R5, R6, R7, R8, R9, R0, R1, R2)                     \
  ROW(bi, pass, 4, R4, R5, R6, R7, R8, R9, R0, R1, R2, R3)                     \
  ROW(bi, pass, 5, R5, R6, R7, R8, R9, R0, R1, R2, R3, R4)                     \
  ROW(bi, pass, 6, R6, R7, R8, R9, R0, R1, R2, R3, R4, R5)                     \
  ROW(bi, pass, 7, R7, R8, R9, R0, R1, R2, R3, R4, R5, R6)

#define ORRERY_ADXW_WORD(p) "%c[s_at]+8*(" #p ")(%[f])"

// After pass c: positions 8c + 9 ... 8c + 16 of the blocks before into the
// window above t0, with the carry of the chain before (none before the
// first); the carry out waits in the frame.
#define ORRERY_ADXW_WAITING(pass, t1, t2, t3, t4, t5, t6, t7, t8) \
  "adcq " ORRERY_ADXW_WORD(8*(pass)+9) ", %%" #t1 "\n\t"           \
  "adcq " ORRERY_ADXW_WORD(8*(pass)+10) ", %%" #t2 "\n\t"          \
  "adcq " ORRERY_ADXW_WORD(8*(pass)+11) ", %%" #t3 "\n\t"          \
  "adcq " ORRERY_ADXW_WORD(8*(pass)+12) ", %%" #t4 "\n\t"          \
  "adcq " ORRERY_ADXW_WORD(8*(pass)+13) ", %%" #t5 "\n\t"          \
  "adcq " ORRERY_ADXW_WORD(8*(pass)+14) ", %%" #t6 "\n\t"          \
  "adcq " ORRERY_ADXW_WORD(8*(pass)+15) ", %%" #t7 "\n\t"          \
  "adcq " ORRERY_ADXW_WORD(8*(pass)+16) ", %%" #t8 "\n\t"
#define ORRERY_ADXW_CARRY_OUT \
  "movl $0, %%eax\n\t"        \
  "adcl $0, %%eax\n\t"        \
  "movq %%rax, %c[carry_at](%[f])\n\t"
#define ORRERY_ADXW_CARRY_IN "btq $0, %c[carry_at](%[f])\n\t"

// Pass c of a block, not its last, and the chain after it; CARRY_IN is
// "clc" for the first.
#define ORRERY_ADXW_PASS_CHAIN(ROW, pass, CARRY_IN, R0, R1, R2, R3, R4, R5, R6, R7, R8, R9) \
  ORRERY_ADXW_ROWS(ROW, 0, pass, R0, R1, R2, R3, R4, R5, R6, R7, R8, R9)                  \
  CARRY_IN                                                                                \
  ORRERY_ADXW_WAITING(pass, R9, R0, R1, R2, R3, R4, R5, R6)                               \
  ORRERY_ADXW_CARRY_OUT

#define ORRERY_ADXW_LOAD_WINDOW                 \
  "movq " ORRERY_ADXW_WORD(0) ", %%r8\n\t"      \
  "movq " ORRERY_ADXW_WORD(1) ", %%r9\n\t"      \
  "movq " ORRERY_ADXW_WORD(2) ", %%r10\n\t"     \
  "movq " ORRERY_ADXW_WORD(3) ", %%r11\n\t"     \
  "movq " ORRERY_ADXW_WORD(4) ", %%r12\n\t"     \
  "movq " ORRERY_ADXW_WORD(5) ", %%r13\n\t"     \
  "movq " ORRERY_ADXW_WORD(6) ", %%r14\n\t"     \
  "movq " ORRERY_ADXW_WORD(7) ", %%r15\n\t"     \
  "movq " ORRERY_ADXW_WORD(8) ", %%rbx\n\t"
#define ORRERY_ADXW_STORE_WINDOW(p, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  "movq %%" #t0 ", " ORRERY_ADXW_WORD((p)+0) "\n\t"                     \
  "movq %%" #t1 ", " ORRERY_ADXW_WORD((p)+1) "\n\t"                     \
  "movq %%" #t2 ", " ORRERY_ADXW_WORD((p)+2) "\n\t"                     \
  "movq %%" #t3 ", " ORRERY_ADXW_WORD((p)+3) "\n\t"                     \
  "movq %%" #t4 ", " ORRERY_ADXW_WORD((p)+4) "\n\t"                     \
  "movq %%" #t5 ", " ORRERY_ADXW_WORD((p)+5) "\n\t"                     \
  "movq %%" #t6 ", " ORRERY_ADXW_WORD((p)+6) "\n\t"                     \
  "movq %%" #t7 ", " ORRERY_ADXW_WORD((p)+7) "\n\t"                     \
  "movq %%" #t8 ", " ORRERY_ADXW_WORD((p)+8) "\n\t"

// A block of the 32- and of the 64-word kernels, starting and ending with
// the window in the frame: its passes by the row macros FIRST and LATER,
// and END(t1, ..., t8) on the window before it goes back.
#define ORRERY_ADXW_BLOCK32(FIRST, LATER, END)                                                  \
  ORRERY_ADXW_LOAD_WINDOW                                                                       \
  ORRERY_ADXW_PASS_CHAIN(FIRST, 0, "clc\n\t", r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)    \
  ORRERY_ADXW_PASS_CHAIN(LATER, 1, ORRERY_ADXW_CARRY_IN,                                        \
                         rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)                        \
  ORRERY_ADXW_PASS_CHAIN(LATER, 2, ORRERY_ADXW_CARRY_IN,                                        \
                         r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13)                        \
  ORRERY_ADXW_ROWS(LATER, 0, 3, r12, r13, r14, r15, rbx, rcx, r8, r9, r10, r11)                 \
  END(r11, r12, r13, r14, r15, rbx, rcx, r8)                                                    \
  ORRERY_ADXW_STORE_WINDOW(24, r10, r11, r12, r13, r14, r15, rbx, rcx, r8)
#define ORRERY_ADXW_BLOCK64(FIRST, LATER, END)                                                  \
  ORRERY_ADXW_LOAD_WINDOW                                                                       \
  ORRERY_ADXW_PASS_CHAIN(FIRST, 0, "clc\n\t", r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)    \
  ORRERY_ADXW_PASS_CHAIN(LATER, 1, ORRERY_ADXW_CARRY_IN,                                        \
                         rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)                        \
  ORRERY_ADXW_PASS_CHAIN(LATER, 2, ORRERY_ADXW_CARRY_IN,                                        \
                         r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13)                        \
  ORRERY_ADXW_PASS_CHAIN(LATER, 3, ORRERY_ADXW_CARRY_IN,                                        \
                         r12, r13, r14, r15, rbx, rcx, r8, r9, r10, r11)                        \
  ORRERY_ADXW_PASS_CHAIN(LATER, 4, ORRERY_ADXW_CARRY_IN,                                        \
                         r10, r11, r12, r13, r14, r15, rbx, rcx, r8, r9)                        \
  ORRERY_ADXW_PASS_CHAIN(LATER, 5, ORRERY_ADXW_CARRY_IN,                                        \
                         r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)                        \
  ORRERY_ADXW_PASS_CHAIN(LATER, 6, ORRERY_ADXW_CARRY_IN,                                        \
                         rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)                        \
  ORRERY_ADXW_ROWS(LATER, 0, 7, r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13)                 \
  END(r13, r14, r15, rbx, rcx, r8, r9, r10)                                                     \
  ORRERY_ADXW_STORE_WINDOW(56, r12, r13, r14, r15, rbx, rcx, r8, r9, r10)

// The loop over a kernel's blocks.
#define ORRERY_ADXW_LOOP(BLOCK) \
  "1:\n\t"                      \
  BLOCK                         \
  "addq $64, %c[row_at](%[f])\n\t" \
  "decq %c[blocks_at](%[f])\n\t"   \
  "jnz 1b\n\t"

// The product's blocks end with the window as it is.
#define ORRERY_ADXW_PRODUCT_END(t1, t2, t3, t4, t5, t6, t7, t8)

// The rows of a square's reduction: t += q n[8c .. 8c+7], with q = t0 n0
// found in the first pass (which clears t0) and t0 to the frame in the
// others.
#define ORRERY_ADXW_REDUCE_FIRST(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX16_ZERO(x)                                                              \
  "movq %%" #t0 ", %%rdx\n\t"                                                       \
  "imulq %c[n0_at](%[f]), %%rdx\n\t"                                                \
  "movq %%rdx, %c[q_at]+8*" #j "(%[f])\n\t"                                         \
  "xorl %%eax, %%eax\n\t"                                                           \
  ORRERY_ADX_PASS(%c[n_at], t0, t1, t2, t3, t4, t5, t6, t7, t8)                     \
  ORRERY_ADX16_CLOSE(t8, x)
#define ORRERY_ADXW_REDUCE_LATER(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX16_ZERO(x)                                                              \
  "movq %c[q_at]+8*" #j "(%[f]), %%rdx\n\t"                                         \
  "xorl %%eax, %%eax\n\t"                                                           \
  ORRERY_ADX_PASS(%c[n_at]+64*(pass), t0, t1, t2, t3, t4, t5, t6, t7, t8)           \
  ORRERY_ADX16_CLOSE(t8, x)                                                         \
  "movq %%" #t0 ", %c[s_at]+8*(8*" #pass "-8+" #j ")(%[f])\n\t"

// The end of a block of a square's reduction: the carries waiting from the
// block before, then the next eight words of a^2 (at FrameWide::row) into
// the window above t0; the carries out of both wait for the next block.
#define ORRERY_ADXW_REDUCE_END(t1, t2, t3, t4, t5, t6, t7, t8) \
  "movq %c[carry_at](%[f]), %%rax\n\t"                         \
  "addq %c[wide_carry_at](%[f]), %%rax\n\t"                    \
  "addq %%rax, %%" #t1 "\n\t"                                  \
  "adcq $0, %%" #t2 "\n\t"                                     \
  "adcq $0, %%" #t3 "\n\t"                                     \
  "adcq $0, %%" #t4 "\n\t"                                     \
  "adcq $0, %%" #t5 "\n\t"                                     \
  "adcq $0, %%" #t6 "\n\t"                                     \
  "adcq $0, %%" #t7 "\n\t"                                     \
  "adcq $0, %%" #t8 "\n\t"                                     \
  "movl $0, %%esi\n\t"                                         \
  "adcl $0, %%esi\n\t"                                         \
  "movq %c[row_at](%[f]), %%rdx\n\t"                           \
  "addq 0(%%rdx), %%" #t1 "\n\t"                               \
  "adcq 8(%%rdx), %%" #t2 "\n\t"                               \
  "adcq 16(%%rdx), %%" #t3 "\n\t"                              \
  "adcq 24(%%rdx), %%" #t4 "\n\t"                              \
  "adcq 32(%%rdx), %%" #t5 "\n\t"                              \
  "adcq 40(%%rdx), %%" #t6 "\n\t"                              \
  "adcq 48(%%rdx), %%" #t7 "\n\t"                              \
  "adcq 56(%%rdx), %%" #t8 "\n\t"                              \
  "adcl $0, %%esi\n\t"                                         \
  "movq %%rsi, %c[wide_carry_at](%[f])\n\t"

// clang-format on

namespace {

// The frame of the 32- and 64-word kernels.
template <uint32_t K>
struct FrameWide {
  uint64_t a[K];
  uint64_t b[K];  // unset in a square
  uint64_t n[K];
  uint64_t n0;
  uint64_t q[8];  // the quotient words of the current block
  // The running sum by position from the block's first row, and eight
  // zero words above it for the last chain of ProductAdx64's blocks.
  uint64_t s[K + 9];
  const uint64_t* row;  // a[8 i] in block i, or a square's wide[8 i + K + 1]
  uint64_t blocks;      // blocks still to run
  uint64_t carry;       // out of the last addition chain
  // A square's: the chunks 0 ... K/8 - 2 of 2a (word k with the top bit of
  // word k - 1), by row the row's word times the bit of 2a above the chunks
  // below its block, and by block h and row j as in Frame16: 2 a[8h .. 8h+7]
  // below 2^512 (without the bit from below the block), a[8h + j + 1] << 1
  // and a[8h + j] times the bit 2^512 of twice the block's words (zero for
  // j = 7).
  uint64_t twice[K / 8 - 1][8];
  uint64_t top[K];
  uint64_t doubled[K / 8][8];
  uint64_t next[K / 8][8];
  uint64_t diagonal_top[K / 8][8];
  uint64_t wide[2 * K + 1];  // a^2, and position 2K (zero) for the last window
  uint64_t wide_carry;       // into the words of a^2 still to be added
  // ProductAdx64's passes and SquareAdx64's a^2, whose rows read the words
  // that depend on the block and the pass from these fixed places: the
  // window's first position in wide (or s), the next pass's chunk of twice
  // (or b), the passes still to run, copies of that chunk (and of n's) and
  // of the block's rows of doubled, next and diagonal_top.
  uint64_t* window;
  const uint64_t* chunk;
  uint64_t passes;
  uint64_t chunk_now[8];
  uint64_t n_now[8];
  uint64_t doubled_now[8];
  uint64_t next_now[8];
  uint64_t diagonal_top_now[8];
};
// The rows find a[i] and top[i] through FrameWide::row.
static_assert(offsetof(FrameWide<32>, a) == 0 && offsetof(FrameWide<64>, a) == 0);
// ProductAdx64 finds n's chunks 512 bytes above b's.
static_assert(offsetof(FrameWide<64>, n) - offsetof(FrameWide<64>, b) == 512);

}  // namespace

// clang-format off
#define ORRERY_ADXW_OFFSETS(Frame)                                                        \
  [f] "r"(f), [b_at] "n"(offsetof(Frame, b)), [n_at] "n"(offsetof(Frame, n)),             \
  [n0_at] "n"(offsetof(Frame, n0)), [q_at] "n"(offsetof(Frame, q)),                       \
  [s_at] "n"(offsetof(Frame, s)), [row_at] "n"(offsetof(Frame, row)),                     \
  [blocks_at] "n"(offsetof(Frame, blocks)), [carry_at] "n"(offsetof(Frame, carry)),       \
  [twice_at] "n"(offsetof(Frame, twice)), [top_at] "n"(offsetof(Frame, top)),             \
  [doubled_at] "n"(offsetof(Frame, doubled)), [next_at] "n"(offsetof(Frame, next)),       \
  [diagonal_top_at] "n"(offsetof(Frame, diagonal_top)), [wide_at] "n"(offsetof(Frame, wide)), \
  [wide_carry_at] "n"(offsetof(Frame, wide_carry)), [window_at] "n"(offsetof(Frame, window)), \
  [chunk_at] "n"(offsetof(Frame, chunk)), [passes_at] "n"(offsetof(Frame, passes)),       \
  [chunk_now_at] "n"(offsetof(Frame, chunk_now)), [n_now_at] "n"(offsetof(Frame, n_now)), \
  [doubled_now_at] "n"(offsetof(Frame, doubled_now)),                                     \
  [next_now_at] "n"(offsetof(Frame, next_now)),                                           \
  [diagonal_top_now_at] "n"(offsetof(Frame, diagonal_top_now))
// clang-format on

namespace {

// SetSquareWords: a square's words of 2a in the frame (FrameWide's comment).
template <uint32_t K>
void SetSquareWords(const uint64_t* a, FrameWide<K>& frame) {
  for (uint32_t c = 0; c + 1 < K / 8; ++c) {
    for (uint32_t j = 0; j < 8; ++j) {
      const uint32_t k = 8 * c + j;
      frame.twice[c][j] = (a[k] << 1) | (k > 0 ? a[k - 1] >> 63 : 0);
    }
  }
  for (uint32_t i = 0; i < K; ++i) {
    frame.top[i] = i < 8 ? 0 : a[i] & MaskOf(a[i / 8 * 8 - 1] >> 63);
  }
  for (uint32_t h = 0; h < K / 8; ++h) {
    const uint64_t* w = a + 8 * h;
    const uint64_t top = MaskOf(w[7] >> 63);
    for (uint32_t j = 0; j < 8; ++j) {
      frame.doubled[h][j] = (w[j] << 1) | (j > 0 ? w[j - 1] >> 63 : 0);
      frame.next[h][j] = j < 7 ? w[j + 1] << 1 : 0;
      frame.diagonal_top[h][j] = j < 7 ? w[j] & top : 0;
    }
  }
}

// LoadProduct: a product's operands and modulus into the frame, with the
// running sum cleared and the block loop set to start at a's first row.
template <uint32_t K>
void LoadProduct(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b,
                 FrameWide<K>& frame) {
  std::memcpy(frame.a, a, sizeof frame.a);
  std::memcpy(frame.b, b, sizeof frame.b);
  std::memcpy(frame.n, m.n, sizeof frame.n);
  frame.n0 = m.n0;
  std::memset(frame.s, 0, sizeof frame.s);
  frame.row = frame.a;
  frame.blocks = K / 8;
  frame.carry = 0;
}

// LoadSquare: a square's operand, its words of 2a and the modulus into the
// frame, with a^2 cleared.
template <uint32_t K>
void LoadSquare(const MontgomeryWords& m, const uint64_t* a, FrameWide<K>& frame) {
  std::memcpy(frame.a, a, sizeof frame.a);
  std::memcpy(frame.n, m.n, sizeof frame.n);
  frame.n0 = m.n0;
  std::memset(frame.wide, 0, sizeof frame.wide);
  SetSquareWords<K>(a, frame);
}

// ReduceSquare: r = a^2 2^(-64 K) mod n from a^2 in frame.wide, by the
// product loop with the quotient rows alone.
template <uint32_t K>
void ReduceSquare(const MontgomeryWords& m, FrameWide<K>& frame, uint64_t* r) {
  using Frame = FrameWide<K>;
  std::memcpy(frame.s, frame.wide, sizeof(uint64_t) * (K + 1));
  frame.row = frame.wide + K + 1;
  frame.blocks = K / 8;
  frame.carry = 0;
  frame.wide_carry = 0;
  Frame* f = &frame;
  if constexpr (K == 32) {
    // clang-format off
    __asm__ volatile(
        ORRERY_ADXW_LOOP(ORRERY_ADXW_BLOCK32(ORRERY_ADXW_REDUCE_FIRST, ORRERY_ADXW_REDUCE_LATER,
                                             ORRERY_ADXW_REDUCE_END))
        :
        : ORRERY_ADXW_OFFSETS(Frame)
        : ORRERY_ADX16_CLOBBERS);
    // clang-format on
  } else {
    static_assert(K == 64);
    // clang-format off
    __asm__ volatile(
        ORRERY_ADXW_LOOP(ORRERY_ADXW_BLOCK64(ORRERY_ADXW_REDUCE_FIRST, ORRERY_ADXW_REDUCE_LATER,
                                             ORRERY_ADXW_REDUCE_END))
        :
        : ORRERY_ADXW_OFFSETS(Frame)
        : ORRERY_ADX16_CLOBBERS);
    // clang-format on
  }
  SubtractModulusIfAbove<K>(m, frame.s, frame.s[K], r);
}

}  // namespace

void ProductAdx32(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r) {
  using Frame = FrameWide<32>;
  Frame frame;
  LoadProduct<32>(m, a, b, frame);
  Frame* f = &frame;
  // clang-format off
  __asm__ volatile(
      ORRERY_ADXW_LOOP(ORRERY_ADXW_BLOCK32(ORRERY_ADXW_FIRST, ORRERY_ADXW_LATER,
                                           ORRERY_ADXW_PRODUCT_END))
      :
      : ORRERY_ADXW_OFFSETS(Frame)
      : ORRERY_ADX16_CLOBBERS);
  // clang-format on
  SubtractModulusIfAbove<32>(m, frame.s, frame.s[32], r);
}

// The 32-word square in two steps: a^2 whole, into 64 words of the frame
// (FrameWide::wide), and then its reduction by the loop of ProductAdx32 with
// the quotient rows alone. Unrolled, a square folded into the reduction the
// way SquareAdx16 does it would be too long for the instruction cache, and
// the reduction's rows are the same in every block, so only a^2 needs its
// own code: 528 word products, unrolled, and 1024 in the loop, instead of
// 2048.
//
// a^2 runs in the same blocks and passes, with absolute positions: in block
// i, the passes over the chunks below i add a[8i + j] times the chunks of
// 2a (with the bits carried between them, and the bit carried out of the
// last as a word of the row's own, FrameWide::top, in the window's top
// word), and the pass over chunk i the square of the block's own words by
// the half rows of SquareAdx16; there are no passes above it. The reduction
// then starts from wide[0 .. 32] where ProductAdx32 starts from zero, and
// adds the next eight words of a^2 at the end of each block, when the
// window has reached them; their carry, and that of the last chain of the
// block (here the sum above it is not yet whole either), wait in the frame
// for the end of the next block, one position above.

// clang-format off

// The half rows of SquareAdx16 on the square's frame (h up to 3).
#define ORRERY_ADX32_HALF(h, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX_HALF("%c[next_at]", "%c[doubled_at]", "%c[diagonal_top_at]", h, j,   \
                  t0, t1, t2, t3, t4, t5, t6, t7, t8, x)

#define ORRERY_ADX32_A(i) "movq 8*(" #i ")(%[f]), %%rdx\n\t"
#define ORRERY_ADX32_WIDE(p) "%c[wide_at]+8*(" #p ")(%[f])"

// t += a[8 bi + j] (chunk c of 2a), the chains left open.
#define ORRERY_ADX32_TWICE_CHUNK(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX32_A(8*(bi)+(j))                                                         \
  ORRERY_ADX16_ZERO(x)                                                               \
  ORRERY_ADX_PASS(%c[twice_at]+64*(pass), t0, t1, t2, t3, t4, t5, t6, t7, t8)

// The chains closed with the row's word for the bit of 2a above the
// block's chunks, where chunk c is the last below the block.
#define ORRERY_ADX32_CLOSE_TOP(bi, j, t8, x)             \
  "movq %c[top_at]+8*(8*" #bi "+" #j ")(%[f]), %%rax\n\t" \
  "adcxq %%rax, %%" #t8 "\n\t"                           \
  "movl $0, %%eax\n\t"                                   \
  "adoxq %%rax, %%" #x "\n\t"                            \
  "adcq $0, %%" #x "\n\t"

// The rows of a^2, in the argument order of ORRERY_ADXW_ROWS; t0 is final
// for the block and goes to its position.
#define ORRERY_ADX32_SQUARE_TWICE(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX32_TWICE_CHUNK(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)        \
  ORRERY_ADX16_CLOSE(t8, x)                                                           \
  "movq %%" #t0 ", " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+(j)) "\n\t"
#define ORRERY_ADX32_SQUARE_TWICE_TOP(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX32_TWICE_CHUNK(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)            \
  ORRERY_ADX32_CLOSE_TOP(bi, j, t8, x)                                                    \
  "movq %%" #t0 ", " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+(j)) "\n\t"
#define ORRERY_ADX32_SQUARE_HALF(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADX32_A(8*(bi)+(j))                                                         \
  ORRERY_ADX16_ZERO(x)                                                               \
  ORRERY_ADX32_HALF(bi, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)                    \
  "movq %%" #t0 ", " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+(j)) "\n\t"

// The window of a^2: loaded at the start of block bi, stored from position
// p at its end, and the chain after pass c, as in ProductAdx32.
#define ORRERY_ADX32_WIDE_LOAD(bi)                  \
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
  "movq %%" #t0 ", " ORRERY_ADX32_WIDE((p)+0) "\n\t"                   \
  "movq %%" #t1 ", " ORRERY_ADX32_WIDE((p)+1) "\n\t"                   \
  "movq %%" #t2 ", " ORRERY_ADX32_WIDE((p)+2) "\n\t"                   \
  "movq %%" #t3 ", " ORRERY_ADX32_WIDE((p)+3) "\n\t"                   \
  "movq %%" #t4 ", " ORRERY_ADX32_WIDE((p)+4) "\n\t"                   \
  "movq %%" #t5 ", " ORRERY_ADX32_WIDE((p)+5) "\n\t"                   \
  "movq %%" #t6 ", " ORRERY_ADX32_WIDE((p)+6) "\n\t"                   \
  "movq %%" #t7 ", " ORRERY_ADX32_WIDE((p)+7) "\n\t"                   \
  "movq %%" #t8 ", " ORRERY_ADX32_WIDE((p)+8) "\n\t"
#define ORRERY_ADX32_WIDE_CHAIN(bi, pass, t1, t2, t3, t4, t5, t6, t7, t8) \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+9) ", %%" #t1 "\n\t"          \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+10) ", %%" #t2 "\n\t"         \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+11) ", %%" #t3 "\n\t"         \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+12) ", %%" #t4 "\n\t"         \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+13) ", %%" #t5 "\n\t"         \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+14) ", %%" #t6 "\n\t"         \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+15) ", %%" #t7 "\n\t"         \
  "adcq " ORRERY_ADX32_WIDE(8*(bi)+8*(pass)+16) ", %%" #t8 "\n\t"

// clang-format on

void SquareAdx32(const MontgomeryWords& m, const uint64_t* a, uint64_t* r) {
  using Frame = FrameWide<32>;
  Frame frame;
  LoadSquare<32>(m, a, frame);
  Frame* f = &frame;
  // clang-format off
  __asm__ volatile(
      ORRERY_ADX32_WIDE_LOAD(0)
      ORRERY_ADXW_ROWS(ORRERY_ADX32_SQUARE_HALF, 0, 0,
                       r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      ORRERY_ADX32_WIDE_STORE(8, rbx, rcx, r8, r9, r10, r11, r12, r13, r14)

      ORRERY_ADX32_WIDE_LOAD(1)
      ORRERY_ADXW_ROWS(ORRERY_ADX32_SQUARE_TWICE_TOP, 1, 0,
                       r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      "clc\n\t"
      ORRERY_ADX32_WIDE_CHAIN(1, 0, rcx, r8, r9, r10, r11, r12, r13, r14)
      ORRERY_ADXW_ROWS(ORRERY_ADX32_SQUARE_HALF, 1, 1,
                       rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)
      ORRERY_ADX32_WIDE_STORE(24, r14, r15, rbx, rcx, r8, r9, r10, r11, r12)

      ORRERY_ADX32_WIDE_LOAD(2)
      ORRERY_ADXW_ROWS(ORRERY_ADX32_SQUARE_TWICE, 2, 0,
                       r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      "clc\n\t"
      ORRERY_ADX32_WIDE_CHAIN(2, 0, rcx, r8, r9, r10, r11, r12, r13, r14)
      ORRERY_ADXW_CARRY_OUT
      ORRERY_ADXW_ROWS(ORRERY_ADX32_SQUARE_TWICE_TOP, 2, 1,
                       rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)
      ORRERY_ADXW_CARRY_IN
      ORRERY_ADX32_WIDE_CHAIN(2, 1, r15, rbx, rcx, r8, r9, r10, r11, r12)
      ORRERY_ADXW_ROWS(ORRERY_ADX32_SQUARE_HALF, 2, 2,
                       r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13)
      ORRERY_ADX32_WIDE_STORE(40, r12, r13, r14, r15, rbx, rcx, r8, r9, r10)

      ORRERY_ADX32_WIDE_LOAD(3)
      ORRERY_ADXW_ROWS(ORRERY_ADX32_SQUARE_TWICE, 3, 0,
                       r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
      "clc\n\t"
      ORRERY_ADX32_WIDE_CHAIN(3, 0, rcx, r8, r9, r10, r11, r12, r13, r14)
      ORRERY_ADXW_CARRY_OUT
      ORRERY_ADXW_ROWS(ORRERY_ADX32_SQUARE_TWICE, 3, 1,
                       rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)
      ORRERY_ADXW_CARRY_IN
      ORRERY_ADX32_WIDE_CHAIN(3, 1, r15, rbx, rcx, r8, r9, r10, r11, r12)
      ORRERY_ADXW_CARRY_OUT
      ORRERY_ADXW_ROWS(ORRERY_ADX32_SQUARE_TWICE_TOP, 3, 2,
                       r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13)
      ORRERY_ADXW_CARRY_IN
      ORRERY_ADX32_WIDE_CHAIN(3, 2, r13, r14, r15, rbx, rcx, r8, r9, r10)
      ORRERY_ADXW_ROWS(ORRERY_ADX32_SQUARE_HALF, 3, 3,
                       r12, r13, r14, r15, rbx, rcx, r8, r9, r10, r11)
      ORRERY_ADX32_WIDE_STORE(56, r10, r11, r12, r13, r14, r15, rbx, rcx, r8)
      :
      : ORRERY_ADXW_OFFSETS(Frame)
      : ORRERY_ADX16_CLOBBERS);
  // clang-format on
  ReduceSquare<32>(m, frame, r);
}

#if ORRERY_MONTGOMERY_ADX64

// The 64-word square: a^2 and its reduction as in SquareAdx32, but a^2
// unrolled would be five times SquareAdx32's, so its blocks are one
// assembly statement run for each (block 0, which has only its half rows,
// another), and the passes over the chunks below the block's last one a
// loop in it. The names of the window turn by eight positions a pass, so
// the loop turns them back by moves at its end; and the rows read what
// depends on the block or the pass from fixed places in the frame, where
// the loop copies the next chunk of 2a and the C++ the block's half-row
// words, because no register is left to point at them. That is 2080 word
// products for a^2 instead of 4096.

// clang-format off

#define ORRERY_ADX64_WINDOW "movq %c[window_at](%[f]), %%rax\n\t"

// Row j of a pass below the block's own chunk: t += a[8 bi + j] (the chunk
// of 2a in FrameWide::chunk_now), with the chains closed plainly (CLOSE),
// or (CLOSE_TOP) with the row's word for the bit of 2a above the block's
// chunks; t0 goes to position j of the window.
#define ORRERY_ADX64_TWICE(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADXW_LOAD_A(j)                                                       \
  ORRERY_ADX16_ZERO(x)                                                        \
  ORRERY_ADX_PASS(%c[chunk_now_at], t0, t1, t2, t3, t4, t5, t6, t7, t8)       \
  ORRERY_ADX16_CLOSE(t8, x)                                                   \
  ORRERY_ADX64_WINDOW                                                         \
  "movq %%" #t0 ", 8*" #j "(%%rax)\n\t"
#define ORRERY_ADX64_TWICE_TOP(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADXW_LOAD_A(j)                                                           \
  ORRERY_ADX16_ZERO(x)                                                            \
  ORRERY_ADX_PASS(%c[chunk_now_at], t0, t1, t2, t3, t4, t5, t6, t7, t8)           \
  "movq %c[row_at](%[f]), %%rax\n\t"                                              \
  "movq %c[top_at]+8*" #j "(%%rax), %%rax\n\t"                                    \
  "adcxq %%rax, %%" #t8 "\n\t"                                                    \
  "movl $0, %%eax\n\t"                                                            \
  "adoxq %%rax, %%" #x "\n\t"                                                     \
  "adcq $0, %%" #x "\n\t"                                                         \
  ORRERY_ADX64_WINDOW                                                             \
  "movq %%" #t0 ", 8*" #j "(%%rax)\n\t"

// Row j of the block's own chunk: the half rows of SquareAdx16 on the
// block's words.
#define ORRERY_ADX64_HALF(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x)              \
  ORRERY_ADXW_LOAD_A(j)                                                                   \
  ORRERY_ADX16_ZERO(x)                                                                    \
  ORRERY_ADX_HALF("%c[next_now_at]", "%c[doubled_now_at]", "%c[diagonal_top_now_at]", 0, j, \
                  t0, t1, t2, t3, t4, t5, t6, t7, t8, x)                                  \
  ORRERY_ADX64_WINDOW                                                                     \
  "movq %%" #t0 ", 8*" #j "(%%rax)\n\t"

// The chunk of 2a for the next pass into FrameWide::chunk_now.
#define ORRERY_ADX64_COPY_CHUNK                   \
  "movq %c[chunk_at](%[f]), %%rsi\n\t"            \
  "movq 0(%%rsi), %%rax\n\t"                      \
  "movq %%rax, %c[chunk_now_at]+0(%[f])\n\t"      \
  "movq 8(%%rsi), %%rax\n\t"                      \
  "movq %%rax, %c[chunk_now_at]+8(%[f])\n\t"      \
  "movq 16(%%rsi), %%rax\n\t"                     \
  "movq %%rax, %c[chunk_now_at]+16(%[f])\n\t"     \
  "movq 24(%%rsi), %%rax\n\t"                     \
  "movq %%rax, %c[chunk_now_at]+24(%[f])\n\t"     \
  "movq 32(%%rsi), %%rax\n\t"                     \
  "movq %%rax, %c[chunk_now_at]+32(%[f])\n\t"     \
  "movq 40(%%rsi), %%rax\n\t"                     \
  "movq %%rax, %c[chunk_now_at]+40(%[f])\n\t"     \
  "movq 48(%%rsi), %%rax\n\t"                     \
  "movq %%rax, %c[chunk_now_at]+48(%[f])\n\t"     \
  "movq 56(%%rsi), %%rax\n\t"                     \
  "movq %%rax, %c[chunk_now_at]+56(%[f])\n\t"

// After a pass from r8: the positions above the window's first (in rcx,
// r8 ... r14) take the words 9 ... 16 of the window in wide, with the
// carry waiting in the frame.
#define ORRERY_ADX64_CHAIN         \
  ORRERY_ADX64_WINDOW              \
  ORRERY_ADXW_CARRY_IN             \
  "adcq 72(%%rax), %%rcx\n\t"      \
  "adcq 80(%%rax), %%r8\n\t"       \
  "adcq 88(%%rax), %%r9\n\t"       \
  "adcq 96(%%rax), %%r10\n\t"      \
  "adcq 104(%%rax), %%r11\n\t"     \
  "adcq 112(%%rax), %%r12\n\t"     \
  "adcq 120(%%rax), %%r13\n\t"     \
  "adcq 128(%%rax), %%r14\n\t"

// The window of the pass after, rbx rcx r8 ... r14, back to r8 ... rbx
// (rcx is the next row's carry word, and r15 the last row's t0).
#define ORRERY_ADX64_TURN_BACK \
  "movq %%r13, %%r15\n\t"      \
  "movq %%r11, %%r13\n\t"      \
  "movq %%r9, %%r11\n\t"       \
  "movq %%rcx, %%r9\n\t"       \
  "movq %%rbx, %%rax\n\t"      \
  "movq %%r14, %%rbx\n\t"      \
  "movq %%r12, %%r14\n\t"      \
  "movq %%r10, %%r12\n\t"      \
  "movq %%r8, %%r10\n\t"       \
  "movq %%rax, %%r8\n\t"

// The window at the end of a block, from t0, to positions 8 ... 16 of the
// window in wide.
#define ORRERY_ADX64_STORE_WINDOW(t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  ORRERY_ADX64_WINDOW                                                 \
  "movq %%" #t0 ", 64(%%rax)\n\t"                                     \
  "movq %%" #t1 ", 72(%%rax)\n\t"                                     \
  "movq %%" #t2 ", 80(%%rax)\n\t"                                     \
  "movq %%" #t3 ", 88(%%rax)\n\t"                                     \
  "movq %%" #t4 ", 96(%%rax)\n\t"                                     \
  "movq %%" #t5 ", 104(%%rax)\n\t"                                    \
  "movq %%" #t6 ", 112(%%rax)\n\t"                                    \
  "movq %%" #t7 ", 120(%%rax)\n\t"                                    \
  "movq %%" #t8 ", 128(%%rax)\n\t"

// clang-format on

// The 64-word product: ProductAdx32's blocks, but with eight passes
// unrolled a block would outgrow the instruction cache (27 kB, at half the
// speed of the portable kernel), so the passes after the first are a loop,
// which turns the names back as SquareAdx64's does and copies the pass's
// chunks of b and n to FrameWide::chunk_now and n_now. The last pass runs
// the chain of the others too, on the zero words above s[64], where it adds
// nothing.

// clang-format off

// Row j of a pass after the first: ORRERY_ADXW_LATER on the copied chunks,
// t0 to position j of the window (8c - 8 in s, for pass c).
#define ORRERY_ADX64_PRODUCT_LATER(bi, pass, j, t0, t1, t2, t3, t4, t5, t6, t7, t8, x) \
  ORRERY_ADXW_LOAD_A(j)                                                               \
  ORRERY_ADX16_ZERO(x)                                                                \
  ORRERY_ADX_PASS(%c[chunk_now_at], t0, t1, t2, t3, t4, t5, t6, t7, t8)               \
  ORRERY_ADX16_CLOSE(t8, x)                                                           \
  "movq %c[q_at]+8*" #j "(%[f]), %%rdx\n\t"                                           \
  "xorl %%eax, %%eax\n\t"                                                             \
  ORRERY_ADX_PASS(%c[n_now_at], t0, t1, t2, t3, t4, t5, t6, t7, t8)                   \
  ORRERY_ADX16_CLOSE(t8, x)                                                           \
  ORRERY_ADX64_WINDOW                                                                 \
  "movq %%" #t0 ", 8*" #j "(%%rax)\n\t"

// The chunks of b and n for the next pass.
#define ORRERY_ADX64_COPY_B_N(k)                           \
  "movq " #k "(%%rsi), %%rax\n\t"                          \
  "movq %%rax, %c[chunk_now_at]+" #k "(%[f])\n\t"          \
  "movq 512+" #k "(%%rsi), %%rax\n\t"                      \
  "movq %%rax, %c[n_now_at]+" #k "(%[f])\n\t"

// The block of ProductAdx64, as ORRERY_ADXW_BLOCK64.
#define ORRERY_ADX64_PRODUCT_BLOCK                                                      \
  ORRERY_ADXW_LOAD_WINDOW                                                               \
  ORRERY_ADXW_PASS_CHAIN(ORRERY_ADXW_FIRST, 0, "clc\n\t",                               \
                         r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)                \
  ORRERY_ADX64_TURN_BACK                                                                \
  "leaq %c[s_at](%[f]), %%rax\n\t"                                                      \
  "movq %%rax, %c[window_at](%[f])\n\t"                                                 \
  "leaq %c[b_at]+64(%[f]), %%rax\n\t"                                                   \
  "movq %%rax, %c[chunk_at](%[f])\n\t"                                                  \
  "movq $7, %c[passes_at](%[f])\n\t"                                                    \
  "2:\n\t"                                                                              \
  "movq %c[chunk_at](%[f]), %%rsi\n\t"                                                  \
  ORRERY_ADX64_COPY_B_N(0) ORRERY_ADX64_COPY_B_N(8)                                     \
  ORRERY_ADX64_COPY_B_N(16) ORRERY_ADX64_COPY_B_N(24)                                   \
  ORRERY_ADX64_COPY_B_N(32) ORRERY_ADX64_COPY_B_N(40)                                   \
  ORRERY_ADX64_COPY_B_N(48) ORRERY_ADX64_COPY_B_N(56)                                   \
  ORRERY_ADXW_ROWS(ORRERY_ADX64_PRODUCT_LATER, 0, 0,                                    \
                   r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)                      \
  ORRERY_ADX64_WINDOW                                                                   \
  ORRERY_ADXW_CARRY_IN                                                                  \
  "adcq 136(%%rax), %%rcx\n\t"                                                          \
  "adcq 144(%%rax), %%r8\n\t"                                                           \
  "adcq 152(%%rax), %%r9\n\t"                                                           \
  "adcq 160(%%rax), %%r10\n\t"                                                          \
  "adcq 168(%%rax), %%r11\n\t"                                                          \
  "adcq 176(%%rax), %%r12\n\t"                                                          \
  "adcq 184(%%rax), %%r13\n\t"                                                          \
  "adcq 192(%%rax), %%r14\n\t"                                                          \
  ORRERY_ADXW_CARRY_OUT                                                                 \
  ORRERY_ADX64_TURN_BACK                                                                \
  "addq $64, %c[window_at](%[f])\n\t"                                                   \
  "addq $64, %c[chunk_at](%[f])\n\t"                                                    \
  "decq %c[passes_at](%[f])\n\t"                                                        \
  "jnz 2b\n\t"                                                                          \
  ORRERY_ADXW_STORE_WINDOW(56, r8, r9, r10, r11, r12, r13, r14, r15, rbx)

// clang-format on

void ProductAdx64(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r) {
  using Frame = FrameWide<64>;
  Frame frame;
  LoadProduct<64>(m, a, b, frame);
  Frame* f = &frame;
  // clang-format off
  __asm__ volatile(
      ORRERY_ADXW_LOOP(ORRERY_ADX64_PRODUCT_BLOCK)
      :
      : ORRERY_ADXW_OFFSETS(Frame)
      : ORRERY_ADX16_CLOBBERS);
  // clang-format on
  SubtractModulusIfAbove<64>(m, frame.s, frame.s[64], r);
}

void SquareAdx64(const MontgomeryWords& m, const uint64_t* a, uint64_t* r) {
  using Frame = FrameWide<64>;
  Frame frame;
  LoadSquare<64>(m, a, frame);
  Frame* f = &frame;
  for (uint32_t block = 0; block < 8; ++block) {
    std::memcpy(frame.doubled_now, frame.doubled[block], sizeof frame.doubled_now);
    std::memcpy(frame.next_now, frame.next[block], sizeof frame.next_now);
    std::memcpy(frame.diagonal_top_now, frame.diagonal_top[block], sizeof frame.diagonal_top_now);
    frame.row = frame.a + 8 * block;
    frame.window = frame.wide + 8 * block;
    if (block == 0) {
      // clang-format off
      __asm__ volatile(
          ORRERY_ADX16_ZERO_WINDOW
          ORRERY_ADXW_ROWS(ORRERY_ADX64_HALF, 0, 0,
                           r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
          ORRERY_ADX64_STORE_WINDOW(rbx, rcx, r8, r9, r10, r11, r12, r13, r14)
          :
          : ORRERY_ADXW_OFFSETS(Frame)
          : ORRERY_ADX16_CLOBBERS);
      // clang-format on
      continue;
    }
    frame.chunk = frame.twice[0];
    frame.passes = block - 1;
    frame.carry = 0;
    // clang-format off
    __asm__ volatile(
        ORRERY_ADX64_WINDOW
        "movq 0(%%rax), %%r8\n\t"
        "movq 8(%%rax), %%r9\n\t"
        "movq 16(%%rax), %%r10\n\t"
        "movq 24(%%rax), %%r11\n\t"
        "movq 32(%%rax), %%r12\n\t"
        "movq 40(%%rax), %%r13\n\t"
        "movq 48(%%rax), %%r14\n\t"
        "movq 56(%%rax), %%r15\n\t"
        "movq 64(%%rax), %%rbx\n\t"
        "cmpq $0, %c[passes_at](%[f])\n\t"
        "jz 2f\n\t"
        "1:\n\t"
        ORRERY_ADX64_COPY_CHUNK
        ORRERY_ADXW_ROWS(ORRERY_ADX64_TWICE, 0, 0,
                         r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
        ORRERY_ADX64_CHAIN
        ORRERY_ADXW_CARRY_OUT
        ORRERY_ADX64_TURN_BACK
        "addq $64, %c[window_at](%[f])\n\t"
        "addq $64, %c[chunk_at](%[f])\n\t"
        "decq %c[passes_at](%[f])\n\t"
        "jnz 1b\n\t"
        "2:\n\t"
        ORRERY_ADX64_COPY_CHUNK
        ORRERY_ADXW_ROWS(ORRERY_ADX64_TWICE_TOP, 0, 0,
                         r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
        ORRERY_ADX64_CHAIN
        "addq $64, %c[window_at](%[f])\n\t"
        ORRERY_ADXW_ROWS(ORRERY_ADX64_HALF, 0, 0,
                         rbx, rcx, r8, r9, r10, r11, r12, r13, r14, r15)
        ORRERY_ADX64_STORE_WINDOW(r14, r15, rbx, rcx, r8, r9, r10, r11, r12)
        :
        : ORRERY_ADXW_OFFSETS(Frame)
        : ORRERY_ADX16_CLOBBERS);
    // clang-format on
  }
  ReduceSquare<64>(m, frame, r);
}

#undef ORRERY_ADX64_PRODUCT_BLOCK
#undef ORRERY_ADX64_COPY_B_N
#undef ORRERY_ADX64_PRODUCT_LATER
#undef ORRERY_ADX64_STORE_WINDOW
#undef ORRERY_ADX64_TURN_BACK
#undef ORRERY_ADX64_CHAIN
#undef ORRERY_ADX64_COPY_CHUNK
#undef ORRERY_ADX64_HALF
#undef ORRERY_ADX64_TWICE_TOP
#undef ORRERY_ADX64_TWICE
#undef ORRERY_ADX64_WINDOW

#endif  // ORRERY_MONTGOMERY_ADX64

#undef ORRERY_ADXW_OFFSETS
#undef ORRERY_ADXW_REDUCE_END
#undef ORRERY_ADXW_REDUCE_LATER
#undef ORRERY_ADXW_REDUCE_FIRST
#undef ORRERY_ADXW_PRODUCT_END
#undef ORRERY_ADXW_LOOP
#undef ORRERY_ADXW_BLOCK64
#undef ORRERY_ADXW_BLOCK32
#undef ORRERY_ADXW_STORE_WINDOW
#undef ORRERY_ADXW_LOAD_WINDOW
#undef ORRERY_ADXW_PASS_CHAIN
#undef ORRERY_ADXW_CARRY_IN
#undef ORRERY_ADXW_CARRY_OUT
#undef ORRERY_ADXW_WAITING
#undef ORRERY_ADXW_WORD
#undef ORRERY_ADXW_ROWS
#undef ORRERY_ADXW_LATER
#undef ORRERY_ADXW_FIRST
#undef ORRERY_ADXW_LOAD_A
#undef ORRERY_ADX32_WIDE_CHAIN
#undef ORRERY_ADX32_WIDE_STORE
#undef ORRERY_ADX32_WIDE_LOAD
#undef ORRERY_ADX32_SQUARE_HALF
#undef ORRERY_ADX32_SQUARE_TWICE_TOP
#undef ORRERY_ADX32_SQUARE_TWICE
#undef ORRERY_ADX32_CLOSE_TOP
#undef ORRERY_ADX32_TWICE_CHUNK
#undef ORRERY_ADX32_WIDE
#undef ORRERY_ADX32_A
#undef ORRERY_ADX32_HALF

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
