#include "crypto/random_generator.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/seed_store.h"
#include "tests/support/temporary_store.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

namespace rg = random_generator_testing;
using platform::DWORD;
using platform::HKEY;
using test_support::HexBytes;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFixedTime = 0x65A1B2C3;
constexpr char kInitialState[] = "Orrery/Marrow/seed.0";

uint32_t FixedClock() { return kFixedTime; }
uint32_t OtherClock() { return kFixedTime + 1; }

bool ZeroEntropy(std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  return true;
}
bool PatternEntropy(std::span<uint8_t> out) {
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(0xA5 + 7 * i);
  return true;
}
bool FailingEntropy(std::span<uint8_t>) { return false; }

// Record: a stored default value as the store holds it.
struct Record {
  DWORD type = 0;
  Bytes data;
  bool operator==(const Record&) const = default;
};

HKEY OpenSeedKey() {
  HKEY key = nullptr;
  EXPECT_EQ(platform::RegCreateKeyExA(platform::HKEY_CURRENT_USER, platform::kSeedStoreKey, 0,
                                      nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
            platform::ERROR_SUCCESS);
  return key;
}

std::optional<Record> ReadRecord() {
  HKEY key = nullptr;
  if (platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, platform::kSeedStoreKey, 0,
                              platform::KEY_READ, &key) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  Record record;
  DWORD size = 0;
  std::optional<Record> result;
  if (platform::RegQueryValueExA(key, nullptr, nullptr, &record.type, nullptr, &size) ==
      platform::ERROR_SUCCESS) {
    record.data.resize(size);
    if (platform::RegQueryValueExA(key, nullptr, nullptr, &record.type, record.data.data(),
                                   &size) == platform::ERROR_SUCCESS) {
      result = record;
    }
  }
  (void)platform::RegCloseKey(key);
  return result;
}

void WriteRecord(const Record& record) {
  HKEY key = OpenSeedKey();
  ASSERT_EQ(platform::RegSetValueExA(key, nullptr, 0, record.type, record.data.data(),
                                     static_cast<DWORD>(record.data.size())),
            platform::ERROR_SUCCESS);
  (void)platform::RegCloseKey(key);
}

// The generator written out again on libcrypto's SHA-1, as an independent
// model of the construction: the blocks it outputs and the state it stores.
struct ModelRun {
  Bytes output;
  Bytes final_state;
};

Bytes OpenSslSha1(const Bytes& message) {
  Bytes digest(SHA_DIGEST_LENGTH);
  SHA1(message.data(), message.size(), digest.data());
  return digest;
}

Bytes XorBytes(const Bytes& a, const Bytes& b) {
  Bytes out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] ^ b[i];
  return out;
}

ModelRun Model(Bytes k, const Bytes& noise, uint32_t t, uint32_t blocks) {
  k = XorBytes(k, noise);
  const Bytes time_block = {static_cast<uint8_t>(t),       static_cast<uint8_t>(t >> 8),
                            static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 24),
                            static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16),
                            static_cast<uint8_t>(t >> 8),  static_cast<uint8_t>(t)};
  const Bytes i = OpenSslSha1(time_block);
  ModelRun run;
  for (uint32_t b = 0; b < blocks; ++b) {
    const Bytes r = OpenSslSha1(XorBytes(i, k));
    run.output.insert(run.output.end(), r.begin(), r.end());
    k = OpenSslSha1(XorBytes(r, i));
  }
  run.final_state = k;
  return run;
}

Bytes InitialState() { return Bytes(kInitialState, kInitialState + 20); }

Bytes Noise(rg::EntropyFunction source) {
  Bytes noise(20);
  EXPECT_TRUE(source(noise));
  return noise;
}

// Every test runs against a store of its own and with the real clock and
// entropy restored afterwards.
class RandomGeneratorTest : public testing::Test {
 protected:
  void TearDown() override {
    rg::SetClock(nullptr);
    rg::SetEntropySource(nullptr);
  }

  // Deterministic generator: fixed clock, the given entropy.
  static void Freeze(rg::EntropyFunction entropy = ZeroEntropy) {
    rg::SetClock(FixedClock);
    rg::SetEntropySource(entropy);
  }

  test_support::TemporaryStore store_{"orrery-random"};
  const std::string base_ = store_.base();
};

