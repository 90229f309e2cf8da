/*
 * Integrates the cells of a scenario on a pool of threads and gathers their amounts, the totals
 * and, on request, the largest error against the analytic solution. run_chain has allocate_run
 * size the storage, then its workers draw chunk numbers from a shared atomic counter, and one
 * CellOutputs per cell passes the integrator's output on to the chunk and the cell's slot. A chunk
 * belongs to the one worker that drew it and a slot to one cell, so these writes need no lock. The
 * calling thread waits in Completion, joins the pool, and only then rethrows a failure or merges
 * the chunks in order.
 */
#include "host/chain_run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "host/analytic_chain.hpp"
#include "host/json_document.hpp"
#include "host/cell_integrator.hpp"
#include "host/output_times.hpp"
#include "host/rxns_inputs.hpp"

namespace host {
namespace {

constexpr std::int64_t kNoSlot = -1;

// Cells are handed out in chunks of consecutive cells. The chunking depends only on the
// grid and the number of output times, never on the number of threads, and each chunk sums
// its own cells in order, so the totals come out the same whatever runs where.
std::int64_t cells_per_chunk(std::int64_t cells, std::size_t times) {
    constexpr std::int64_t kMaxChunks = 4096;
    constexpr double kMaxPartialSumBytes = 64.0 * 1024 * 1024;
    // Every chunk holds one Species per output time, so many output times mean fewer chunks. If a
    // Species takes 32 bytes, 1000 times need 32000 bytes a chunk, and 64 MiB allow 2097 chunks; a
    // million cells then go 477 to a chunk.
    const auto budget = std::int64_t(kMaxPartialSumBytes / (double(times) * sizeof(Species)));
    // The lower bound of 1 keeps the division below defined when the totals of a single chunk
    // exceed the budget.
    const std::int64_t chunks = std::clamp<std::int64_t>(budget, 1, kMaxChunks);
    // Rounding up keeps the number of chunks within the limit. Small grids get at least 16 cells a
    // chunk: 100 cells make seven chunks, the last with 4 cells.
    return std::max<std::int64_t>(16, (cells + chunks - 1) / chunks);
}

// Filled by the worker that drew the chunk and read by the calling thread after the pool is
// joined.
struct Chunk {
    std::vector<Species> totals;  // one per output time, over the chunk's cells in order
    std::optional<LargestError> largest_error;
    // Set when a cell of the chunk threw; the chunk's later cells are then not integrated and its
    // totals are partial.
    std::exception_ptr failure;
};

// The outputs one cell's integration feeds: the chunk's totals, the cell's output slot, and
// the comparison with the analytic solution.
class CellOutputs final : public CellObserver {
   public:
    // Lives for one cell's integration and keeps references to `times` and `chunk`, which must
    // outlive it. `slot` points to the first of times.size() consecutive entries, or is null for a
    // cell whose amounts are not kept.
    CellOutputs(const Scenario& s, const std::vector<double>& times, std::int64_t cell,
                Species* slot, Chunk& chunk, bool compare)
        : times_(times), cell_(cell), slot_(slot), chunk_(chunk), compare_(compare),
          floor_(s.atol / s.rtol), initial_(s.amounts) {
        if (compare_) chain_ = linear_chain(s.constants_at(cell), s.divisors);
    }

    void at_output(std::size_t m, const Species& amounts) override {
        for (int n = 0; n < 4; ++n) chunk_.totals[m][n] += amounts[n];
        if (slot_) slot_[m] = amounts;
        if (!compare_) return;
        const Species exact = chain_solution(chain_, initial_, times_[m]);
        for (int n = 0; n < 4; ++n) {
            // The floor stops tiny exact values from inflating the error. With atol 1e-12 and rtol
            // 1e-6 it is 1e-6, so a difference of 1e-12 on an exact value of 1e-9 counts as 1e-6,
            // not 1e-3.
            const double error =
                std::abs(amounts[n] - exact[n]) / std::max(std::abs(exact[n]), floor_);
            // Strictly greater, so that of equal errors the earliest in cell, time and species
            // order is kept.
            if (!chunk_.largest_error || error > chunk_.largest_error->relative) {
                chunk_.largest_error = LargestError{error, cell_, m, n, amounts[n], exact[n]};
            }
        }
    }

