// Helpers shared by the ZEBU tests: temporary folders, files as bytes, running the built
// program, and a platform that records the console and can fail chosen transfers.
#pragma once

#include "platform/command_tail.hpp"
#include "platform/file_names.hpp"
#include "platform/system_platform.hpp"
#include "skeleton/compiler_state.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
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
    // The path of a file in the folder, in UTF-8.
    std::string file(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// A path given in UTF-8 (std::filesystem takes a std::string in the ANSI code page on Windows).
std::filesystem::path utf8_path(const std::string& path);
// The path in UTF-8.
std::string utf8_of(const std::filesystem::path& path);

// Files named by paths in UTF-8.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_present(const std::string& path);
// Text with each "\n" turned into CR LF.
std::string crlf(const std::string& text);

struct Run_result {
    std::string output; // standard output (of ZEBU: with CR LF line ends, see run_zebu)
    int exit_status = -1;
    std::string errors; // standard error, as written
};
// Runs a program with arguments in a folder, capturing standard output and standard error. On
// Windows the program gets the command line that holds the command tail ZEBU builds from the
// arguments on POSIX.
Run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder);
// The built ZEBU (on Windows: beside the test program).
std::string zebu_program();
// Runs the built ZEBU. Its console ends lines with CR LF on Windows, the line end the console
// texts are written with here. On POSIX it ends them with LF, and output gives each LF back as
// CR LF (so a CR LF that ZEBU wrote shows as CR CR LF and fails the comparison).
Run_result run_zebu(const std::vector<std::string>& arguments, const std::string& folder);
// The line end of ZEBU's console: CR LF on Windows, LF on POSIX.
#ifdef _WIN32
constexpr std::string_view console_line_end = "\r\n";
#else
constexpr std::string_view console_line_end = "\n";
#endif
// TEXT with each LF as ZEBU's standard error ends a line: LF on POSIX, CR LF on Windows.
std::string error_lines(const std::string& text);
// ZEBU's console output without the banner and the progress lines: what the sections printed
// and the summary line.
std::string without_banner(const std::string& output);
// The summary line at the end of a run, with the count as printed ("no", "  1").
std::string summary(const std::string& count);
// The console text of a section followed by the summary line: no errors when the text is
// empty, one otherwise.
std::string counted(const std::string& text);
// A run that reports a failed write of the file and counts the definition file as failed.
void expect_reported(const std::string& console, const std::string& name);
// Compiles the definition text (written as X.DEF with CR LF line ends) in the folder with the
// built ZEBU, switches first.
Run_result compile(const Temp_dir& dir, const std::string& text,
                   const std::vector<std::string>& switches = {});
// A text and a number after it, built by appending: a literal put in front of a temporary
// string ("x" + std::to_string(n)) makes g++ 12 at -O3 warn of an overlapping copy that
// cannot happen.
std::string with_number(std::string_view text, long long value);
// Little-endian fields as file bytes.
std::string le16(int value);
std::string le32(std::int32_t value);

// Support-file records as bytes, for files the tests put in place. An item of a configuration
// or device interface file, and the whole file (version 100, the items, the end mark).
std::string item(int number, const std::string& text);
std::string items_file(const std::string& items);
// A GCP file of the words (blank-padded to 8) and their values.
std::string gcp_file(const std::vector<std::pair<std::string, int>>& words);
// A record of a command vocabulary file: the word blank-padded to 10, the index number and the
// next and below links.
std::string word_record(const std::string& word, int index, int next, int below);

// The platform calls a test can make fail (a truncation or a sync counts as a write, the
// exclusive create of a journal as a create).
enum class Fault_call { read, write, open, create };
constexpr std::array<Fault_call, 4> fault_calls{Fault_call::read, Fault_call::write,
                                                Fault_call::open, Fault_call::create};
// once: only the chosen call fails; persistent: it and every later call of its kind, as on a
// full disk: a later write (or truncation) fails when it would make its file longer, and a
// later sync does not fail (a rewrite of bytes a file holds needs no room); kill: the process
// ends at the chosen call, with killed_exit_status, as if it had been killed there (for a
// child process).
enum class Fault_mode { once, persistent, kill };
constexpr int killed_exit_status = 86;

struct Fault {
    Fault_call call = Fault_call::write;
    int at = 0; // the at-th call of the kind, counted from 1; 0: none
    Fault_mode mode = Fault_mode::once;
};

// The platform of the build with the console recorded and faults on request, as a countdown per
// kind of call: the chosen call fails (a read or write with an I/O error, an open or create with no
// handle) and the faults are counted.
class Test_platform final : public zebu::Platform {
  public:
    explicit Test_platform(std::vector<std::string> arguments = {});
    std::string console;
    std::string errors;        // standard error
    bool short_writes = false; // every write moves one byte less than asked
    // Names (as ZEBU spells them) whose files refuse to be opened for writing, as on
    // read-only media.
    std::vector<std::string> read_only_names;

