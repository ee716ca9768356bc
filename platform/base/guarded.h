// Guarded<T>: a value behind a mutex that marks itself poisoned when a holder unwinds with an
// exception, so that later users learn that "another task failed inside" instead of reading a
// value left half-changed.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "platform/base/result.h"

namespace quillon {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  // Holds the lock for its lifetime; poisons the guard when destroyed during stack unwinding.
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner)
        : owner_(owner), lock_(owner->mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // The locked value, or kPoisonedLockText when an earlier holder failed inside.
  Result<Lock> lock() {
    Lock held(this);
    if (poisoned_) return fail(kPoisonedLockText);
    return Result<Lock>(std::move(held));
  }

  // For tests: marks the guard as if a holder had failed.
  void poison_for_test() {
    std::lock_guard<std::mutex> hold(mutex_);
    poisoned_ = true;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace quillon
