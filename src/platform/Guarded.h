// A value shared between threads: every read hands out a whole copy, every write replaces it whole.
#pragma once

#include <mutex>
#include <utility>

namespace platform {

template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T get() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value)
    {
        // The old value is released outside the lock, so a destructor never runs under it.
        T old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(value_, std::move(value));
        }
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

} // namespace platform
