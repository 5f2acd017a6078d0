// Helpers for kelv's tests: temporary folders, running a built program with captured output,
// file bytes and assembled programs. The in-memory platform is memory_platform.hpp.
#pragma once

#include "vm/program_image.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelv_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/(const std::string& name) const { return root / name; }

  private:
    std::filesystem::path root;
};

struct run_result {
    std::string out; // console lines ended by LF, as on POSIX
    std::string err;
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string raw_out; // the bytes of standard output as written (CR LF on Windows)
};

// Runs `program` with `args` in folder `cwd`, feeding `input` on standard input. On Windows the
// console lines, which end with CR LF there, are checked to do so and given with LF in `out`
// and `err`. On POSIX a program still running after `hang_limit` seconds (0: no limit) is
// killed (SIGALRM, status -1), so that a run that blocks fails instead of hanging.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const std::string& input = "",
                       unsigned hang_limit = 0);

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// The error report of the system platform for `word` and the errno value `error`, as
// "word: reason\n".
std::string reported(const std::string& word, int error);

// True when `text` is the random part of a temporary NC output's name: 16 lowercase hex digits.
bool is_random_part(std::string_view text);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Assembles `listing`; fails the current test with the assembler's message when it is bad.
kelv::program_image assemble_or_fail(const std::string& listing);
std::string image_bytes(const kelv::program_image& image);

} // namespace kelv_test
