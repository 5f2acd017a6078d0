// The system platform through system calls of the test's own: an interrupted call is made again,
// a full disk fails the write and keeps what went before it, and a run whose NC output meets a
// full disk goes on to its end, reports that no output was written, keeps the previous output
// and ends with status 1.
#include "job/run_driver.hpp"
#include "memory_platform.hpp"
#include "platform/system_platform.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// What the test's calls do (function pointers carry no state of their own).
struct fake_system {
    bool interrupt = false; // every other call fails with EINTR before it is made (POSIX)
    bool interrupted = false;
    int interruptions = 0;
    std::size_t most_per_call = std::numeric_limits<std::size_t>::max(); // short reads and writes
    std::size_t disk_room = std::numeric_limits<std::size_t>::max();     // then the disk is full
    std::vector<std::string> created; // the paths opened to be created (POSIX)
    std::vector<int> create_flags;    // and their flags
    std::string plant_link;           // a link to this is planted at the next create's path
};
fake_system fake;

// Takes `size` bytes of the room left on the disk: as many as fit.
std::size_t take_room(std::size_t size) {
    const std::size_t taken = std::min({size, fake.most_per_call, fake.disk_room});
    if (fake.disk_room != std::numeric_limits<std::size_t>::max()) {
        fake.disk_room -= taken;
    }
    return taken;
}

#ifdef _WIN32
// Windows has no interrupted calls: the fake gives short reads and writes and a full disk
// (ERROR_DISK_FULL).
void* fake_create_file(const wchar_t* path, unsigned long access, unsigned long share,
                       unsigned long disposition) {
    return kelv::win32_calls().create_file(path, access, share, disposition);
}

bool fake_read(void* file, void* data, unsigned long size, unsigned long* done) {
    const auto most = static_cast<unsigned long>(std::min<std::size_t>(size, fake.most_per_call));
    return kelv::win32_calls().read_file(file, data, most, done);
}

