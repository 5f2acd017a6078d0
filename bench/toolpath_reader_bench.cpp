// The tool-path tokenizer: read_block over 20,000 blocks held in memory (moves with three axes,
// arcs with their centre and radius, drilling cycles), as bench/gen_job.py writes them.
#include "job/toolpath_reader.hpp"

#include "quiet_platform.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// Measures how fast a tool path is split into blocks. The text is built once, before the timed
// loop; each iteration wraps it in a new source and a new reader, because a source cannot be
// rewound, and reads to the end. Console output during the run turns the result into an error.
class memory_source final : public kelv::byte_source {
  public:
    explicit memory_source(const std::string& bytes) : bytes(bytes) {}
    std::size_t read(std::uint8_t* data, std::size_t size) override {
        // With 10 bytes and a size of 8 the calls return 8, 2 and then 0, which marks the end.
        const std::size_t n = std::min(size, bytes.size() - position);
        std::memcpy(data, bytes.data() + position, n);
        position += n;
        return n;
    }

  private:
    // Only a reference is held, so the string must outlive the source.
    const std::string& bytes;
    std::size_t position = 0;
};

std::string coordinate(std::mt19937& random) {
    // Gives -200000 to 199999, so coordinates run from -200 to 199.999.
    const auto thousandths = static_cast<int>(random() % 400'000) - 200'000;
    std::string text = std::to_string(thousandths / 1000.0);
    // to_string writes six decimals, so the point stops this loop before it reaches whole digits:
    // 100.000000 becomes "100." and then "100".
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

std::string tool_path(int blocks) {
    // The fixed seed keeps the text the same from run to run of one build.
    std::mt19937 random(1);
    std::string text;
    for (int i = 0; i < blocks; ++i) {
        // Values 0 to 6 give moves, 7 and 8 arcs, and 9 a drilling cycle.
        const unsigned kind = random() % 10;
        if (kind < 7) {
            text += "G1 X" + coordinate(random) + " Y" + coordinate(random) + " Z" +
                    coordinate(random) + "\n";
        } else if (kind < 9) {
            text += "G2 X" + coordinate(random) + " Y" + coordinate(random) + " Z" +
                    coordinate(random) + " I" + coordinate(random) + " J" + coordinate(random) +
                    " K" + coordinate(random) + " R10.482 Q1 E1\n";
        } else {
            text += "G81 X" + coordinate(random) + " Y" + coordinate(random) + " Z-12 R2 F120\n";
        }
    }
    return text;
}

void read_blocks(benchmark::State& bench) {
    const std::string text = tool_path(20'000);
    bench::quiet_platform os;
    const double toler_min = 0.0005;
    const kelv::block_settings settings{os, "BENCH.nc2", toler_min};
    std::int64_t blocks = 0;
    for (auto _ : bench) {
        memory_source file(text);
        auto reader = std::make_unique<kelv::toolpath_reader>(file);
        kelv::block_fields fields;
        while (reader->read_block(fields, settings)) {
            ++blocks;
        }
        benchmark::DoNotOptimize(fields.x);
    }
    if (os.console != 0) {
        bench.SkipWithError("the tool path was reported");
        return;
    }
    // blocks already sums over the iterations, while the text size below must be multiplied by
    // them.
    bench.SetItemsProcessed(blocks);
    bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(read_blocks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
