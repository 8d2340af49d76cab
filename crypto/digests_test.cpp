#include "crypto/digests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "crypto/cpu_features.h"
#include "crypto/crypto_buffer.h"
#include "crypto/digest_internal.h"
#include "platform/status_codes.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::HexBytes;
using test_support::ReadRspFile;
using test_support::ToHex;
using test_support::VectorPath;

using Bytes = std::vector<uint8_t>;

// One way of computing one digest. The SHA digests appear twice, once per
// engine, so every vector runs through both the plain code and the build
// that uses processor extensions (SHA instructions for SHA-1 and SHA-256,
// BMI and AVX for SHA-384 and SHA-512); MD5 and MD2 go through the public
// CryptoBuffer functions.
struct Engine {
  const char* name;
  const char* algorithm;  // as in the vector file names: SHA1 .. MD2
  Bytes (*digest)(std::span<const uint8_t>);
  bool (*available)();  // null: runs everywhere
};

template <size_t kLength,
          void (*kDigest)(std::span<const uint8_t>, std::span<uint8_t, kLength>, bool),
          bool kExtensions>
Bytes InternalEngine(std::span<const uint8_t> message) {
  Bytes out(kLength);
  kDigest(message, std::span<uint8_t, kLength>(out), kExtensions);
  return out;
}

template <DigestFunction kDigest>
Bytes PublicEngine(std::span<const uint8_t> message) {
  return kDigest(CryptoBuffer(message)).bytes;
}

using digest_internal::Sha512ExtensionsAvailable;
using digest_internal::ShaExtensionsAvailable;

const Engine kShaEngines[] = {
    {"Sha1Portable", "SHA1", &InternalEngine<20, &digest_internal::Sha1, false>, nullptr},
    {"Sha1Extensions", "SHA1", &InternalEngine<20, &digest_internal::Sha1, true>,
     &ShaExtensionsAvailable},
    {"Sha256Portable", "SHA256", &InternalEngine<32, &digest_internal::Sha256, false>, nullptr},
    {"Sha256Extensions", "SHA256", &InternalEngine<32, &digest_internal::Sha256, true>,
     &ShaExtensionsAvailable},
    {"Sha384Portable", "SHA384", &InternalEngine<48, &digest_internal::Sha384, false>, nullptr},
    {"Sha384Extensions", "SHA384", &InternalEngine<48, &digest_internal::Sha384, true>,
     &Sha512ExtensionsAvailable},
    {"Sha512Portable", "SHA512", &InternalEngine<64, &digest_internal::Sha512, false>, nullptr},
    {"Sha512Extensions", "SHA512", &InternalEngine<64, &digest_internal::Sha512, true>,
     &Sha512ExtensionsAvailable},
};

const Engine kMdEngines[] = {
    {"Md5", "MD5", &PublicEngine<&Md5Digest>, nullptr},
    {"Md2", "MD2", &PublicEngine<&Md2Digest>, nullptr},
};

std::string EngineName(const testing::TestParamInfo<Engine>& info) { return info.param.name; }
void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

bool IsSha(const Engine& engine) { return std::string(engine.algorithm).starts_with("SHA"); }

class DigestVectorTest : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (GetParam().available != nullptr && !GetParam().available()) {
      GTEST_SKIP() << "this processor lacks the extensions " << GetParam().name << " needs";
    }
  }
  Bytes Digest(std::span<const uint8_t> message) const { return GetParam().digest(message); }
};

// The byte-oriented files: every length from 0 to one block and beyond
// (so every shape of padding), then long messages. The case counts guard
// against a reader that silently skips records.
TEST_P(DigestVectorTest, ByteOrientedFiles) {
  const std::string algorithm = GetParam().algorithm;
  struct File {
    std::string path;
    int cases;
  };
  std::vector<File> files;
  if (IsSha(GetParam())) {
    const int block_bytes = algorithm == "SHA1" || algorithm == "SHA256" ? 64 : 128;
    files = {{"nist-cavp/shs-byte/" + algorithm + "ShortMsg.rsp", block_bytes + 1},
             {"nist-cavp/shs-byte/" + algorithm + "LongMsg.rsp", block_bytes}};
  } else {
    files = {{"md/" + algorithm + "ShortMsg.rsp", algorithm == "MD5" ? 21 : 20}};
  }
  for (const File& file : files) {
    int cases = 0;
    for (const auto& record : ReadRspFile(VectorPath(file.path))) {
      if (!record.Has("Len")) continue;
      SCOPED_TRACE(file.path + ":" + std::to_string(record.line));
      Bytes message = HexBytes(record.Get("Msg"));
      // Len is in bits; Len = 0 carries a placeholder byte.
      message.resize(std::stoul(record.Get("Len")) / 8);
      EXPECT_EQ(ToHex(Digest(message)), record.Get("MD"));
      ++cases;
    }
    EXPECT_EQ(cases, file.cases) << file.path;
  }
}

