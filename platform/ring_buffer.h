#pragma once
// A fixed-size ring of values: the host side of the keyboard, the UART FIFOs and the host
// lines' buffers. Pushing
// into a full ring fails and leaves it unchanged, as a full hardware FIFO drops the byte.
#include <algorithm>
#include <array>
#include <cstddef>

struct UnsetRing {};

template <typename T, size_t Capacity>
class RingBuffer {
  public:
    static_assert(Capacity > 0);

    constexpr RingBuffer() : items_{} {}
    // Leaves the values unset, as only pushed ones are ever read: a large ring on the heap is
    // then not written (nor made resident) until it is used.
    explicit RingBuffer(UnsetRing) {}

    bool Push(const T& value) {
        if (Full()) return false;
        items_[(first_ + count_) % Capacity] = value;
        ++count_;
        return true;
    }
    // Pushes the first values of a run as far as there is room; answers how many.
    size_t PushRun(const T* values, size_t n) {
        n = std::min(n, Capacity - count_);
        const size_t end = (first_ + count_) % Capacity;
        const size_t firstRun = std::min(n, Capacity - end);  // up to the wrap
        std::copy_n(values, firstRun, items_.begin() + end);
        std::copy_n(values + firstRun, n - firstRun, items_.begin());
        count_ += n;
        return n;
    }
    // Takes the oldest value; the ring must not be empty.
    T Pop() {
        T value = items_[first_];
        first_ = (first_ + 1) % Capacity;
        --count_;
        return value;
    }
    // The oldest value without taking it; the ring must not be empty.
    const T& Front() const { return items_[first_]; }
    void Clear() { first_ = count_ = 0; }
    // Copies up to max of the oldest values out without taking them; returns how many.
    size_t Peek(T* out, size_t max) const {
        const size_t n = count_ < max ? count_ : max;
        const size_t firstRun = n < Capacity - first_ ? n : Capacity - first_;  // up to the wrap
        std::copy_n(items_.begin() + first_, firstRun, out);
        std::copy_n(items_.begin(), n - firstRun, out + firstRun);
        return n;
    }
    // Takes the n oldest values (n at most Size()).
    void Drop(size_t n) {
        first_ = (first_ + n) % Capacity;
        count_ -= n;
    }

    size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    bool Full() const { return count_ == Capacity; }
    static constexpr size_t MaxSize() { return Capacity; }

  private:
    std::array<T, Capacity> items_;
    size_t first_ = 0;
    size_t count_ = 0;
};