TEST_F(RandomGeneratorTest, FirstCallStartsFromInitialStateAndLeavesA21ByteRecord) {
  ASSERT_FALSE(ReadRecord().has_value());
  const CryptoBuffer out = RandomBytes(20);
  EXPECT_EQ(out.status, 0u);
  EXPECT_EQ(out.length(), 20u);
  const std::optional<Record> record = ReadRecord();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->type, platform::REG_SZ);
  ASSERT_EQ(record->data.size(), 21u);
  EXPECT_EQ(record->data[20], 0);
}

// The construction against the model, for each kind of stored record.
TEST_F(RandomGeneratorTest, MatchesTheConstructionForEveryKindOfRecord) {
  const Bytes stored = HexBytes("00112233445566778899AABBCCDDEEFF0001020300");
  struct Row {
    const char* name;
    std::optional<Record> record;  // nullopt: none stored
    Bytes start;                   // the state the generation starts from
    rg::EntropyFunction entropy;
    uint32_t blocks;
  };
  Bytes initial_with_short = InitialState();
  std::copy_n(stored.begin(), 5, initial_with_short.begin());
  // clang-format off
  const Row rows[] = {
      {"no record", std::nullopt, InitialState(), ZeroEntropy, 2},
      {"no record, entropy mixed in", std::nullopt, InitialState(), PatternEntropy, 2},
      {"21-byte record", Record{platform::REG_SZ, stored}, Bytes(stored.begin(), stored.begin() + 20),
       PatternEntropy, 3},
      {"20-byte record", Record{platform::REG_SZ, Bytes(stored.begin(), stored.begin() + 20)},
       Bytes(stored.begin(), stored.begin() + 20), ZeroEntropy, 1},
      // Only the five bytes held replace the state.
      {"5-byte record", Record{platform::REG_SZ, Bytes(stored.begin(), stored.begin() + 5)},
       initial_with_short, ZeroEntropy, 1},
      // Too long to query: the state stays the initial one.
      {"22-byte record", Record{platform::REG_SZ, HexBytes("00112233445566778899AABBCCDDEEFF00010203FF00")},
       InitialState(), ZeroEntropy, 1},
      // The type is not looked at.
      {"binary record", Record{platform::REG_BINARY, stored},
       Bytes(stored.begin(), stored.begin() + 20), ZeroEntropy, 1},
      {"no blocks", Record{platform::REG_SZ, stored}, Bytes(stored.begin(), stored.begin() + 20),
       PatternEntropy, 0},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HKEY key = OpenSeedKey();
    (void)platform::RegDeleteValueA(key, nullptr);
    (void)platform::RegCloseKey(key);
    if (row.record) WriteRecord(*row.record);
    Freeze(row.entropy);

    const CryptoBuffer out = GenerateRandomBlocks(row.blocks);
    const ModelRun expected = Model(row.start, Noise(row.entropy), kFixedTime, row.blocks);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.bytes, expected.output);
    Bytes expected_record = expected.final_state;
    expected_record.push_back(0);
    EXPECT_EQ(ReadRecord(), (Record{platform::REG_SZ, expected_record}));
  }
}

TEST_F(RandomGeneratorTest, ConsecutiveCallsDiffer) {
  // With the real clock and entropy, and with both frozen: the stored state
  // alone makes two calls in the same second differ.
  const CryptoBuffer a = RandomBytes(20);
  const CryptoBuffer b = RandomBytes(20);
  EXPECT_NE(a.bytes, b.bytes);
  Freeze();
  const CryptoBuffer c = RandomBytes(20);
  const CryptoBuffer d = RandomBytes(20);
  EXPECT_NE(c.bytes, d.bytes);
}

TEST_F(RandomGeneratorTest, ClockEntersTheOutput) {
  Freeze();
  const Record start{platform::REG_SZ, HexBytes("0102030405060708090A0B0C0D0E0F101112131400")};
  WriteRecord(start);
  const CryptoBuffer a = RandomBytes(20);
  WriteRecord(start);
  rg::SetClock(OtherClock);
  const CryptoBuffer b = RandomBytes(20);
  EXPECT_NE(a.bytes, b.bytes);
}

