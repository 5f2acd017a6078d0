// The definition reader through the file record: every significant line of a large
// definition file on a real file, read with read_definition_line as a section's pass does.
#include "files/file_record.hpp"
#include "platform/posix_platform.hpp"
#include "skeleton/compiler_state.hpp"
#include "text/definition_reader.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A MSG section of `messages` lines with comments, quotes, character codes and continuation
// lines, and a VNP section of `commands` lines, with CR LF line ends.
std::string definition_text(int messages, int commands) {
    static const char* const words[] = {"line",   "circle", "arc",     "point",  "offset",
                                        "trim",   "extend", "mirror",  "rotate", "fillet",
                                        "pocket", "drill",  "contour", "verify"};
    std::string text = "-- generated definitions\r\nBEGIN MSG\r\nFILE NEW BENCH\r\n";
    unsigned seed = 1234;
    // The fixed seed gives the same text on each run, so timings stay comparable. The unsigned
    // product wraps by definition, and the result is taken from bits 16 to 30 because the low bits
    // of such a generator repeat after short periods.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int n = 1; n <= messages; ++n) {
        text += "MSG " + std::to_string(n) + " \"Message " + std::to_string(n) + ":";
        // A remainder of 0 to 9 gives 3 to 12 words.
        const int count = 3 + static_cast<int>(next() % 10);
        for (int w = 0; w < count; ++w) {
            text += ' ';
            text += words[next() % std::size(words)];
        }
        // The character codes go inside the closing quote. Message 35 gets both the codes and a
        // remark, being divisible by 7 and by 5.
        text += n % 7 == 0 ? "#13##10#\"" : "\"";
        text += n % 5 == 0 ? "   -- a remark\r\n" : "\r\n";
        // Numbers divisible by 11 appear twice: message 11 has its one-line record and then this
        // one, continued over a line end by the backslash.
        if (n % 11 == 0) {
            text += "MSG " + std::to_string(n) + " first part \\\r\n    'second part'\r\n";
        }
    }
    text += "END MSG\r\nBEGIN VNP\r\nFILE NEW BENCH\r\n";
    for (int n = 1; n <= commands; ++n) {
        // The WORD names repeat after 97 commands, so CMD 98 has WORD1 again, while the NEXT names
        // stay distinct.
        text += "CMD " + std::to_string(n) + " WORD" + std::to_string(n % 97) + " NEXT" +
                std::to_string(n) + "\r\n";
    }
    text += "END VNP\r\nEND\r\n";
    return text;
}

// Owns a temporary folder holding one file; both last only as long as the object.
class Definition_file {
  public:
    explicit Definition_file(const std::string& text) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zebu-bench-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so pattern holds the real folder name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder_ = pattern;
        path_ = (folder_ / "BENCH.DEF").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a reader opens it.
        std::ofstream(path_, std::ios::binary) << text;
        size_ = static_cast<std::int64_t>(text.size());
    }
    ~Definition_file() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }
    std::int64_t size() const { return size_; }

  private:
    std::filesystem::path folder_;
    std::string path_;
    std::int64_t size_ = 0;
};

void read_definition_file(benchmark::State& bench) {
    // Declared first, so destroyed last, on the early returns too. An argument of 1000 gives 1000
    // messages and 200 commands.
    const Definition_file file(
        definition_text(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(0)) / 5));
    const char* const arguments[] = {"ZEBU"};
    zebu::Posix_platform platform(1, arguments);
    zebu::Compiler_state state(platform);
    zebu::File_name name;
    if (!name.assign(zebu::text_of(file.path()))) {
        bench.SkipWithError("the definition file's path is too long");
        return;
    }
    state.definition_file.mode = zebu::Open_mode::read_only;
    zebu::open_file(state.definition_file, name);
    if (state.definition_file.status != zebu::File_status::ok) {
        bench.SkipWithError("cannot open the definition file");
        return;
    }
    zebu::Fixed_text<1000> line;
    std::int64_t lines = 0;
    for (auto _ : bench) {
        // A second pass of a section: back to the start, as the saved position is restored.
        state.definition_file.position = 0;
        // The previous pass ended on a status other than ok.
        state.definition_file.status = zebu::File_status::ok;
        state.line_counter = 0;
        for (;;) {
            zebu::read_definition_line(state, state.definition_file, line, false);
            if (state.definition_file.status != zebu::File_status::ok) {
                break;
            }
            benchmark::DoNotOptimize(line.bytes.data());
            // Counts over all iterations, so the total is reported as it is, while the file size
            // is multiplied by the iterations.
            ++lines;
        }
    }
    zebu::close_file(state.definition_file);
    bench.SetBytesProcessed(bench.iterations() * file.size());
    bench.SetItemsProcessed(lines);
}
BENCHMARK(read_definition_file)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