bool fake_write(void* file, const void* data, unsigned long size, unsigned long* done) {
    if (fake.disk_room == 0) {
        *done = 0;
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    const auto taken = static_cast<unsigned long>(take_room(size));
    return kelv::win32_calls().write_file(file, data, taken, done);
}

bool fake_close(void* file) {
    return kelv::win32_calls().close(file);
}

constexpr kelv::system_calls fake_calls{fake_create_file, fake_read, fake_write, fake_close};
#else
bool interrupt_this_call() {
    if (!fake.interrupt) {
        return false;
    }
    fake.interrupted = !fake.interrupted;
    if (fake.interrupted) {
        ++fake.interruptions;
        errno = EINTR;
    }
    return fake.interrupted;
}

int fake_open(const char* path, int flags, mode_t mode) {
    if (interrupt_this_call()) {
        return -1;
    }
    if ((flags & O_CREAT) != 0) {
        fake.created.emplace_back(path);
        fake.create_flags.push_back(flags);
        if (!fake.plant_link.empty()) {
            // Another process that foresaw the name got there first.
            EXPECT_EQ(::symlink(fake.plant_link.c_str(), path), 0) << std::strerror(errno);
            fake.plant_link.clear();
        }
    }
    return ::open(path, flags, mode);
}

ssize_t fake_read(int file, void* data, std::size_t size) {
    return interrupt_this_call() ? -1 : ::read(file, data, std::min(size, fake.most_per_call));
}

ssize_t fake_write(int file, const void* data, std::size_t size) {
    if (interrupt_this_call()) {
        return -1;
    }
    if (fake.disk_room == 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(file, data, take_room(size));
}

// Linux closes the file even when the close is interrupted.
int fake_close(int file) {
    const int result = ::close(file);
    return interrupt_this_call() ? -1 : result;
}

constexpr kelv::system_calls fake_calls{fake_open, fake_read, fake_write, fake_close};
#endif

class SystemCalls : public ::testing::Test {
  protected:
    void SetUp() override { fake = fake_system{}; }

    kelv_test::temp_dir dir;
    kelv::system_platform os{fake_calls};
    int error = 0;
};

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    return bytes;
}

const std::uint8_t* bytes_of(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

TEST_F(SystemCalls, InterruptedCallsAreMadeAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "interrupted system calls (EINTR) are POSIX only";
#endif
    fake.interrupt = true;
    fake.most_per_call = 1000;
    const std::string bytes = pattern(20000);
    const std::unique_ptr<kelv::byte_sink> sink = os.create_output((dir / "out").string(), error);
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(sink->write(bytes_of(bytes), 8192));
    EXPECT_TRUE(sink->write(bytes_of(bytes) + 8192, bytes.size() - 8192));
    EXPECT_TRUE(sink->close());
    EXPECT_EQ(kelv_test::read_file(dir / "out"), bytes);

    const std::unique_ptr<kelv::byte_source> source = os.open_input((dir / "OUT").string(), error);
    ASSERT_NE(source, nullptr); // the name differs in letter case: opened a second time
    std::string read;
    std::array<std::uint8_t, 4096> piece{};
    for (std::size_t n; (n = source->read(piece.data(), piece.size())) > 0;) {
        read.append(reinterpret_cast<const char*>(piece.data()), n);
    }
    EXPECT_EQ(read, bytes);
    EXPECT_GT(fake.interruptions, 40);
}

TEST_F(SystemCalls, AFullDiskFailsTheWriteAndKeepsWhatWentBefore) {
    fake.disk_room = 5000;
    const std::string bytes = pattern(8192);
    const std::unique_ptr<kelv::byte_sink> sink = os.create_output((dir / "out").string(), error);
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(sink->write(bytes_of(bytes), 3000));
    EXPECT_FALSE(sink->write(bytes_of(bytes) + 3000, 3000)); // 2000 bytes of it are taken
    EXPECT_FALSE(sink->write(bytes_of(bytes) + 6000, 10));
    EXPECT_TRUE(sink->close());
    EXPECT_EQ(kelv_test::read_file(dir / "out"), bytes.substr(0, 5000));
}

TEST_F(SystemCalls, ATemporaryFileIsMadeUnderAFreshRandomNameExclusivelyAndNeverThroughALink) {
#ifdef _WIN32
    GTEST_SKIP() << "the open flags and symbolic links of POSIX";
#else
    kelv_test::write_file(dir / "J.nc2", "previous output");
    kelv_test::write_file(dir / "victim", "victim");
    const std::string target = (dir / "J.nc2").string();
    // TARGET.kelv-PID-RANDOM, RANDOM 16 lowercase hex digits.
    const std::string stem = target + ".kelv-" + std::to_string(::getpid()) + "-";
    const auto named_as_temporary = [&stem](const std::string& path) {
        return path.starts_with(stem) && kelv_test::is_random_part(path.substr(stem.size()));
    };
    fake.plant_link = (dir / "victim").string();
    std::unique_ptr<kelv::replacement_sink> sink = os.create_replacement(target, error);
    ASSERT_NE(sink, nullptr) << std::strerror(error);
    // The planted link made the first name taken; the second is another random one.
    ASSERT_EQ(fake.created.size(), 2u);
    EXPECT_NE(fake.created[0], fake.created[1]);
    EXPECT_TRUE(std::filesystem::is_symlink(fake.created[0]));
    for (std::size_t i = 0; i < fake.created.size(); ++i) {
        EXPECT_TRUE(named_as_temporary(fake.created[i])) << fake.created[i];
        EXPECT_EQ(fake.create_flags[i] & (O_CREAT | O_EXCL | O_NOFOLLOW),
                  O_CREAT | O_EXCL | O_NOFOLLOW);
    }
    EXPECT_TRUE(sink->write(bytes_of("new"), 3));
    EXPECT_TRUE(sink->commit());
    EXPECT_EQ(kelv_test::read_file(dir / "J.nc2"), "new");
    EXPECT_EQ(kelv_test::read_file(dir / "victim"), "victim");
    // The link is another's: neither followed nor removed.
    EXPECT_TRUE(std::filesystem::is_symlink(fake.created[0]));
    // The next replacement of the same target in the same process gets a name of its own.
    sink = os.create_replacement(target, error);
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(fake.created.size(), 3u);
    EXPECT_TRUE(named_as_temporary(fake.created[2])) << fake.created[2];
    EXPECT_NE(fake.created[2], fake.created[1]);
#endif
}

// The files of the test folder through the test's calls; console and error reports in strings,
// the console input from a string.
class captured_platform final : public kelv::system_platform {
  public:
    captured_platform() : system_platform(fake_calls) {}
    void console_write(std::string_view text) override { console.append(text); }
    void report_error(std::string_view word, int error) override {
        errors.append(word);
        errors += ": " + std::string(std::strerror(error)) + "\n";
    }
    kelv::byte_source& console_input() override { return input; }

    std::string console;
    std::string errors;

  private:
    kelv_test::memory_source input{"0\n"};
};

// Runs kelv in `folder` (its names are relative to the working folder).
int run_in(const std::filesystem::path& folder, captured_platform& os) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const char* const argv[] = {"kelv", "J", "@T"};
    const int status = kelv::run_kelv(os, 3, argv);
    std::filesystem::current_path(previous);
    return status;
}

TEST_F(SystemCalls, ARunOnAFullDiskKeepsThePreviousOutputAndEndsWithStatusOne) {
    kelv_test::write_file(dir / "T.nc9", kelv_test::image_bytes(kelv_test::assemble_or_fail(
                                             kelv_test::read_file(KELV_TRACE_LISTING))));
    kelv_test::write_file(dir / "J.job", "1 A B C D 0 0 0 0 X Y\nP1.nc2 first\n");
    kelv_test::write_file(dir / "P1.txt", "0 0 50\nc 0 0 0 3\ns 1200 300\nn OP1\n");
    std::string blocks;
    for (int i = 0; i < 400; ++i) {
        blocks += "G1 X" + std::to_string(i) + "\n";
    }
    kelv_test::write_file(dir / "P1.nc2", blocks);

    captured_platform clean;
    ASSERT_EQ(run_in(dir.path(), clean), 0);
    const std::string full = kelv_test::read_file(dir / "J.nc2");
    ASSERT_GT(full.size(), 20000u);
    ASSERT_TRUE(clean.console.ends_with("Done\n")) << clean.console;

#ifndef _WIN32
    fake.interrupt = true;
    captured_platform interrupted;
    EXPECT_EQ(run_in(dir.path(), interrupted), 0);
    EXPECT_EQ(interrupted.console, clean.console);
    EXPECT_EQ(kelv_test::read_file(dir / "J.nc2"), full);
    EXPECT_GT(fake.interruptions, 10);
#endif

    fake = fake_system{};
    fake.disk_room = 10000;
    captured_platform full_disk;
    EXPECT_EQ(run_in(dir.path(), full_disk), 1);
    const std::string done = "Done\n";
    EXPECT_EQ(full_disk.console,
              clean.console.substr(0, clean.console.size() - done.size()) +
                  "Error writing the NC output: no NC output written, J.nc2 is unchanged\n");
    EXPECT_EQ(full_disk.errors, "");
    // The output of the clean run stays, and the temporary file is gone.
    EXPECT_EQ(kelv_test::read_file(dir / "J.nc2"), full);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".kelv-"), std::string::npos)
            << entry.path();
    }
}

} // namespace
