#pragma once

#include <filesystem>

#include "host/chain_run.hpp"
#include "host/staged_files.hpp"

namespace host {

// concentrations.csv: "time,i,j,k,c1,c2,c3,c4", one row per output time and output cell.
// totals.csv: "time,m1,m2,m3,m4", sums over every cell. Amounts carry 17 significant digits;
// times are the shortest decimals that read back as the same doubles. A failed write throws,
// naming the file.
void write_concentrations_csv(StagedFile& file, const RunResult& result);
void write_totals_csv(StagedFile& file, const RunResult& result);

}  // namespace host