// RandomBytes(n) is the first n bytes of ceil(n / 20) blocks, and stores the
// state those blocks leave.
TEST_F(RandomGeneratorTest, RandomBytesConsumesWholeBlocks) {
  Freeze(PatternEntropy);
  const Record start{platform::REG_SZ, HexBytes("A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B300")};
  const struct {
    uint32_t n;
    uint32_t blocks;
  } rows[] = {{0, 0}, {1, 1}, {20, 1}, {21, 2}, {25, 2}, {40, 2}, {41, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.n);
    WriteRecord(start);
    const CryptoBuffer blocks = GenerateRandomBlocks(row.blocks);
    const std::optional<Record> after_blocks = ReadRecord();
    WriteRecord(start);
    const CryptoBuffer bytes = RandomBytes(row.n);
    EXPECT_EQ(bytes.status, 0u);
    EXPECT_EQ(bytes.bytes, Bytes(blocks.bytes.begin(), blocks.bytes.begin() + row.n));
    EXPECT_EQ(ReadRecord(), after_blocks);
  }
}

TEST_F(RandomGeneratorTest, RandomBitsAndLimbsSizes) {
  const struct {
    uint32_t bits;
    uint32_t limbs;
    uint32_t top_bound;  // 0: no bound
  } rows[] = {{0, 0, 0},
              {1, 1, 2},
              {31, 1, 1u << 31},
              {32, 1, 0},
              {33, 2, 2},
              {1024, 32, 0},
              {32 * MaxLimbs - 1, MaxLimbs, 1u << 31},
              {32 * MaxLimbs, MaxLimbs, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bits);
    const BigInteger x = RandomBits(row.bits);
    EXPECT_EQ(x.status, 0u);
    EXPECT_EQ(x.sign, 0u);
    if (row.limbs == 0) {
      EXPECT_TRUE(x.IsZero());
      continue;
    }
    EXPECT_EQ(x.limbCount, row.limbs);
    if (row.top_bound != 0) {
      EXPECT_LT(x.limbs[row.limbs - 1], row.top_bound);
    }
    EXPECT_LE(x.BitLength(), row.bits);
  }
}

