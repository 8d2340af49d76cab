/*
 * Tests the process-wide handle table of signing tokens: registration, revocation and
 * SignWithToken. Small SigningToken subclasses stand in for a caller's token; their Sign returns a
 * fixed buffer, throws, revokes its own handle, or blocks until released. Registered ties a handle
 * to a scope, so each row or test revokes what it registered. The tests check that a signature
 * reaches the caller as a bit string of 8 bits per byte, that numbers which are not live handles
 * call no token, and that revocation waits for a call running on another thread but not for the
 * call it is made from.
 */
#include "rsa/signing_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Hex;

// A token that returns a fixed result and records what it was given.
class FixedToken : public SigningToken {
 public:
  explicit FixedToken(CryptoBuffer result) : result_(std::move(result)) {}
  // Counts calls and keeps a copy of the message, so a test can check what reached the token;
  // every call returns the same result_.
  CryptoBuffer Sign(const CryptoBuffer& message) override {
    ++calls;
    received = message;
    return result_;
  }
  int calls = 0;
  CryptoBuffer received;

 private:
  CryptoBuffer result_;
};

class ThrowingToken : public SigningToken {
 public:
  // The exception escapes into SignWithToken, which the row using this token expects to turn into
  // kPkcs1Failure with an empty signature.
  CryptoBuffer Sign(const CryptoBuffer&) override {
    ++calls;
    throw std::runtime_error("card removed");
  }
  int calls = 0;
};

// The two bytes come back alongside a non-zero status; the row using this expects them dropped and
// the signature left empty.
CryptoBuffer WithStatus(StatusCode status) {
  CryptoBuffer result(std::vector<uint8_t>{0xDE, 0xAD});
  result.status = status;
  return result;
}

// Registers a token for the lifetime of a test scope.
class Registered {
 public:
  // RegisterSigningToken gives 0 for a null token, and 0 is never a live handle, so the
  // destructor's revocation of 0 returns at once.
  explicit Registered(SigningToken* token) : handle(RegisterSigningToken(token)) {}
  ~Registered() { RevokeSigningToken(handle); }
  const int32_t handle;
};

TEST(SigningTokenTest, SignWithToken) {
  std::vector<uint8_t> signature128(128);
  // The product is cut to a byte, e.g. i = 40 gives 280, stored as 24, so the bytes vary and a
  // reordered or shortened copy fails the comparison.
  for (size_t i = 0; i < signature128.size(); ++i) signature128[i] = static_cast<uint8_t>(i * 7);
  FixedToken signer(CryptoBuffer{signature128});
  FixedToken empty_signer{CryptoBuffer()};
  FixedToken failing(WithStatus(0x80090016));
  ThrowingToken throwing;
  const struct {
    const char* name;
    SigningToken* token;
    const char* message;
    StatusCode status;
    std::string signature;
  } rows[] = {
      {"128-byte signature", &signer, "01 23 45 67 89 AB CD EF", 0, Hex(signature128)},
      {"empty message", &signer, "", 0, Hex(signature128)},
      {"token signs with nothing", &empty_signer, "00", 0, ""},
      {"token reports a status", &failing, "01", 0x80090016, ""},
      {"token throws", &throwing, "01", kPkcs1Failure, ""},
  };
  // Each row registers its token afresh and revokes it at the end of the iteration; signer serves
  // two rows, so its call count reaches 2.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Registered registered(row.token);
    ASSERT_NE(registered.handle, 0);
    // Starting from one byte of 8 bits proves that SignWithToken resets the output, including on
    // rows that fail.
    BitString out(std::vector<uint8_t>{0xFF}, 8);  // stale content must go
    EXPECT_EQ(SignWithToken(registered.handle, ByteString::FromHex(row.message), &out), row.status);
    EXPECT_EQ(Hex(out.bytes), row.signature);
    // For the 128-byte signature this is 1024 bits; for every empty result it is 0.
    EXPECT_EQ(out.bitCount, 8 * out.bytes.size());
    EXPECT_EQ(out.unusedBits, 0);
  }
  // The token saw the message bytes exactly, with nothing added.
  EXPECT_EQ(signer.calls, 2);
  // The "empty message" row was signer's last call and overwrote the message kept from the first
  // row.
  EXPECT_EQ(signer.received.length(), 0u);
  EXPECT_EQ(throwing.calls, 1);
}

// A number that is not a live handle calls nothing: no address is ever
// taken from the caller.
TEST(SigningTokenTest, HandlesThatAreNotLiveCallNothing) {
  FixedToken token(CryptoBuffer(std::vector<uint8_t>{1, 2, 3}));
  const int32_t revoked = RegisterSigningToken(&token);
  RevokeSigningToken(revoked);
  const Registered live(&token);
  // The last number is the token's own address cut to 32 bits, so passing an address-like value
  // must not reach the token.
  const int32_t numbers[] = {0,
                             revoked,
                             -live.handle,
                             live.handle + 1000,
                             0x12345678,
                             std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min(),
                             static_cast<int32_t>(reinterpret_cast<uintptr_t>(&token))};
  for (int32_t number : numbers) {
    SCOPED_TRACE(number);
    // Skipped in case one of the fixed numbers, or the cut address, happens to equal the live
    // handle.
    if (number == live.handle) continue;
    BitString out(std::vector<uint8_t>{0xFF}, 8);
    EXPECT_EQ(SignWithToken(number, ByteString::FromHex("01"), &out), kPkcs1Failure);
    EXPECT_TRUE(out.bytes.empty());
    EXPECT_EQ(out.bitCount, 0u);
  }
  EXPECT_EQ(token.calls, 0);
  // A null output is rejected before the handle is looked up, so even a live handle calls nothing.
  EXPECT_EQ(SignWithToken(live.handle, ByteString::FromHex("01"), nullptr), kPkcs1Failure);
  EXPECT_EQ(token.calls, 0);

  BitString out;
  EXPECT_EQ(SignWithToken(live.handle, ByteString::FromHex("01"), &out), 0u);
  EXPECT_EQ(Hex(out.bytes), "01 02 03");
  EXPECT_EQ(token.calls, 1);
}

