// Helpers for kelv's tests: temporary folders, running a built program with captured output,
// file bytes, and an in-memory platform with fault injection.
#pragma once

#include "platform/platform.hpp"
#include "vm/program_image.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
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
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when the program did not exit normally
};

// Runs `program` with `args` in folder `cwd`, feeding `input` on standard input.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const std::string& input = "");

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Assembles `listing`; fails the current test with the assembler's message when it is bad.
kelv::program_image assemble_or_fail(const std::string& listing);
std::string image_bytes(const kelv::program_image& image);

// An in-memory platform: files in a map, console output and error reports in strings,
// console input from a string; writes can be made to fail.
class memory_platform final : public kelv::platform {
  public:
    std::map<std::string, std::string> files;
    std::string console;
    std::string errors;
    std::string input;
    bool fail_writes = false;
    int write_calls = 0;

    std::unique_ptr<kelv::byte_source> open_input(const std::string& name, int& error) override;
    std::unique_ptr<kelv::byte_sink> create_output(const std::string& name, int& error) override;
    void console_write(std::string_view text) override { console.append(text); }
    void report_error(std::string_view word, int error) override;
    kelv::byte_source& console_input() override;

  private:
    std::unique_ptr<kelv::byte_source> stdin_source;
};

} // namespace kelv_test
