// A platform whose files live in memory, for unit tests that drive the file layer and the
// code above it without touching the disk. Names are compared as given (no case folding).
#pragma once

#include "platform/platform.hpp"

#include <map>
#include <string>
#include <vector>

namespace zebu_test {

class Memory_platform final : public zebu::Platform {
  public:
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::string console;
    std::string errors; // standard error
    // Each read_at and write_at as asked: the offset and the byte count.
    struct Call {
        std::int64_t offset = 0;
        std::int64_t count = 0;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> reads;
    std::vector<Call> writes;
    // The write_at calls to come that fail (io_failed, nothing written), counted down.
    int failing_writes = 0;
    // The sync calls to come that fail, counted down; the syncs made, by file name.
    int failing_syncs = 0;
    std::vector<std::string> syncs;
    // The lock calls without waiting to come that find the lock busy, counted down.
    int busy_locks = 0;

    int open(std::string_view name, bool writable) override;
    int create(std::string_view name, bool read_only) override;
    int open_output(std::string_view name) override;
    bool close(int handle) override;
    zebu::Transfer read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) override;
    zebu::Transfer write_at(int handle, std::int64_t offset,
                            std::span<const std::uint8_t> from) override;
    bool truncate(int handle, std::int64_t size) override;
    bool remove(std::string_view name) override;
    // Fails when the name is a file already.
    int create_new(std::string_view name) override;
    int open_regular(std::string_view name) override;
    zebu::Lock_result lock(int handle, bool wait) override;
    bool unlock(int handle) override { return open_files_.count(handle) == 1; }
    bool sync(int handle) override;
    // A file's identity is its name's number, given when it is first asked for.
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
    std::vector<std::uint8_t> command_tail() override { return {}; }

  private:
    std::map<int, std::string> open_files_;
    int next_handle_ = 1;
    std::map<std::string, std::uint64_t> numbers_;
};

} // namespace zebu_test
