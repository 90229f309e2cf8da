#pragma once

#include <cstdint>
#include <string>

namespace contract {

// A huge array of doubles (tens of gigabytes of address space) with no memory behind it: every
// page faults on any access until place() makes the page of one element readable. It lets a
// grid of more cells than a 32-bit offset can reach be handed to a plug-in cheaply; an offset
// computed in 32 bits lands on a faulting page.
class SparseArray {
   public:
    explicit SparseArray(std::uint64_t elements);
    ~SparseArray();
    SparseArray(const SparseArray&) = delete;
    SparseArray& operator=(const SparseArray&) = delete;

    // False when the address space could not be reserved; error() says why.
    bool mapped() const { return base_ != nullptr; }
    const std::string& error() const { return error_; }
    const double* data() const { return static_cast<const double*>(base_); }
    std::uint64_t bytes() const { return bytes_; }

    // Makes the page holding element `offset` (from 0) readable and nothing else: NaN
    // everywhere on it but `value` at the element. Throws std::system_error if the system
    // refuses to change the page's protection.
    void place(std::uint64_t offset, double value);

   private:
    std::uint64_t page_;
    std::uint64_t bytes_;
    void* base_ = nullptr;
    std::string error_;
};

}  // namespace contract
