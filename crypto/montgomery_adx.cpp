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

void ProductAdx8(const MontgomeryWords& m, const uint64_t* a, const uint64_t* b, uint64_t* r) {
  // Every operand at a fixed offset from one pointer, which leaves the
  // other registers to the sum; the offsets below are those of Frame.
  struct Frame {
    uint64_t a[8];  // 0
    uint64_t b[8];  // 64
    uint64_t n[8];  // 128
    uint64_t n0;    // 192
    uint64_t* r;    // 200
  } frame;
  static_assert(offsetof(Frame, b) == 64 && offsetof(Frame, n) == 128 &&
                offsetof(Frame, n0) == 192 && offsetof(Frame, r) == 200);
  std::memcpy(frame.a, a, sizeof frame.a);
  std::memcpy(frame.b, b, sizeof frame.b);
  std::memcpy(frame.n, m.n, sizeof frame.n);
  frame.n0 = m.n0;
  frame.r = r;
  Frame* f = &frame;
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
      "xorl %%ecx, %%ecx\n\t" ORRERY_ADX_ROW(0, r8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx)
          ORRERY_ADX_ROW(8, r9, r10, r11, r12, r13, r14, r15, rbx, rcx, r8)
              ORRERY_ADX_ROW(16, r10, r11, r12, r13, r14, r15, rbx, rcx, r8, r9)
                  ORRERY_ADX_ROW(24, r11, r12, r13, r14, r15, rbx, rcx, r8, r9, r10)
                      ORRERY_ADX_ROW(32, r12, r13, r14, r15, rbx, rcx, r8, r9, r10, r11)
                          ORRERY_ADX_ROW(40, r13, r14, r15, rbx, rcx, r8, r9, r10, r11, r12)
                              ORRERY_ADX_ROW(48, r14, r15, rbx, rcx, r8, r9, r10, r11, r12, r13)
                                  ORRERY_ADX_ROW(56, r15, rbx, rcx, r8, r9, r10, r11, r12, r13, r14)
      // The sum is below 2n: subtract n, and add it back (times the
      // borrow, by a product, which leaves the carry flag alone) when the
      // sum was below n.
      "subq 128(%[f]), %%rbx\n\t"
      "sbbq 136(%[f]), %%rcx\n\t"
      "sbbq 144(%[f]), %%r8\n\t"
      "sbbq 152(%[f]), %%r9\n\t"
      "sbbq 160(%[f]), %%r10\n\t"
      "sbbq 168(%[f]), %%r11\n\t"
      "sbbq 176(%[f]), %%r12\n\t"
      "sbbq 184(%[f]), %%r13\n\t"
      "sbbq $0, %%r14\n\t"
      "movq %%r14, %%rdx\n\t"
      "andl $1, %%edx\n\t"
      "mulxq 128(%[f]), %%rax, %%rsi\n\t"
      "addq %%rax, %%rbx\n\t"
      "mulxq 136(%[f]), %%rax, %%rsi\n\t"
      "adcq %%rax, %%rcx\n\t"
      "mulxq 144(%[f]), %%rax, %%rsi\n\t"
      "adcq %%rax, %%r8\n\t"
      "mulxq 152(%[f]), %%rax, %%rsi\n\t"
      "adcq %%rax, %%r9\n\t"
      "mulxq 160(%[f]), %%rax, %%rsi\n\t"
      "adcq %%rax, %%r10\n\t"
      "mulxq 168(%[f]), %%rax, %%rsi\n\t"
      "adcq %%rax, %%r11\n\t"
      "mulxq 176(%[f]), %%rax, %%rsi\n\t"
      "adcq %%rax, %%r12\n\t"
      "mulxq 184(%[f]), %%rax, %%rsi\n\t"
      "adcq %%rax, %%r13\n\t"
      "movq 200(%[f]), %%r15\n\t"
      "movq %%rbx, 0(%%r15)\n\t"
      "movq %%rcx, 8(%%r15)\n\t"
      "movq %%r8, 16(%%r15)\n\t"
      "movq %%r9, 24(%%r15)\n\t"
      "movq %%r10, 32(%%r15)\n\t"
      "movq %%r11, 40(%%r15)\n\t"
      "movq %%r12, 48(%%r15)\n\t"
      "movq %%r13, 56(%%r15)\n\t"
      :
      : [f] "r"(f)
      : "rax", "rbx", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
        "cc", "memory");
}

#undef ORRERY_ADX_ROW
#undef ORRERY_ADX_PASS
#undef ORRERY_ADX_STEP

bool AdxAvailable() {
  static const bool available = GetCpuFeatures().bmi2 && GetCpuFeatures().adx;
  return available;
}

#endif

}  // namespace orrery::montgomery
