#include "rsa/signing_token.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orrery {
namespace {

struct Registration {
  explicit Registration(SigningToken* t) : token(t) {}
  SigningToken* const token;
  // One entry per call of Sign in progress, naming the calling thread, so
  // that a revocation from inside Sign does not wait for itself.
  std::vector<std::thread::id> callers;
};

struct TokenTable {
  std::mutex mutex;
  std::condition_variable idle;  // signalled whenever a call ends
  std::unordered_map<int32_t, std::shared_ptr<Registration>> live;
  int32_t lastHandle = 0;
};

// Never destroyed, so that a token may be used or revoked while the
// process is shutting down.
TokenTable& Table() {
  static TokenTable* const table = new TokenTable;
  return *table;
}

// Ends a call: removes the caller's entry and wakes revocations waiting for
// the token to be idle.
class CallInProgress {
 public:
  CallInProgress(TokenTable& table, std::shared_ptr<Registration> registration)
      : table_(table), registration_(std::move(registration)) {}
  CallInProgress(const CallInProgress&) = delete;
  CallInProgress& operator=(const CallInProgress&) = delete;
  ~CallInProgress() {
    {
      std::lock_guard<std::mutex> lock(table_.mutex);
      auto& callers = registration_->callers;
      const auto self = std::find(callers.begin(), callers.end(), std::this_thread::get_id());
      if (self != callers.end()) {
        callers.erase(self);
      }
    }
    table_.idle.notify_all();
  }
  SigningToken* token() const { return registration_->token; }

 private:
  TokenTable& table_;
  std::shared_ptr<Registration> registration_;
};

}  // namespace

int32_t RegisterSigningToken(SigningToken* token) {
  if (token == nullptr) {
    return 0;
  }
  try {
    TokenTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Handles count up from 1 and wrap past the largest int32_t, skipping
    // the ones still live; 0 and negative numbers are never issued.
    do {
      table.lastHandle =
          table.lastHandle == std::numeric_limits<int32_t>::max() ? 1 : table.lastHandle + 1;
    } while (table.live.contains(table.lastHandle));
    table.live.emplace(table.lastHandle, std::make_shared<Registration>(token));
    return table.lastHandle;
  } catch (...) {
    return 0;
  }
}

void RevokeSigningToken(int32_t handle) {
  TokenTable& table = Table();
  std::unique_lock<std::mutex> lock(table.mutex);
  const auto entry = table.live.find(handle);
  if (entry == table.live.end()) {
    return;
  }
  const std::shared_ptr<Registration> registration = std::move(entry->second);
  table.live.erase(entry);
  const auto self = std::this_thread::get_id();
  table.idle.wait(lock, [&] {
    return std::all_of(registration->callers.begin(), registration->callers.end(),
                       [&](std::thread::id caller) { return caller == self; });
  });
}

StatusCode SignWithToken(int32_t handle, const ByteString& message, BitString* signature) {
  if (signature == nullptr) {
    return kPkcs1Failure;
  }
  // Whatever the token or the allocator throws stays here: the caller gets
  // a status and an empty signature.
  try {
    *signature = BitString();
    TokenTable& table = Table();
    std::shared_ptr<Registration> registration;
    {
      std::lock_guard<std::mutex> lock(table.mutex);
      const auto entry = table.live.find(handle);
      if (entry == table.live.end()) {
        return kPkcs1Failure;
      }
      registration = entry->second;
      registration->callers.push_back(std::this_thread::get_id());
    }
    CryptoBuffer result;
    {
      const CallInProgress call(table, std::move(registration));
      const CryptoBuffer plain = ToCryptoBuffer(message);
      result = call.token()->Sign(plain);
    }
    if (result.status != 0) {
      return result.status;
    }
    if (result.bytes.size() > std::numeric_limits<uint32_t>::max() / 8) {
      return kPkcs1Failure;
    }
    BitString bits(result.span(), static_cast<uint32_t>(8 * result.bytes.size()));
    if (bits.status != 0) {
      return kPkcs1Failure;
    }
    *signature = std::move(bits);
    return kSuccess;
  } catch (...) {
    *signature = BitString();
    return kPkcs1Failure;
  }
}

}  // namespace orrery
