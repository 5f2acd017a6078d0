// `prt no` formatting: format_number with a few format codes over a spread of values.
#include "vm/nc_output.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

const std::array<double, 8> values = {12.5, -0.00001, 123.45678, -7.125,
                                      0.25, 2500.0,   -99.9995,  1.0 / 3.0};

void format_numbers(benchmark::State& bench) {
    const auto code = static_cast<std::int16_t>(bench.range(0));
    for (auto _ : bench) {
        for (const double value : values) {
            const kelv::formatted_number n = kelv::format_number(value, code);
            benchmark::DoNotOptimize(n.length);
        }
    }
    bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(values.size()));
}
// The start format, signed, no point with 4 decimals, leading zeros, integer.
BENCHMARK(format_numbers)->Arg(-11134)->Arg(11134)->Arg(-1004)->Arg(3434)->Arg(0);

} // namespace

BENCHMARK_MAIN();
