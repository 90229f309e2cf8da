#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <initializer_list>

namespace contract {

// Which side of an array the page that faults on any access lies: just past its last byte
// (a read or write past the end faults), or just before its first (a read or write before
// entry 1 faults, and the array starts on a page boundary, so doubles stay aligned).
enum class GuardSide { after_end, before_start };

// Raw pages whose accessible part ends exactly at a page boundary, followed by a page that
// faults on any access (or, with GuardSide::before_start, begins exactly after one).
class GuardedPages {
   public:
    explicit GuardedPages(std::size_t bytes, GuardSide side = GuardSide::after_end);
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;
    GuardedPages(GuardedPages&& other) noexcept
        : base_(std::exchange(other.base_, nullptr)),
          mapped_(std::exchange(other.mapped_, 0)),
          accessible_(other.accessible_),
          accessible_begin_(other.accessible_begin_),
          data_(std::exchange(other.data_, nullptr)) {}
    GuardedPages& operator=(GuardedPages&&) = delete;

    // First byte of the `bytes` next to the guard page.
    void* data() const { return data_; }
    // Makes the accessible pages read-only, so that a store into an input faults; throws
    // std::system_error when the system refuses, rather than leave an input writable.
    void make_read_only();
    // Makes them writable again, as a host does to update an input between steps.
    void make_writable();

   private:
    void* base_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t accessible_ = 0;
    void* accessible_begin_ = nullptr;
    void* data_ = nullptr;
};

// A host array of exactly `size` elements: element size - 1 is the last accessible one, so a
// read or write one element past the end faults; with GuardSide::before_start, element 0 is
// the first accessible one, so a read or write one element before it faults instead.
template <class T>
class GuardedArray {
   public:
    explicit GuardedArray(std::size_t size, GuardSide side = GuardSide::after_end)
        : pages_(size * sizeof(T), side), size_(size) {}
    GuardedArray(std::initializer_list<T> values) : GuardedArray(values.begin(), values.size()) {}
    GuardedArray(const T* values, std::size_t size, GuardSide side = GuardSide::after_end)
        : GuardedArray(size, side) {
        std::memcpy(data(), values, size * sizeof(T));
    }

    T* data() const { return static_cast<T*>(pages_.data()); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t zero_based) const { return data()[zero_based]; }
    GuardedArray& read_only() {
        pages_.make_read_only();
        return *this;
    }
    GuardedArray& writable() {
        pages_.make_writable();
        return *this;
    }

   private:
    GuardedPages pages_;
    std::size_t size_;
};

// One int32 the host passes by reference, alone before a guard page.
using GuardedInt = GuardedArray<std::int32_t>;

// An input a host passes: a copy of `values` ending at a page that faults (or starting after
// one), read-only, so a read past the end (or before the start) or any store into it faults.
template <class T, class Container>
GuardedArray<T> read_only_copy(const Container& values, GuardSide side = GuardSide::after_end) {
    GuardedArray<T> copy(std::data(values), std::size(values), side);
    copy.read_only();
    return copy;
}

}  // namespace contract
