// The in-memory folder the ZEBU fuzz targets run in: the memory platform of ZEBU's tests, with
// names folded to capitals (DOS finds names whatever their case), a command tail of the
// target's choosing, the console kept only as its last bytes, and a record of the handles the
// run left open and of every name it wrote, created or removed. Nothing reaches the
// file system.
#pragma once

#include "memory_platform.hpp"
#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zebu_fuzz {

// The example files a target can put into its folder: the definition files of
// examples/support_compiler (as NAME.DEF), the menu images LINE.ICN, ARC.ICN and ERASE.ICN
// and the part file LETTERS.PRT of the examples.
struct Example_file {
    std::string_view name;
    std::string_view bytes;
};
std::span<const Example_file> example_files();
// The bytes of one of them; aborts when there is none of that name.
std::string_view example_file(std::string_view name);

class Fuzz_folder final : public zebu::Platform {
  public:
    // The files, by name in capitals.
    std::map<std::string, std::vector<std::uint8_t>>& files() { return memory_.files; }
    void put(std::string_view name, std::string_view bytes);
    // The file's bytes, or nullptr.
    const std::vector<std::uint8_t>* find(std::string_view name) const;

    // Runs ZEBU with the command tail (as typed after the program name); returns its status.
    // Aborts when the run left a handle open, left a journal ("NAME.~ZEBU-JOURNAL") other than
    // one that was there before the run, unchanged, or returned another status than 0 or 1.
    int run(std::string_view tail);
    // The last console and standard-error bytes of the last run (at least 4 KiB of them).
    const std::string& console_tail() const { return console_tail_; }
    // Every name the runs so far wrote to, created or removed (in capitals).
    const std::set<std::string>& written_names() const { return written_; }

    int open(std::string_view name, bool writable) override;
    int create(std::string_view name, bool read_only) override;
    int open_output(std::string_view name) override;
    bool close(int handle) override;
    zebu::Transfer read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) override;
    zebu::Transfer write_at(int handle, std::int64_t offset,
                            std::span<const std::uint8_t> from) override;
    bool truncate(int handle, std::int64_t size) override;
    bool remove(std::string_view name) override;
    int create_new(std::string_view name) override;
    int open_regular(std::string_view name) override;
    zebu::Lock_result lock(int handle, bool wait) override { return memory_.lock(handle, wait); }
    bool unlock(int handle) override { return memory_.unlock(handle); }
    bool sync(int handle) override { return memory_.sync(handle); }
    bool identity(int handle, zebu::File_identity& id) override {
        return memory_.identity(handle, id);
    }
    bool name_identity(std::string_view name, zebu::File_identity& id) override {
        return memory_.name_identity(key(name), id);
    }
    bool exists(std::string_view name) override;
    bool special_file(std::string_view name) override { return memory_.special_file(key(name)); }
    bool accessible(std::string_view name, bool writable) override;
    bool same_file(std::string_view a, std::string_view b) override;
    int find_first(std::string_view pattern, zebu::Directory_search& search,
                   zebu::Found_file& found) override;
    int find_next(zebu::Directory_search& search, zebu::Found_file& found) override;
    void console_write(std::span<const std::uint8_t> bytes) override;
    void console_flush() override {}
    // Standard error goes into the console's tail too.
    void error_write(std::span<const std::uint8_t> bytes) override { console_write(bytes); }
    std::vector<std::uint8_t> command_tail() override { return tail_; }

  private:
    static std::string key(std::string_view name);
    void note_written(std::string_view name) { written_.insert(key(name)); }
    // Records an open handle of the name (a handle of 0 is a failure); returns it.
    int track(std::string_view name, int handle);

    zebu_test::Memory_platform memory_;
    std::vector<std::uint8_t> tail_;
    std::map<int, std::string> open_; // handle -> name
    std::string console_tail_;
    std::set<std::string> written_;
};

// Aborts with the message (a property of the target does not hold).
[[noreturn]] void fail(std::string_view target, std::string_view what);

} // namespace zebu_fuzz
