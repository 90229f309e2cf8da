#include "chainhost/engine/grid_integration.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "chainhost/engine/analytic_chain.hpp"
#include "chainhost/engine/chain_propagator.hpp"
#include "chainhost/engine/exact_propagation.hpp"
#include "chainhost/engine/input_error.hpp"
#include "chainhost/engine/linear_probe.hpp"
#include "chainhost/engine/output_times.hpp"
#include "chainhost/engine/phase_pool.hpp"
#include "chainhost/engine/portable_exp.hpp"
#include "chainhost/engine/run_array.hpp"
#include "chainhost/engine/rxns_inputs.hpp"
#include "chainhost/engine/text_format.hpp"

namespace chainhost {
namespace {

using Clock = std::chrono::steady_clock;

// Cells are handed out in chunks of consecutive cells. The chunking depends only on the grid,
// never on the number of threads, and each chunk sums its own cells in order, so the totals
// come out the same whatever runs where.
std::int64_t cells_per_chunk(std::int64_t cells) {
    constexpr std::int64_t kMaxChunks = 4096;
    return std::max<std::int64_t>(16, (cells + kMaxChunks - 1) / kMaxChunks);
}

struct Chunk {
    PerSpecies sum{};  // over the chunk's cells at the current output time, in cell order
    std::optional<LargestError> largest_error, largest_error_vs_exact;
    std::exception_ptr failure;
    std::size_t failed_time = 0;            // the exact mode: the output time at which it failed
    std::optional<std::string> not_linear;  // the first probe failure among its cells
};

bool same_bits(const RateMatrix& a, const RateMatrix& b) {
    // The bits are what is compared (two NaNs may differ, -0 is not +0). The diagonal first:
    // where neighbouring operators differ, it nearly always differs there.
    for (int n = 0; n < 4; ++n) {
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        if (std::memcmp(&a[n][n], &b[n][n], sizeof(double)) != 0) return false;
    }
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

void keep_largest(std::optional<LargestError>& largest, const LargestError& candidate) {
    if (!largest || candidate.relative > largest->relative) largest = candidate;
}

// Whether the exact mode keeps every cell's chain worked out (IntegrationOptions).
bool chain_cache_fits(std::int64_t cells, std::uint64_t cache_bytes) {
    return static_cast<long double>(cells) * sizeof(std::optional<ChainPropagator>) <=
           static_cast<long double>(cache_bytes);
}

// The most output times in one of the exact mode's blocks: as many as the budget holds of
// every cell's amounts and every chunk's sums at one time, one at least, and no more than the
// target nor than a cell's pass works out at once.
std::size_t exact_block_times(std::int64_t cells, std::int64_t chunks, std::size_t times,
                              std::uint64_t budget, std::size_t target) {
    const std::uint64_t per_time = std::uint64_t(cells + chunks) * sizeof(PerSpecies);
    const std::uint64_t most =
        std::min<std::uint64_t>({times, BlockExps::kMaxTimes, std::max<std::uint64_t>(target, 1)});
    return std::size_t(std::clamp<std::uint64_t>(budget / per_time, 1, most));
}

// How far each worker's current cell has gone within the interval being integrated, so that
// progress moves while one long cell is integrated.
class WorkerProgress final : public AdvanceProgress {
   public:
    void within_interval(double fraction) override {
        fraction_.store(fraction, std::memory_order_relaxed);
        if (on_report_) on_report_();
    }
    void cell_done() { fraction_.store(0, std::memory_order_relaxed); }
    double fraction() const { return fraction_.load(std::memory_order_relaxed); }
    // For the calling thread when it is the only worker: it reports progress itself.
    void report_with(std::function<void()> report) { on_report_ = std::move(report); }

   private:
    std::atomic<double> fraction_{0};
    std::function<void()> on_report_;
};

InputError not_enough_memory(const Scenario& s, const IntegrationOptions& options);

class GridIntegration {
   public:
    GridIntegration(const Scenario& s, rxns_fn rxns, const IntegrationOptions& options)
        : s_(s),
          rxns_(rxns),
          options_(options),
          cells_(s.cell_count()),
          chunk_size_(cells_per_chunk(cells_)),
          chunk_count_((cells_ + chunk_size_ - 1) / chunk_size_),
          settings_{s.rtol, s.atol, s.method, s.max_steps_per_cell} {
        result_.times = output_times(s.end_time, s.output_interval);
        if (settings_.max_steps == 0) {
            settings_.max_steps = kDefaultStepsPerCell + 2 * std::int64_t(result_.times.size());
        }
        result_.totals.assign(result_.times.size(), PerSpecies{});
        inputs_ = rxns_inputs(s);
        chunks_.resize(std::size_t(chunk_count_));
        workers_ = int(std::clamp<std::int64_t>(options.threads, 1, chunk_count_));
        progress_.reset(new WorkerProgress[std::size_t(workers_)]);
        on_calling_thread_ = workers_ == 1;
        if (on_calling_thread_) progress_[0].report_with([this] { report_if_due(); });
        if (options_.compare_with_analytic || options_.compare_with_exact) floor_ = s.atol / s.rtol;
        probing_ = s.method == Method::automatic || s.method == Method::exact ||
                   (options_.compare_with_exact &&
                    (s.method == Method::explicit_rk || s.method == Method::stiff));
        // The integrator states only where the cells may be integrated: the exact mode keeps
        // its amounts in its block.
        const bool may_be_exact = s.method == Method::automatic || s.method == Method::exact;
        if (!may_be_exact) states_.resize(std::size_t(cells_));
        if (probing_) operators_ = RunArray<RateMatrix>(std::size_t(cells_));
        if (may_be_exact) {
            same_as_previous_.resize(std::size_t(cells_));
            if (chain_cache_fits(cells_, options.chain_cache_bytes)) {
                propagators_ = RunArray<std::optional<ChainPropagator>>(std::size_t(cells_));
            }
        }
    }

    IntegrationResult run(OutputTimeObserver* observer) {
        PhasePool pool(on_calling_thread_ ? 0 : workers_, options_.start_thread);
        if (!on_calling_thread_ && pool.workers() < workers_) use_fewer_threads(pool);
        if (probing_) probe_every_cell(pool);
        if (!exact_ && states_.empty()) allocate_states();
        const std::size_t times = result_.times.size();
        if (exact_) propagate_in_blocks(pool, observer);
        for (std::size_t m = 0; m < times && !exact_; ++m) {
            phase_ = m;
            const std::int64_t failed = run_phase(pool);
            if (failed < chunk_count_) std::rethrow_exception(chunks_[std::size_t(failed)].failure);
            PerSpecies& total = result_.totals[m];
            for (const Chunk& chunk : chunks_) {
                for (int n = 0; n < 4; ++n) total[n] += chunk.sum[n];
            }
            if (observer) observer->at_time(m, result_.times[m], CellAmounts(states_), total);
            report_if_due();
        }
        if (options_.progress) options_.progress(1.0);
        for (const Chunk& chunk : chunks_) {
            if (chunk.largest_error) keep_largest(result_.largest_error, *chunk.largest_error);
            if (chunk.largest_error_vs_exact) {
                keep_largest(result_.largest_error_vs_exact, *chunk.largest_error_vs_exact);
            }
        }
        return std::move(result_);
    }

   private:
    static constexpr std::int64_t kDefaultStepsPerCell = 1'000'000;

    // Every chunk once, on the pool's workers or on the calling thread alone; the first chunk
    // (in cell order) that failed, or one past every chunk when none did.
    std::int64_t run_phase(PhasePool& pool) {
        next_chunk_.store(0);
        first_failed_chunk_.store(std::numeric_limits<std::int64_t>::max());
        if (on_calling_thread_) {
            work(0);
        } else {
            pool.run([this](int worker) { work(worker); }, [this] { report(); });
        }
        return first_failed_chunk_.load();
    }

    // The exact mode, a block of output times at a time: every chunk works out its cells at
    // each time of the block, then the observer gets the times in order, each time's totals
    // summed chunk by chunk as step by step. The failure reported is the one at the earliest
    // time, the first chunk in cell order among those failing then, as step by step, after the
    // times before it have been reported.
    void propagate_in_blocks(PhasePool& pool, OutputTimeObserver* observer) {
        const std::size_t times = result_.times.size();
        // As few blocks as the most a block holds allows, of sizes differing by one at most (81
        // times in blocks of 16 would leave a last block of one, worked out a time at a time),
        // unless that makes blocks shorter than BlockExps::kPairsFrom where blocks of the most
        // would not be (all but the last): then blocks of the most.
        const std::size_t most =
            exact_block_times(cells_, chunk_count_, times, options_.exact_block_bytes,
                              options_.exact_block_target_times);
        const std::size_t blocks = (times + most - 1) / most;
        const bool even = times / blocks >= std::min(most, BlockExps::kPairsFrom);
        block_times_ = even ? (times + blocks - 1) / blocks : most;
        const auto block_start = [&](std::size_t b) {
            return std::min(times, even ? b * times / blocks : b * most);
        };
        // Not zeroed first: every amount reported is written first (and zeroing would touch
        // every page of the buffer once more).
        block_amounts_ = RunArray<PerSpecies>(block_times_ * std::size_t(cells_));
        block_sums_.resize(block_times_ * std::size_t(chunk_count_));
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t first = block_start(b);
            phase_ = first;
            block_count_ = block_start(b + 1) - first;
            run_phase(pool);
            const Chunk* failed = nullptr;
            for (const Chunk& chunk : chunks_) {
                if (chunk.failure && (!failed || chunk.failed_time < failed->failed_time)) {
                    failed = &chunk;
                }
            }
            const std::size_t reported = failed ? failed->failed_time - first : block_count_;
            for (std::size_t k = 0; k < reported; ++k) {
                const std::size_t m = first + k;
                PerSpecies& total = result_.totals[m];
                for (std::int64_t c = 0; c < chunk_count_; ++c) {
                    const PerSpecies& sum = block_sums_[std::size_t(c) * block_times_ + k];
                    for (int n = 0; n < 4; ++n) total[n] += sum[n];
                }
                if (observer) {
                    observer->at_time(m, result_.times[m],
                                      CellAmounts(&block_amounts_[k * std::size_t(cells_)]), total);
                }
                report_if_due();
            }
            if (failed) std::rethrow_exception(failed->failure);
        }
    }

    // The chunk's cells at the block's output times, cell by cell, each cell at up to
    // BlockExps::kMaxTimes times at once, into the block. Each time's sums are in cell order;
    // the failure kept is the earliest in time, the first cell in order among those failing
    // then, as time after time.
    void propagate_chunk(std::int64_t c, Chunk& chunk) {
        const std::int64_t start = c * chunk_size_, end = std::min(cells_, start + chunk_size_);
        PerSpecies* sums = &block_sums_[std::size_t(c) * block_times_];
        std::fill(sums, sums + block_count_, PerSpecies{});
        std::size_t failed = block_count_;  // the earliest time (in the block) that failed
        for (std::size_t first = 0; first < block_count_ && first < failed;
             first += BlockExps::kMaxTimes) {
            const std::size_t count = std::min(BlockExps::kMaxTimes, block_count_ - first);
            BlockExps exps(&result_.times[phase_ + first], count);
            PerSpecies* rows = &block_amounts_[first * std::size_t(cells_)];
            for (std::int64_t cell = start; cell < end; ++cell) {
                std::size_t k = 0;
                try {
                    const std::size_t times = std::min(count, failed - first);
                    propagate(rows, cell, exps, times, k);
                    for (k = 0; k < times; ++k) {
                        const PerSpecies& amounts =
                            rows[k * std::size_t(cells_) + std::size_t(cell)];
                        if (!add_if_finite(amounts, sums[first + k])) {
                            check_finite(amounts, cell, phase_ + first + k);
                        }
                        if (options_.compare_with_analytic) {
                            compare_with_analytic(chunk, cell, phase_ + first + k, amounts);
                        }
                    }
                } catch (...) {
                    if (first + k < failed) {
                        failed = first + k;
                        chunk.failure = std::current_exception();
                        chunk.failed_time = phase_ + failed;
                    }
                }
                if (on_calling_thread_ && (cell & 1023) == 0) report_if_due();
            }
            // Counted for progress once a chunk: an atomic add costs as much as a cell.
            for (std::size_t k = first; k < first + count && k < failed; ++k) {
                if (phase_ + k > 0) cells_advanced_.fetch_add(end - start);
            }
        }
    }

    // Reads every cell's operator, chunk by chunk as the time loop goes, and decides: exact
    // propagation, integration with comparison, or integration alone. The verdict is the first
    // chunk (in cell order) that failed, whatever the number of threads.
    void probe_every_cell(PhasePool& pool) {
        probe_phase_ = true;
        const std::int64_t failed = run_phase(pool);
        probe_phase_ = false;
        if (failed < chunk_count_) {
            Chunk& chunk = chunks_[std::size_t(failed)];
            if (chunk.failure) std::rethrow_exception(chunk.failure);
            if (s_.method == Method::exact) {
                throw InputError(s_.origin +
                                 ": field \"method\": \"exact\" needs a plug-in whose "
                                 "rates are linear in the amounts, and " +
                                 s_.plugin + " is not: " + *chunk.not_linear +
                                 "; use \"auto\", \"explicit\" or \"stiff\"");
            }
            result_.not_linear = chunk.not_linear;
            chunk.not_linear.reset();
            operators_.reset();
            propagators_.reset();
            same_as_previous_.clear();
            same_as_previous_.shrink_to_fit();
            // Integrated as with no probe: stiff or explicit cell by cell under "auto".
            return;
        }
        if (s_.method == Method::automatic || s_.method == Method::exact) {
            exact_ = true;
            result_.exact = true;
        }
    }

    void probe_chunk(std::int64_t c) {
        Chunk& chunk = chunks_[std::size_t(c)];
        const std::int64_t end = std::min(cells_, (c + 1) * chunk_size_);
        for (std::int64_t cell = c * chunk_size_; cell < end; ++cell) {
            const chain::CellIndex index = chain::cell_at_offset(cell, s_.grid);
            const CellRates rates(rxns_, inputs_, index);
            CellProbe probe = probe_cell(rates, cell, s_.amounts, result_.times[0]);
            if (probe.failure) {
                chunk.not_linear = probe_failure_text(*probe.failure, index);
                mark_failed(c);
                return;
            }
            operators_[std::size_t(cell)] = probe.operator_matrix;
            if (!same_as_previous_.empty()) {
                same_as_previous_[std::size_t(cell)] =
                    cell > c * chunk_size_ &&
                    same_bits(probe.operator_matrix, operators_[std::size_t(cell - 1)]);
            }
            if (!propagators_.empty()) {
                propagators_[std::size_t(cell)] =
                    ChainPropagator::make(probe.operator_matrix, s_.amounts);
            }
        }
    }

    // After a probe the plug-in failed under "auto": its cells are integrated.
    void allocate_states() {
        try {
            states_.resize(std::size_t(cells_));
        } catch (const std::bad_alloc&) {
            throw not_enough_memory(s_, options_);
        }
    }

    void mark_failed(std::int64_t c) {
        std::int64_t seen = first_failed_chunk_.load();
        while (c < seen && !first_failed_chunk_.compare_exchange_weak(seen, c)) {}
    }

    // The cell's amounts at the first `times` times of the block from its operator, the same
    // bits as the cell before it in the chunk when both have the same operator (the initial
    // amounts are the same). k is the time being worked out, for a failure.
    void propagate(PerSpecies* rows, std::int64_t cell, BlockExps& exps, std::size_t times,
                   std::size_t& k) {
        const std::size_t stride = std::size_t(cells_);
        PerSpecies* amounts = rows + cell;
        if (same_as_previous_[std::size_t(cell)]) {
            for (k = 0; k < times; ++k) amounts[k * stride] = amounts[k * stride - 1];
            return;
        }
        const RateMatrix& a = operators_[std::size_t(cell)];
        const std::optional<ChainPropagator> worked_out =
            propagators_.empty() ? ChainPropagator::make(a, s_.amounts) : std::nullopt;
        const std::optional<ChainPropagator>& propagator =
            propagators_.empty() ? worked_out : propagators_[std::size_t(cell)];
        if (propagator && times == exps.count()) {
            propagator->at(exps, a, s_.amounts, amounts, stride);
            return;
        }
        if (propagator) {  // past a failure: the times before it alone
            BlockExps fewer(exps.times(), times);
            propagator->at(fewer, a, s_.amounts, amounts, stride);
            return;
        }
        for (k = 0; k < times; ++k) amounts[k * stride] = exact_amounts(a, s_.amounts, exps.t(k));
    }

    // sum += amounts, species by species, where every amount is finite (x - x is 0 for a
    // finite x, NaN for the others); false, leaving sum as it was, where one is not.
    static bool add_if_finite(const PerSpecies& amounts, PerSpecies& sum) {
#ifdef CHAINHOST_PORTABLE_EXP_SSE2
        const __m128d low = _mm_loadu_pd(&amounts[0]), high = _mm_loadu_pd(&amounts[2]);
        const __m128d zero = _mm_add_pd(_mm_sub_pd(low, low), _mm_sub_pd(high, high));
        if (_mm_movemask_pd(_mm_cmpunord_pd(zero, zero)) != 0) return false;
        _mm_storeu_pd(&sum[0], _mm_add_pd(_mm_loadu_pd(&sum[0]), low));
        _mm_storeu_pd(&sum[2], _mm_add_pd(_mm_loadu_pd(&sum[2]), high));
#else
        for (double value : amounts) {
            if (!std::isfinite(value)) return false;
        }
        for (int n = 0; n < 4; ++n) sum[n] += amounts[n];
#endif
        return true;
    }

    void check_finite(const PerSpecies& amounts, std::int64_t cell, std::size_t m) const {
        for (double value : amounts) {
            if (!std::isfinite(value)) {
                throw IntegrationError("cell " + cell_text(chain::cell_at_offset(cell, s_.grid)) +
                                       ": the exactly propagated amounts are not finite at time " +
                                       shortest(result_.times[m]) +
                                       " (the operator the probe read makes them grow without "
                                       "bound)");
            }
        }
    }

    // The system would not start every thread asked for: the run goes on with those that
    // started, or on the calling thread alone when none did (the result is the same for any
    // number of threads), and says so.
    void use_fewer_threads(const PhasePool& pool) {
        const int started = pool.workers();
        if (options_.note) {
            options_.note(std::to_string(workers_) +
                          " threads were asked for but the system "
                          "started " +
                          (started == 0 ? "none" : "only " + std::to_string(started)) + " (" +
                          pool.start_failure() + "): running on " +
                          (started == 0 ? "one" : std::to_string(started)) + " thread" +
                          (started == 1 || started == 0 ? "" : "s"));
        }
        workers_ = started == 0 ? 1 : started;
        on_calling_thread_ = started == 0;
        if (on_calling_thread_) progress_[0].report_with([this] { report_if_due(); });
    }

    void work(int worker) {
        WorkerProgress& progress = progress_[std::size_t(worker)];
        const std::size_t m = phase_;
        for (;;) {
            const std::int64_t c = next_chunk_.fetch_add(1);
            if (c >= chunk_count_) return;
            Chunk& chunk = chunks_[std::size_t(c)];
            chunk.sum = PerSpecies{};
            if (c > first_failed_chunk_.load()) continue;
            try {
                if (probe_phase_) {
                    probe_chunk(c);
                    continue;
                }
                if (exact_) {
                    propagate_chunk(c, chunk);
                    continue;
                }
                const std::int64_t end = std::min(cells_, (c + 1) * chunk_size_);
                for (std::int64_t cell = c * chunk_size_; cell < end; ++cell) {
                    const CellRates rates(rxns_, inputs_, chain::cell_at_offset(cell, s_.grid));
                    CellState& state = states_[std::size_t(cell)];
                    if (m == 0) {
                        const double first_interval =
                            result_.times.size() > 1 ? result_.times[1] - result_.times[0] : 1.0;
                        state = start_cell(rates, s_.amounts, s_.end_time - result_.times[0],
                                           first_interval, settings_);
                    } else {
                        advance_cell(rates, state, result_.times[m - 1], result_.times[m],
                                     settings_, &progress);
                        progress.cell_done();
                        cells_advanced_.fetch_add(1, std::memory_order_relaxed);
                    }
                    record(chunk, cell, m, state.amounts);
                    if (on_calling_thread_ && (cell & 1023) == 0) report_if_due();
                }
            } catch (...) {
                progress.cell_done();
                chunk.failure = std::current_exception();
                mark_failed(c);
            }
        }
    }

    void record(Chunk& chunk, std::int64_t cell, std::size_t m, const PerSpecies& amounts) const {
        for (int n = 0; n < 4; ++n) chunk.sum[n] += amounts[n];
        if (options_.compare_with_analytic) compare_with_analytic(chunk, cell, m, amounts);
        if (options_.compare_with_exact && !exact_ && !operators_.empty()) {
            const PerSpecies exact =
                exact_amounts(operators_[std::size_t(cell)], s_.amounts, result_.times[m]);
            compare(chunk.largest_error_vs_exact, cell, m, amounts, exact);
        }
    }

    void compare_with_analytic(Chunk& chunk, std::int64_t cell, std::size_t m,
                               const PerSpecies& amounts) const {
        const PerSpecies analytic = chain_solution(linear_chain(s_.constants_at(cell), s_.divisors),
                                                   s_.amounts, result_.times[m]);
        compare(chunk.largest_error, cell, m, amounts, analytic);
    }

    void compare(std::optional<LargestError>& largest, std::int64_t cell, std::size_t m,
                 const PerSpecies& amounts, const PerSpecies& reference) const {
        for (int n = 0; n < 4; ++n) {
            const double error =
                std::abs(amounts[n] - reference[n]) / std::max(std::abs(reference[n]), floor_);
            // On a tie the earliest in time, then in cell order, whatever order they come in.
            if (!largest || error > largest->relative ||
                (error == largest->relative &&
                 (m < largest->time_index || (m == largest->time_index && cell < largest->cell)))) {
                largest = LargestError{error, cell, m, n, amounts[n], reference[n]};
            }
        }
    }

    void report_if_due() {
        if (!options_.progress) return;
        const auto now = Clock::now();
        if (now - last_report_ < options_.progress_every) return;
        last_report_ = now;
        report();
    }

    // Cell-intervals done, plus the part done of the ones under way.
    void report() {
        if (!options_.progress) return;
        const double intervals = double(std::max<std::size_t>(result_.times.size() - 1, 1));
        double done = double(cells_advanced_.load(std::memory_order_relaxed));
        for (int w = 0; w < workers_; ++w) done += progress_[std::size_t(w)].fraction();
        options_.progress(std::min(1.0, done / (double(cells_) * intervals)));
    }

    const Scenario& s_;
    rxns_fn rxns_;
    const IntegrationOptions& options_;
    const std::int64_t cells_, chunk_size_, chunk_count_;
    IntegratorSettings settings_;
    IntegrationResult result_;
    std::vector<CellState> states_;
    RxnsInputs inputs_;
    std::vector<Chunk> chunks_;
    int workers_ = 1;
    bool on_calling_thread_ = true;  // no pool: the calling thread integrates and reports
    std::unique_ptr<WorkerProgress[]> progress_;
    // The operator of each cell, read by the probe; empty when the run does not probe or the
    // plug-in failed the probe.
    RunArray<RateMatrix> operators_;
    // Each cell's chain, worked out once for the exact mode (empty for an operator that is not
    // a chain); empty unless the run may propagate exactly.
    RunArray<std::optional<ChainPropagator>> propagators_;
    // Whether each cell's operator has the same bits as the cell's before it in its chunk: its
    // amounts are then that cell's (the initial amounts are the same). Empty unless the run may
    // propagate exactly.
    std::vector<std::uint8_t> same_as_previous_;
    // The exact mode's block: the amounts of every cell at block_count_ output times from
    // phase_ (time-major, block_times_ rows of every cell), and each chunk's sums at them.
    RunArray<PerSpecies> block_amounts_;
    std::vector<PerSpecies> block_sums_;
    std::size_t block_times_ = 1, block_count_ = 1;
    bool probing_ = false, probe_phase_ = false, exact_ = false;
    double floor_ = 0;
    std::size_t phase_ = 0;
    std::atomic<std::int64_t> next_chunk_{0}, cells_advanced_{0};
    // Chunks after the first failed one are skipped; those before it still run, so the
    // failure reported is the same for any number of threads.
    std::atomic<std::int64_t> first_failed_chunk_{0};
    Clock::time_point last_report_ = Clock::now();
};

InputError not_enough_memory(const Scenario& s, const IntegrationOptions& options) {
    return InputError(s.origin + ": field \"grid\": " + std::to_string(s.cell_count()) +
                      " cells need more memory than there is: about " +
                      gigabytes(double(integration_memory_bytes(s, options.compare_with_exact))) +
                      " could not be allocated");
}

}  // namespace

std::uint64_t integration_memory_bytes(const Scenario& s, bool compare_with_exact) {
    const auto cells = static_cast<long double>(s.cell_count());
    const long double times =
        static_cast<long double>(std::max(1.0, s.end_time / s.output_interval)) + 2;
    const bool exact_possible = s.method == Method::automatic || s.method == Method::exact;
    const bool probes = exact_possible || compare_with_exact;
    // State, cell values and, when probed, the operator; for the exact mode, the chains and
    // whether each operator is its neighbour's.
    const long double per_cell = sizeof(CellState) + 2 * sizeof(double) +
                                 (probes ? sizeof(RateMatrix) : 0) + (exact_possible ? 1 : 0);
    const IntegrationOptions defaults;
    const long double chains =
        exact_possible && chain_cache_fits(s.cell_count(), defaults.chain_cache_bytes)
            ? cells * sizeof(std::optional<ChainPropagator>)
            : 0;
    const long double per_time = sizeof(double) + sizeof(PerSpecies);  // time, totals
    const long double fixed = 32.0L * 1024 * 1024;  // chunks, buffers, threads' stacks
    // The exact mode's block of output times, in place of the integrator states (allocated
    // only where the probe fails): beyond them only where it is the larger.
    const long double block =
        exact_possible
            ? std::min(static_cast<long double>(defaults.exact_block_bytes),
                       (cells + 4096) *
                           std::min<long double>(
                               {times, BlockExps::kMaxTimes,
                                static_cast<long double>(defaults.exact_block_target_times)}) *
                           sizeof(PerSpecies)) +
                  (cells + 4096) * sizeof(PerSpecies)
            : 0;
    const long double beyond_states = std::max(0.0L, block - cells * sizeof(CellState));
    const long double bytes = cells * per_cell + chains + times * per_time + beyond_states + fixed;
    return bytes >= 0x1p63L ? std::uint64_t(1) << 63 : std::uint64_t(bytes);
}

IntegrationResult integrate_grid(const Scenario& s, rxns_fn rxns, const IntegrationOptions& options,
                                 OutputTimeObserver* observer) {
    std::unique_ptr<GridIntegration> run;
    try {
        run = std::make_unique<GridIntegration>(s, rxns, options);
    } catch (const std::bad_alloc&) {
        throw not_enough_memory(s, options);
    }
    return run->run(observer);
}

}  // namespace chainhost