// The JSON suite: the RFC messages and boundary lengths for MD2 and MD5, and
// one million 'a' for every digest.
TEST_P(DigestVectorTest, JsonSuite) {
  const auto suite =
      nlohmann::json::parse(test_support::ReadTextFile(VectorPath("md/md2_md5_vectors.json")));
  std::string key = GetParam().algorithm;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (IsSha(GetParam())) {
    EXPECT_EQ(ToHex(Digest(Bytes(1000000, 'a'))),
              suite.at("sha_million_a").at(key).get<std::string>());
    return;
  }
  int cases = 0;
  for (const auto& entry : suite.at(key)) {
    Bytes message;
    if (entry.contains("repeat_ascii")) {
      message.assign(entry.at("count").get<size_t>(),
                     static_cast<uint8_t>(entry.at("repeat_ascii").get<std::string>().at(0)));
    } else {
      message = HexBytes(entry.at("msg_hex").get<std::string>());
    }
    SCOPED_TRACE(entry.dump().substr(0, 80));
    EXPECT_EQ(ToHex(Digest(message)), entry.at("digest").get<std::string>());
    ++cases;
  }
  EXPECT_EQ(cases, key == "md5" ? 22 : 21);
}

// Whole blocks are read in place, so the message's address must not matter.
TEST_P(DigestVectorTest, MessageAtAnyAlignment) {
  Bytes message(520);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 131 + 7);
  const Bytes expected = Digest(message);
  for (size_t offset = 1; offset < 16; ++offset) {
    SCOPED_TRACE(offset);
    Bytes buffer(offset + message.size());
    std::copy(message.begin(), message.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    EXPECT_EQ(Digest(std::span<const uint8_t>(buffer).subspan(offset)), expected);
  }
}

// Long messages go eight blocks at a time through one engine, the blocks
// after the last whole group copied with the padding (one to nine blocks);
// shorter ones go through another. Around those boundaries the engines must
// agree with the plain code. Every block differs from every other, so a
// block read in the wrong place shows.
TEST(Sha512EngineTest, ExtensionsAgreeAcrossBlockGroups) {
  if (!Sha512ExtensionsAvailable()) GTEST_SKIP() << "this processor lacks the extensions";
  for (const size_t blocks :
       {7u, 8u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 31u, 64u, 65u}) {
    for (const size_t tail : {0u, 111u, 112u}) {
      SCOPED_TRACE(std::to_string(blocks) + " blocks and " + std::to_string(tail) + " bytes");
      Bytes storage(1 + 128 * blocks + tail);
      uint64_t x = blocks * 1000 + tail;
      for (uint8_t& byte : storage) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        byte = static_cast<uint8_t>(x >> 56);
      }
      // Aligned as the allocator gives it, and one byte off.
      for (const size_t offset : {0u, 1u}) {
        const auto message = std::span<const uint8_t>(storage).subspan(offset, storage.size() - 1);
        EXPECT_EQ((InternalEngine<64, &digest_internal::Sha512, true>(message)),
                  (InternalEngine<64, &digest_internal::Sha512, false>(message)));
        EXPECT_EQ((InternalEngine<48, &digest_internal::Sha384, true>(message)),
                  (InternalEngine<48, &digest_internal::Sha384, false>(message)));
      }
    }
  }
}

#if defined(__x86_64__)
// DigestAndReadUpperVectorRegisters: SHA-512 of the message, then zmm16 to
// zmm31 as the digest left them.
[[gnu::noinline, gnu::target("avx512f")]] void DigestAndReadUpperVectorRegisters(
    std::span<const uint8_t> message, uint8_t (&digest)[64], uint64_t (&registers)[16][8]) {
  digest_internal::Sha512(message, std::span<uint8_t, 64>(digest), true);
  // clang-format off
  __asm__ volatile(
      "vmovdqu64 %%zmm16, 0(%0)\n\t"    "vmovdqu64 %%zmm17, 64(%0)\n\t"
      "vmovdqu64 %%zmm18, 128(%0)\n\t"  "vmovdqu64 %%zmm19, 192(%0)\n\t"
      "vmovdqu64 %%zmm20, 256(%0)\n\t"  "vmovdqu64 %%zmm21, 320(%0)\n\t"
      "vmovdqu64 %%zmm22, 384(%0)\n\t"  "vmovdqu64 %%zmm23, 448(%0)\n\t"
      "vmovdqu64 %%zmm24, 512(%0)\n\t"  "vmovdqu64 %%zmm25, 576(%0)\n\t"
      "vmovdqu64 %%zmm26, 640(%0)\n\t"  "vmovdqu64 %%zmm27, 704(%0)\n\t"
      "vmovdqu64 %%zmm28, 768(%0)\n\t"  "vmovdqu64 %%zmm29, 832(%0)\n\t"
      "vmovdqu64 %%zmm30, 896(%0)\n\t"  "vmovdqu64 %%zmm31, 960(%0)"
      : : "r"(registers) : "memory");
  // clang-format on
}