TEST(SigningTokenTest, Registration) {
  FixedToken token{CryptoBuffer()};
  EXPECT_EQ(RegisterSigningToken(nullptr), 0);
  const int32_t first = RegisterSigningToken(&token);
  const int32_t second = RegisterSigningToken(&token);
  EXPECT_GT(first, 0);
  EXPECT_GT(second, 0);
  EXPECT_NE(first, second);
  RevokeSigningToken(first);
  // The handle is no longer in the table, so RevokeSigningToken returns without waiting.
  RevokeSigningToken(first);  // a second revocation is ignored
  BitString out;
  EXPECT_EQ(SignWithToken(first, ByteString(), &out), kPkcs1Failure);
  EXPECT_EQ(SignWithToken(second, ByteString(), &out), 0u);
  RevokeSigningToken(second);
  // A handle is not issued again after its revocation.
  const int32_t third = RegisterSigningToken(&token);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  RevokeSigningToken(third);
}

// A token that revokes its own handle while signing: the revocation must
// not wait for the call it is made from.
class SelfRevokingToken : public SigningToken {
 public:
  CryptoBuffer Sign(const CryptoBuffer&) override {
    // This thread is listed as a caller of its own registration, and the wait accepts callers
    // equal to the revoking thread, so this returns at once.
    RevokeSigningToken(handle);
    return CryptoBuffer(std::vector<uint8_t>{0x5A});
  }
  int32_t handle = 0;
};

TEST(SigningTokenTest, RevokeFromInsideSign) {
  SelfRevokingToken token;
  token.handle = RegisterSigningToken(&token);
  BitString out;
  EXPECT_EQ(SignWithToken(token.handle, ByteString(), &out), 0u);
  EXPECT_EQ(Hex(out.bytes), "5A");
  EXPECT_EQ(SignWithToken(token.handle, ByteString(), &out), kPkcs1Failure);
}

// A token that blocks inside Sign until released.
class BlockingToken : public SigningToken {
 public:
  // Setting entered_ and notifying before the wait lets WaitUntilEntered return; the one condition
  // variable carries both signals.
  CryptoBuffer Sign(const CryptoBuffer&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return CryptoBuffer(std::vector<uint8_t>{0x42});
  }
  void WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// Once RevokeSigningToken returns, no call of the token is in progress, so
// the caller may destroy it.
TEST(SigningTokenTest, RevokeWaitsForCallsInProgress) {
  BlockingToken token;
  const int32_t handle = RegisterSigningToken(&token);
  StatusCode status = 1;
  BitString out;
  std::thread signer([&] { status = SignWithToken(handle, ByteString(), &out); });
  // The revocation must start only after SignWithToken has found the handle; revoked earlier, the
  // signer would get kPkcs1Failure instead of blocking.
  token.WaitUntilEntered();
  std::atomic<bool> revoked{false};
  std::thread revoker([&] {
    RevokeSigningToken(handle);
    revoked = true;
  });
  // Gives the revoker time to reach its wait, so a false flag shows it is blocked on the call in
  // progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(revoked);  // still inside Sign
  // When Sign returns, CallInProgress removes the signer from the callers list and notifies, which
  // lets the revoker's wait end.
  token.Release();
  revoker.join();
  signer.join();
  EXPECT_TRUE(revoked);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(Hex(out.bytes), "42");
  EXPECT_EQ(SignWithToken(handle, ByteString(), &out), kPkcs1Failure);
}

TEST(SigningTokenTest, ConcurrentUse) {
  std::vector<std::thread> threads;
  threads.reserve(4);
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // Each thread's token returns its own index as the one byte, so a handle resolving to another
    // thread's token shows up as a failure.
    threads.emplace_back([&failures, t] {
      FixedToken token(CryptoBuffer(std::vector<uint8_t>{static_cast<uint8_t>(t)}));
      for (int i = 0; i < 200; ++i) {
        const int32_t handle = RegisterSigningToken(&token);
        BitString out;
        if (SignWithToken(handle, ByteString(), &out) != 0 || out.bytes.size() != 1 ||
            out.bytes[0] != t) {
          ++failures;
        }
        RevokeSigningToken(handle);
        // Handles are not reissued while counting up, so a revoked handle cannot meanwhile name
        // another thread's token.
        if (SignWithToken(handle, ByteString(), &out) != kPkcs1Failure) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace orrery