    void inject(const Fault& fault);
    // Calls of a kind made so far, and the faults hit.
    int calls(Fault_call call) const { return slot(call).calls; }
    int faults_hit() const { return faults_hit_; }

    int open(std::string_view name, bool writable) override;
    int create(std::string_view name, bool read_only) override;
    int open_output(std::string_view name) override;
    bool close(int handle) override;
    zebu::Transfer read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) override;
    zebu::Transfer write_at(int handle, std::int64_t offset,
                            std::span<const std::uint8_t> from) override;
    // Counted and failed as a write.
    bool truncate(int handle, std::int64_t size) override;
    bool remove(std::string_view name) override;
    // Counted and failed as a create.
    int create_new(std::string_view name) override;
    int open_regular(std::string_view name) override;
    zebu::Lock_result lock(int handle, bool wait) override;
    bool unlock(int handle) override;
    // Counted and failed as a write.
    bool sync(int handle) override;
    bool identity(int handle, zebu::File_identity& id) override;
    bool name_identity(std::string_view name, zebu::File_identity& id) override;
    bool exists(std::string_view name) override;
    bool special_file(std::string_view name) override;
    bool accessible(std::string_view name, bool writable) override;
    bool same_file(std::string_view a, std::string_view b) override;
    int find_first(std::string_view pattern, zebu::Directory_search& search,
                   zebu::Found_file& found) override;
    int find_next(zebu::Directory_search& search, zebu::Found_file& found) override;
    void console_write(std::span<const std::uint8_t> bytes) override;
    void console_flush() override {}
    void error_write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> command_tail() override;

  private:
    struct Countdown {
        int calls = 0;
        int fail_at = 0; // 0: never
        Fault_mode mode = Fault_mode::once;
    };
    Countdown& slot(Fault_call call) { return countdowns_[static_cast<std::size_t>(call)]; }
    const Countdown& slot(Fault_call call) const {
        return countdowns_[static_cast<std::size_t>(call)];
    }
    // Counts the call; true when it is to fail. grows: whether the call would make a file
    // longer (a persistent fault fails only those after the first).
    bool fails(Fault_call call, bool grows = true);
    // Whether count bytes at offset reach past the end of the open file.
    bool past_end(int handle, std::int64_t end);

    std::vector<std::string> arguments_;
    zebu::System_platform system_;
    std::array<Countdown, fault_calls.size()> countdowns_{};
    int faults_hit_ = 0;
};

// A run of ZEBU in process on a Test_platform.
struct Zebu_run {
    std::string console;
    int faults_hit = 0;
};
Zebu_run run_in_process(const std::vector<std::string>& arguments, const Fault& fault = {});

// The files a sweep puts in place before every run: a name and its bytes, or no file.
using Start_files = std::vector<std::pair<std::string, std::optional<std::string>>>;
void put_files(const Start_files& files);
// The names of the journals in the current folder ("NAME.~zebu-journal").
std::vector<std::string> files_worked_on();

// What a failed write of a support file leaves: "error writing file NAME" reported, one error
// counted, the file as it was before the run (before: nullopt when there was none) and no
// journal beside it.
void expect_as_before(const std::string& console, const std::string& name,
                      const std::optional<std::string>& before);

// Moves a failure point over every call of the kind that a run of ZEBU with the arguments
// makes: for at = 1, 2, ... puts the start files in place and runs it with that call failing,
// and gives visit the point and the run, until a run hits no fault. Returns the number of runs
// that hit one.
template <typename Visit>
int sweep_faults(const std::vector<std::string>& arguments, Fault_call call, Fault_mode mode,
                 Visit visit, const Start_files& start = {}) {
    int runs = 0;
    for (int at = 1;; ++at) {
        put_files(start);
        const Zebu_run run = run_in_process(arguments, {call, at, mode});
        if (run.faults_hit == 0) {
            return runs;
        }
        ++runs;
        visit(at, run);
    }
}

// Sweeps every write of a run of the definition file in the current folder, once and as a full
// disk, from no file and from `older`: every run that fails a write leaves the support file
// `name` as it was (expect_as_before). Each of the four sweeps must fail at least
// minimum_runs runs; returns the runs of all four.
int sweep_as_before(const std::vector<std::string>& arguments, const std::string& name,
                    const std::string& older, int minimum_runs = 0);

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

// A rollback journal as a run that stopped leaves it, made by hand: its header (for the file of
// the identity) and its records, each with the checksums a run writes.
struct Planted_record {
    std::int64_t offset;
    std::string bytes;
};
std::vector<std::uint8_t> planted_journal(const zebu::File_identity& file,
                                          std::int64_t original_size, bool new_file,
                                          const std::vector<Planted_record>& records);

// A file name of ZEBU (the text must fit one).
zebu::File_name file_name(std::string_view text);

// Opens a definition file holding the bytes on the state's definition-file record.
void open_definition(zebu::Compiler_state& state, const std::string& path,
                     const std::string& bytes);

} // namespace zebu_test
