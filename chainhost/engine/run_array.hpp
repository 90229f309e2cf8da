#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace chainhost {

// One run's large array (amounts, operators or kept chains by the cell), its elements
// default-initialised (a trivial type is left as it is: what is read is written first). A fresh
// array costs a page fault and a page cleared by the system at its first touch; on Linux an array
// of some megabytes and more asks for the system's huge pages (2 MiB), so that it costs one fault
// per 2 MiB rather than one per 4 KiB (the faults were a tenth of an exact run over 10^5 cells).
// Elsewhere, and where the system gives ordinary pages, it is plain memory. Freed with the array:
// nothing outlives the run.
template <class T>
class RunArray {
    static_assert(std::is_trivially_destructible_v<T>);

   public:
    RunArray() = default;
    explicit RunArray(std::size_t count) : data_(allocate(count)), count_(count) {
        std::uninitialized_default_construct_n(data_, count_);
    }
    RunArray(RunArray&& other) noexcept : data_(other.data_), count_(other.count_) {
        other.data_ = nullptr;
        other.count_ = 0;
    }
    RunArray& operator=(RunArray&& other) noexcept {
        if (this != &other) {
            release();
            data_ = other.data_;
            count_ = other.count_;
            other.data_ = nullptr;
            other.count_ = 0;
        }
        return *this;
    }
    ~RunArray() { release(); }

    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void reset() { *this = RunArray(); }

   private:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    static T* allocate(std::size_t count) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        if (count == 0) return nullptr;
        if (count > std::size_t(-1) / sizeof(T) - kHugePage) throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        void* memory = nullptr;
#if defined(__linux__)
        if (bytes >= 2 * kHugePage) {
            // Whole huge pages, aligned to them, so that every one of them can be huge.
            memory = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
            if (!memory) throw std::bad_alloc();
            // Advice only: where it is refused the pages are ordinary ones.
            (void)madvise(memory, bytes, MADV_HUGEPAGE);
            return static_cast<T*>(memory);
        }
#endif
        memory = std::malloc(bytes);
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void release() { std::free(data_); }

    T* data_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace chainhost
