// Helpers shared by the ZEBU tests: temporary folders, files as bytes, running the built
// program, and a platform that records the console and can fail chosen transfers.
#pragma once

#include "front_end/compiler_state.hpp"
#include "front_end/platform.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zebu_test {

// A fresh folder, removed with its contents at the end of the test.
class Temp_dir {
  public:
    Temp_dir();
    ~Temp_dir();
    Temp_dir(const Temp_dir&) = delete;
    Temp_dir& operator=(const Temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_present(const std::string& path);
// Text with each "\n" turned into CR LF.
std::string crlf(const std::string& text);

struct Run_result {
    std::string output; // standard output, byte for byte
    int exit_status = -1;
};
// Runs a program with arguments in a folder, capturing standard output.
Run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder);
// Runs the built ZEBU.
Run_result run_zebu(const std::vector<std::string>& arguments, const std::string& folder);
// ZEBU's console output without the banner and the progress lines: what the sections printed
// and the summary line.
std::string without_banner(const std::string& output);
// Little-endian fields as file bytes.
std::string le16(int value);
std::string le32(std::int32_t value);

// The POSIX platform with the console recorded and faults on request: the n-th read or write
// (counting from 1 since the last arm_*) fails, or writes fall short.
class Test_platform final : public zebu::Platform {
  public:
    explicit Test_platform(std::vector<std::string> arguments = {});
    std::string console;
    int reads = 0;
    int writes = 0;
    int fail_read_at = 0;      // 0: never
    int fail_write_at = 0;     // 0: never
    bool short_writes = false; // every write moves one byte less than asked

    int open(std::string_view name, bool writable) override;
    int create(std::string_view name, bool read_only) override;
    bool close(int handle) override;
    zebu::Transfer read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) override;
    zebu::Transfer write_at(int handle, std::int64_t offset,
                            std::span<const std::uint8_t> from) override;
    bool remove(std::string_view name) override;
    bool exists(std::string_view name) override;
    bool accessible(std::string_view name, bool writable) override;
    int find_first(std::string_view pattern, zebu::Directory_search& search,
                   zebu::Found_file& found) override;
    int find_next(zebu::Directory_search& search, zebu::Found_file& found) override;
    void console_write(std::span<const std::uint8_t> bytes) override;
    void console_flush() override {}
    std::vector<std::uint8_t> command_tail() override;

  private:
    std::vector<std::string> arguments_;
    zebu::Posix_platform posix_;
};

// Changes into a folder for the lifetime of the object (file names in tests are relative).
class In_folder {
  public:
    explicit In_folder(const std::filesystem::path& folder);
    ~In_folder();
    In_folder(const In_folder&) = delete;
    In_folder& operator=(const In_folder&) = delete;

  private:
    std::filesystem::path previous_;
};

// Opens a definition file holding the bytes on the state's definition-file record.
void open_definition(zebu::Compiler_state& state, const std::string& path,
                     const std::string& bytes);

} // namespace zebu_test
