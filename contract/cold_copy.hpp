#pragma once

#include <cstddef>

namespace contract {

// Values a host passes that are slow to read the first time: each view() maps them afresh,
// read-only, on a page this process has not touched yet, so the first read of it takes a page
// fault (a microsecond or more) while later reads do not. Handed to threads released
// together, it widens the gap between a latch being claimed and its copy being done, which a
// racing call must fall into to show that the latch is claimed too early.
class ColdCopy {
   public:
    ColdCopy(const double* values, std::size_t count);
    ~ColdCopy();
    ColdCopy(const ColdCopy&) = delete;
    ColdCopy& operator=(const ColdCopy&) = delete;

    // Unmaps the previous view (so no pointer to it may be in use) and maps a fresh one.
    const double* view();

   private:
    std::size_t bytes_;
    void* view_ = nullptr;
#ifdef _WIN32
    void* mapping_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace contract