// Too many limbs for an integer (more than MaxLimbs, 80 by default): the
// bytes are generated (and the stored state advances exactly as RandomBytes
// of that many bytes would move it) before the conversion fails.
TEST_F(RandomGeneratorTest, TooManyLimbsAdvanceTheStateThenGiveZero) {
  Freeze(PatternEntropy);
  const Record start{platform::REG_SZ, HexBytes("0102030405060708090A0B0C0D0E0F101112131400")};
  const struct {
    const char* name;
    BigInteger (*draw)();
    uint32_t bytes;
  } rows[] = {
      {"RandomLimbs(MaxLimbs + 1)", [] { return RandomLimbs(MaxLimbs + 1); }, 4 * (MaxLimbs + 1)},
      {"RandomBits(32 MaxLimbs + 1)", [] { return RandomBits(32 * MaxLimbs + 1); },
       4 * (MaxLimbs + 1)},
      {"RandomLimbs(MaxLimbs + 20)", [] { return RandomLimbs(MaxLimbs + 20); },
       4 * (MaxLimbs + 20)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteRecord(start);
    (void)RandomBytes(row.bytes);
    const std::optional<Record> after_bytes = ReadRecord();
    WriteRecord(start);
    const BigInteger x = row.draw();
    EXPECT_EQ(x.status, kIntegerTooLarge);
    EXPECT_TRUE(x.IsZero());
    EXPECT_NE(ReadRecord(), std::optional<Record>(start));
    EXPECT_EQ(ReadRecord(), after_bytes);
  }
  const BigInteger full = RandomLimbs(MaxLimbs);
  EXPECT_EQ(full.status, 0u);
  EXPECT_EQ(full.limbCount, MaxLimbs);
  // Without entropy nothing is generated, whatever the size.
  rg::SetEntropySource(FailingEntropy);
  EXPECT_EQ(RandomLimbs(MaxLimbs + 1).status, kRandomGeneratorFailure);
}

// Without operating-system entropy nothing is produced: no predictable
// output, and the stored state is not advanced.
TEST_F(RandomGeneratorTest, FailingEntropySourceFailsClosed) {
  (void)RandomBytes(1);
  const std::optional<Record> before = ReadRecord();
  rg::SetEntropySource(FailingEntropy);
  const CryptoBuffer blocks = GenerateRandomBlocks(2);
  EXPECT_EQ(blocks.status, kRandomGeneratorFailure);
  EXPECT_TRUE(blocks.empty());
  const BigInteger bits = RandomBits(512);
  EXPECT_EQ(bits.status, kRandomGeneratorFailure);
  EXPECT_TRUE(bits.IsZero());
  EXPECT_EQ(ReadRecord(), before);
  EXPECT_EQ(GenerateRandomBlocks(kMaxRandomBlocks + 1).status, kRandomGeneratorFailure);
}

// A store that cannot be used (its location is a file) is silent: every
// call starts from the initial state and stores nothing.
TEST_F(RandomGeneratorTest, UnusableStoreStartsFromTheInitialState) {
  const std::string file = base_ + "/not-a-directory";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  setenv("ORRERY_REGISTRY_DIR", file.c_str(), 1);
  Freeze();
  const CryptoBuffer a = GenerateRandomBlocks(2);
  const CryptoBuffer b = GenerateRandomBlocks(2);
  EXPECT_EQ(a.status, 0u);
  EXPECT_EQ(a.bytes, Model(InitialState(), Bytes(20, 0), kFixedTime, 2).output);
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST_F(RandomGeneratorTest, ReadAndWriteSeedState) {
  std::array<uint8_t, 20> filled;
  filled.fill(0x5A);
  std::array<uint8_t, 20> state = filled;
  ReadSeedState(state);  // no record yet: unchanged
  EXPECT_EQ(state, filled);
  for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i);
  const std::array<uint8_t, 20> written = state;
  WriteSeedState(state);
  EXPECT_EQ(state, (std::array<uint8_t, 20>{}));
  Bytes expected(written.begin(), written.end());
  expected.push_back(0);
  EXPECT_EQ(ReadRecord(), (Record{platform::REG_SZ, expected}));
  ReadSeedState(state);
  EXPECT_EQ(state, written);
}

// With the clock and entropy frozen, two generations that started from the
// same stored state would give the same bytes; the lock held across each
// generation makes every output distinct, across threads and processes.
TEST_F(RandomGeneratorTest, ConcurrentThreadsNeverShareAState) {
  Freeze();
  constexpr int kThreads = 8;
  constexpr int kCalls = 8;
  std::vector<std::vector<Bytes>> outputs(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&outputs, t] {
      std::vector<Bytes>& mine = outputs[static_cast<size_t>(t)];
      mine.reserve(kCalls);
      for (int c = 0; c < kCalls; ++c) mine.push_back(RandomBytes(20).bytes);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> distinct;
  for (const auto& list : outputs) {
    for (const Bytes& out : list) distinct.insert(std::string(out.begin(), out.end()));
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kCalls));
  const std::optional<Record> record = ReadRecord();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->data.size(), 21u);
}

// The same across processes; key generation draws all its randomness here,
// so this is what keeps concurrent key generations apart.
TEST_F(RandomGeneratorTest, ConcurrentProcessesNeverShareAState) {
  Freeze();
  constexpr int kProcesses = 8;
  constexpr int kCalls = 6;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      bool ok = true;
      for (int c = 0; c < kCalls; ++c) {
        const CryptoBuffer out = RandomBytes(20);
        ok = ok && out.status == 0 && out.length() == 20 &&
             write(fds[1], out.data(), 20) == 20;  // atomic: below PIPE_BUF
        // Between the others' generations the record always reads whole.
        const std::optional<Record> record = ReadRecord();
        ok = ok && record.has_value() && record->data.size() == 21 && record->data.back() == 0;
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(fds[1]);
  std::set<std::string> distinct;
  size_t total = 0;
  char block[20];
  while (read(fds[0], block, sizeof block) == sizeof block) {
    distinct.insert(std::string(block, sizeof block));
    ++total;
  }
  close(fds[0]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(total, static_cast<size_t>(kProcesses * kCalls));
  EXPECT_EQ(distinct.size(), total);
  const std::optional<Record> record = ReadRecord();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->type, platform::REG_SZ);
  EXPECT_EQ(record->data.size(), 21u);
}

}  // namespace
}  // namespace orrery