// A long message's schedule runs in zmm16 to zmm31, which code after the
// digest may never write again: none of its words may be left there.
TEST(Sha512EngineTest, LeavesNoMessageScheduleInVectorRegisters) {
  if (!GetCpuFeatures().avx512f) GTEST_SKIP() << "this processor lacks AVX-512";
  Bytes message(8192);
  uint64_t x = 12345;
  for (uint8_t& byte : message) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    byte = static_cast<uint8_t>(x >> 56);
  }
  // Every block's schedule words, as the rounds' vector code holds them.
  std::vector<uint64_t> words;
  for (size_t block = 0; block < message.size() / 128; ++block) {
    uint64_t w[80];
    for (size_t t = 0; t < 16; ++t) {
      w[t] = digest_internal::LoadBigEndian64(&message[128 * block + 8 * t]);
    }
    for (int t = 16; t < 80; ++t) {
      const auto rotr = [](uint64_t v, int n) { return (v >> n) | (v << (64 - n)); };
      const uint64_t s0 = rotr(w[t - 15], 1) ^ rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
      const uint64_t s1 = rotr(w[t - 2], 19) ^ rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    words.insert(words.end(), std::begin(w), std::end(w));
  }
  std::sort(words.begin(), words.end());
  uint8_t digest[64];
  uint64_t registers[16][8];
  DigestAndReadUpperVectorRegisters(message, digest, registers);
  int found = 0;
  for (const auto& lanes : registers) {
    for (const uint64_t lane : lanes) found += std::binary_search(words.begin(), words.end(), lane);
  }
  EXPECT_EQ(found, 0);
}
#endif

INSTANTIATE_TEST_SUITE_P(Sha, DigestVectorTest, testing::ValuesIn(kShaEngines), EngineName);
INSTANTIATE_TEST_SUITE_P(Md, DigestVectorTest, testing::ValuesIn(kMdEngines), EngineName);

// Monte Carlo files: 100 checkpoints, each after 1000 chained digests of
// the previous three, which exercises the engines on many unrelated inputs.
class ShaMonteCarloTest : public DigestVectorTest {};

TEST_P(ShaMonteCarloTest, MonteFile) {
  const std::string file = "nist-cavp/shs-byte/" + std::string(GetParam().algorithm) + "Monte.rsp";
  const auto records = ReadRspFile(VectorPath(file));
  ASSERT_FALSE(records.empty());
  Bytes seed = HexBytes(records.front().Get("Seed"));
  int checkpoints = 0;
  for (const auto& record : records) {
    if (!record.Has("COUNT")) continue;
    SCOPED_TRACE(file + ":" + std::to_string(record.line));
    Bytes previous[3] = {seed, seed, seed};
    for (int i = 0; i < 1000; ++i) {
      Bytes message = previous[0];
      message.insert(message.end(), previous[1].begin(), previous[1].end());
      message.insert(message.end(), previous[2].begin(), previous[2].end());
      previous[0] = std::move(previous[1]);
      previous[1] = std::move(previous[2]);
      previous[2] = Digest(message);
    }
    seed = previous[2];
    ASSERT_EQ(ToHex(seed), record.Get("MD"));
    ++checkpoints;
  }
  EXPECT_EQ(checkpoints, 100);
}

INSTANTIATE_TEST_SUITE_P(Sha, ShaMonteCarloTest, testing::ValuesIn(kShaEngines), EngineName);

// The public functions: fixed length, status 0 whatever the message's
// status, and usable as DigestFunction values.
TEST(DigestFunctionTest, FixedLengthAndStatusZero) {
  struct Row {
    const char* name;
    DigestFunction digest;
    const char* abc_digest;
  };
  const Row rows[] = {
      {"Sha1", &Sha1Digest, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"Sha256", &Sha256Digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"Sha384", &Sha384Digest,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {"Sha512", &Sha512Digest,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"Md5", &Md5Digest, "900150983cd24fb0d6963f7d28e17f72"},
      {"Md2", &Md2Digest, "da853b0d3f88d99b30283a69e6ded6bb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CryptoBuffer message = CryptoBuffer::FromHex("616263");
    message.status = kHexDigit;  // a failed input still hashes its bytes
    const CryptoBuffer digest = row.digest(message);
    EXPECT_EQ(digest.status, 0u);
    EXPECT_EQ(ToHex(digest.bytes), row.abc_digest);
  }
}

TEST(DigestWordTest, ByteOrders) {
  const CryptoBuffer big = BigEndian32(0x01020304u);
  const CryptoBuffer little = LittleEndian32(0x01020304u);
  EXPECT_EQ(big.status, 0u);
  EXPECT_EQ(little.status, 0u);
  EXPECT_EQ(ToHex(big.bytes), "01020304");
  EXPECT_EQ(ToHex(little.bytes), "04030201");
}

}  // namespace
}  // namespace orrery
