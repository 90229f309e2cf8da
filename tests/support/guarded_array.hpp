#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace testsupport {

// Raw pages whose accessible part ends exactly at a page boundary, followed by a page that
// faults on any access.
class GuardedPages {
   public:
    explicit GuardedPages(std::size_t bytes);
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    // First byte of the `bytes` that end at the guard page.
    void* data() const { return data_; }
    // Makes the accessible pages read-only, so that a store into an input faults.
    void make_read_only();

   private:
    void* base_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t accessible_ = 0;
    void* data_ = nullptr;
};

// A host array of exactly `size` elements: element size - 1 is the last accessible one, so a
// read or write one element past the end faults.
template <class T>
class GuardedArray {
   public:
    explicit GuardedArray(std::size_t size) : pages_(size * sizeof(T)), size_(size) {}
    GuardedArray(std::initializer_list<T> values) : GuardedArray(values.size()) {
        std::memcpy(data(), values.begin(), values.size() * sizeof(T));
    }

    T* data() const { return static_cast<T*>(pages_.data()); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t zero_based) const { return data()[zero_based]; }
    GuardedArray& read_only() {
        pages_.make_read_only();
        return *this;
    }

   private:
    GuardedPages pages_;
    std::size_t size_;
};

// One int32 the host passes by reference, alone before a guard page.
using GuardedInt = GuardedArray<int>;

}  // namespace testsupport
