#pragma once
// A bounded channel between threads: senders block while it is full, the receiver
// blocks while it is empty. Either side may close its end; a send after the receiver
// is gone fails, and the receiver sees the end once every queued value is taken and
// the senders are gone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace nivora {

template <class T>
class Channel {
  public:
    explicit Channel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // Blocks while the channel is full; false when the receiver has gone.
    bool send(T value) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return receiver_closed_ || queue_.size() < capacity_; });
        if (receiver_closed_) return false;
        queue_.push_back(std::move(value));
        not_empty_.notify_one();
        return true;
    }

    // The next value; none once the senders are gone and nothing is left.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return senders_closed_ || !queue_.empty(); });
        return take(lock);
    }

    // Like receive, giving up (none) after `timeout`.
    template <class Rep, class Period>
    std::optional<T> receive_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        not_empty_.wait_for(lock, timeout, [&] { return senders_closed_ || !queue_.empty(); });
        return take(lock);
    }

    void close_senders() {
        std::lock_guard lock(mutex_);
        senders_closed_ = true;
        not_empty_.notify_all();
    }

    void close_receiver() {
        std::lock_guard lock(mutex_);
        receiver_closed_ = true;
        not_full_.notify_all();
    }

  private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        not_full_.notify_one();
        return value;
    }

    std::mutex mutex_;
    std::condition_variable not_full_, not_empty_;
    std::deque<T> queue_;
    std::size_t capacity_;
    bool senders_closed_ = false;
    bool receiver_closed_ = false;
};

}  // namespace nivora