   private:
    const std::vector<double>& times_;
    std::int64_t cell_;
    Species* slot_;
    Chunk& chunk_;
    bool compare_;
    double floor_;
    Species initial_;
    LinearChain chain_{};
};

// Waits for the workers, reporting progress meanwhile.
class Completion {
   public:
    void worker_done() {
        // The count changes under the mutex, so the waiter cannot miss the notification between
        // testing the count and going to sleep.
        std::lock_guard lock(mutex_);
        ++done_;
        changed_.notify_all();
    }
    void wait_for(int workers, const std::atomic<std::int64_t>& cells_done, std::int64_t cells,
                  const RunOptions& options) {
        std::unique_lock lock(mutex_);
        // Gives up every 100 ms to report progress and returns once all workers are done. The
        // callback runs with the mutex held, so a worker that finishes meanwhile waits for it to
        // return.
        while (!changed_.wait_for(lock, std::chrono::milliseconds(100),
                                  [&] { return done_ == workers; })) {
            if (options.progress) options.progress(cells_done.load(), cells);
        }
        if (options.progress) options.progress(cells, cells);
    }

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int done_ = 0;
};

// Everything a run holds in memory, allocated before the first cell is integrated.
struct RunStorage {
    RunResult result;
    std::vector<std::int64_t> slot_of_cell;  // empty when every cell is an output cell
    RxnsInputs inputs;
    std::vector<Chunk> chunks;
    std::int64_t chunk_size = 0;
};

RunStorage allocate_run(const Scenario& s) {
    RunStorage storage;
    RunResult& result = storage.result;
    result.times = output_times(s.end_time, s.output_interval);
    const std::size_t times = result.times.size();
    const std::int64_t cells = s.cell_count();
    // A grid far beyond any address space would overflow the sizes below; say so first.
    const long double bytes_per_cell =
        2 * sizeof(double) + (s.all_cells ? sizeof(chain::CellIndex) + sizeof(std::size_t) +
                                                (long double)times * sizeof(Species)
                                          : sizeof(std::int64_t));
    // The limit is 2^48 bytes, compared in floating point so that the product cannot wrap around.
    // run_chain turns this exception, like a real failed allocation, into an input error about the
    // grid.
    if ((long double)cells * bytes_per_cell > 0x1p48L) throw std::bad_alloc();

    // Output slots: every cell in storage order, or each listed cell once.
    std::vector<std::int64_t>& slot_of_cell = storage.slot_of_cell;
    std::size_t slots = 0;
    if (s.all_cells) {
        slots = std::size_t(cells);
        for (std::int64_t cell = 0; cell < cells; ++cell) {
            result.output_cells.push_back(cell_index_of(cell, s.grid));
            result.slot_of_row.push_back(std::size_t(cell));
        }
    } else {
        slot_of_cell.assign(std::size_t(cells), kNoSlot);
        for (const chain::CellIndex& index : s.output_cells) {
            const std::int64_t cell = chain::cell_value_offset(index, s.grid);
            // A cell listed twice gets one slot but keeps both rows: offsets 7, 3, 7 give slots 0,
            // 1, 0, hence three rows over two slots.
            if (slot_of_cell[std::size_t(cell)] == kNoSlot) {
                slot_of_cell[std::size_t(cell)] = std::int64_t(slots++);
            }
            result.output_cells.push_back(index);
            result.slot_of_row.push_back(std::size_t(slot_of_cell[std::size_t(cell)]));
        }
    }
    // Sized once, before any worker starts, because the workers hold pointers into this vector
    // that a reallocation would break.
    result.amounts.assign(slots * times, Species{});
    storage.inputs = rxns_inputs(s);
    storage.chunk_size = cells_per_chunk(cells, times);
    storage.chunks.resize(std::size_t((cells + storage.chunk_size - 1) / storage.chunk_size));
    for (Chunk& chunk : storage.chunks) chunk.totals.assign(times, Species{});
    return storage;
}

}  // namespace

RunResult run_chain(const Scenario& s, rxns_fn rxns, const RunOptions& options) {
    RunStorage storage;
    try {
        storage = allocate_run(s);
    } catch (const std::bad_alloc&) {
        throw InputError(s.origin + ": field \"grid\": " + std::to_string(s.cell_count()) +
                         " cells need more memory than there is");
    }
    RunResult& result = storage.result;
    const std::size_t times = result.times.size();
    const std::int64_t cells = s.cell_count();
    const std::vector<std::int64_t>& slot_of_cell = storage.slot_of_cell;
    const RxnsInputs& inputs = storage.inputs;
    const std::int64_t chunk_size = storage.chunk_size;
    std::vector<Chunk>& chunks = storage.chunks;
    const std::int64_t chunk_count = std::int64_t(chunks.size());
    std::atomic<std::int64_t> next_chunk{0}, cells_done{0};
    // Chunks after the first failed one are skipped; those before it still run, so the
    // failure reported is the same for any number of threads.
    std::atomic<std::int64_t> first_failed_chunk{std::numeric_limits<std::int64_t>::max()};

    auto work = [&] {
        for (;;) {
            // Each number goes to exactly one worker, in rising order, so when a chunk fails all
            // chunks before it have already been handed out.
            const std::int64_t c = next_chunk.fetch_add(1);
            if (c >= chunk_count) return;
            // Only chunks after the failed one are passed over; an earlier one must still run,
            // since it may hold the failure to report.
            if (c > first_failed_chunk.load()) continue;
            Chunk& chunk = chunks[std::size_t(c)];
            try {
                // The last chunk may be short: with 100 cells in chunks of 16, chunk 6 covers
                // cells 96 to 99.
                const std::int64_t end = std::min(cells, (c + 1) * chunk_size);
                for (std::int64_t cell = c * chunk_size; cell < end; ++cell) {
                    const std::int64_t slot =
                        s.all_cells ? cell : slot_of_cell[std::size_t(cell)];
                    Species* slot_amounts =
                        slot == kNoSlot ? nullptr : &result.amounts[std::size_t(slot) * times];
                    CellOutputs outputs(s, result.times, cell, slot_amounts, chunk,
                                        options.compare_with_analytic);
                    const CellRates rates(rxns, inputs, cell_index_of(cell, s.grid));
                    integrate_cell(rates, s.amounts, result.times, {s.rtol, s.atol}, outputs);
                    // Relaxed order is enough, as this count feeds only the progress report and no
                    // other data relies on it.
                    cells_done.fetch_add(1, std::memory_order_relaxed);
                }
            } catch (...) {
                // An exception that left the thread's function would end the process, so it is
                // stored for the calling thread.
                chunk.failure = std::current_exception();
                std::int64_t seen = first_failed_chunk.load();
                // Lowers the shared value to the minimum of itself and `c`. A failed exchange
                // reloads `seen`, and the loop ends once a chunk no later than this one is
                // recorded.
                while (c < seen && !first_failed_chunk.compare_exchange_weak(seen, c)) {
                }
            }
        }
    };

    const int workers = int(std::clamp<std::int64_t>(options.threads, 1, chunk_count));
    Completion completion;
    // Declared after everything the workers refer to, so if starting a thread throws, the threads
    // already running are joined before those objects go away.
    std::vector<std::jthread> pool;
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            work();
            completion.worker_done();
        });
    }
    completion.wait_for(workers, cells_done, cells, options);
    pool.clear();  // joins

    // The initial maximum value means that no chunk failed.
    if (first_failed_chunk.load() < chunk_count) {
        std::rethrow_exception(chunks[std::size_t(first_failed_chunk.load())].failure);
    }
    result.totals.assign(times, Species{});
    // Floating-point sums depend on their order, so the chunks are added by number and not as they
    // finish.
    for (const Chunk& chunk : chunks) {
        for (std::size_t m = 0; m < times; ++m) {
            for (int n = 0; n < 4; ++n) result.totals[m][n] += chunk.totals[m][n];
        }
        if (chunk.largest_error &&
            (!result.largest_error || chunk.largest_error->relative > result.largest_error->relative)) {
            result.largest_error = chunk.largest_error;
        }
    }
    return result;
}

}  // namespace host
