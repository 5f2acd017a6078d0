/*
 * Runs the built ZEBU as a child process, or the compiler in this process over Test_platform, and
 * checks what the console and the files hold afterwards. Child runs go through run_program, which
 * has one body for Windows and one for POSIX and drains both output pipes before it waits for the
 * exit status. In-process runs go through run_in_process: inject arms a countdown, and fails turns
 * the chosen platform call into a failure; sweep_as_before moves that point over the writes. The
 * sweeps, put_files and files_worked_on work in the current folder, so a test enters its own
 * folder first, as In_folder does.
 */
#include "test_support.hpp"

#include "driver/file_loop.hpp"
#include "files/journal.hpp"
#include "platform/bytes.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

#ifdef _WIN32
#include <thread>
#include <windows.h>
#else
#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zebu_test {

Temp_dir::Temp_dir() {
    // A name that no other folder has: create_directory is true only for the one that made it.
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The shift leaves 48 bits, so the unsigned draw fits the signed long long of with_number
        // and the name gets no minus sign.
        const std::filesystem::path candidate = base / with_number("zebu-test-", random() >> 16);
        std::error_code error;
        // False both when the name is taken and when the call fails; either way the next attempt
        // draws another name.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    // The failure is not fatal and path_ stays empty, so file("X") then gives plain "X", relative
    // to the current folder.
    ADD_FAILURE() << "cannot make a temporary folder";
}

Temp_dir::~Temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (std::filesystem::exists(path_, ignored)) {
        // Files a test made read-only (on Windows such a file cannot be deleted).
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            // The add option keeps the other permission bits and turns on the owner's write bit,
            // which lets the second remove_all succeed where the first did not.
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string Temp_dir::file(const std::string& name) const {
    return utf8_of(path_ / utf8_path(name));
}

std::filesystem::path utf8_path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

void write_file(const std::string& path, const std::string& bytes) {
    // Binary mode keeps Windows from turning LF into CR LF, so the file holds exactly the given
    // bytes. The stream closes on return, before a caller starts a program that reads the file.
    std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const std::string& path) {
    // A missing file reads as an empty string, just like an empty one; file_present tells them
    // apart.
    std::ifstream in(utf8_path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool file_present(const std::string& path) {
    return std::filesystem::exists(utf8_path(path));
}

// A CR already in the text is kept and not recognised as half of a line end: "a\r\n" becomes
// "a\r\r\n".
std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& utf8) {
    // A name that cannot be converted gives an empty string, not an error.
    return zebu::wide_name(utf8).value_or(std::wstring());
}

// The folder of the running test program, in UTF-8.
std::string own_folder() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        // When the buffer is too small, the call fills it and returns its full size, so a length
        // equal to the size means the path was cut and the loop retries with twice the room. A
        // failed call returns 0, which ends the loop with an empty path.
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    // Cuts the separator and the file name. Without a separator find_last_of gives npos, and min
    // brings that down to the size, so erase removes nothing instead of throwing out_of_range.
    self.erase(std::min(self.find_last_of(L"\\/"), self.size()));
    return zebu::utf8_name(self).value_or(std::string());
}

} // namespace

// The command line is the quoted program and the command tail the arguments give on POSIX, so
// that ZEBU reads the same tail on both.
Run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder) {
    Run_result result;
    SECURITY_ATTRIBUTES inherited{};
    inherited.nLength = sizeof inherited;
    // Both ends of each pipe start out inheritable, and CreateProcessW passes on the inheritable
    // handles. The read end is therefore taken out again after each CreatePipe.
    inherited.bInheritHandle = TRUE;
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (::CreatePipe(&read_end, &write_end, &inherited, 0) == 0) {
        ADD_FAILURE() << "CreatePipe failed";
        return result;
    }
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0); // only the child's end is passed
    HANDLE error_read_end = nullptr;
    HANDLE error_write_end = nullptr;
    if (::CreatePipe(&error_read_end, &error_write_end, &inherited, 0) == 0) {
        ADD_FAILURE() << "CreatePipe failed";
        ::CloseHandle(read_end);
        ::CloseHandle(write_end);
        return result;
    }
    ::SetHandleInformation(error_read_end, HANDLE_FLAG_INHERIT, 0);
    const std::vector<std::uint8_t> tail = zebu::join_command_tail(arguments);
    std::wstring command_line = L"\"" + wide(program) + L"\"";
    if (!tail.empty()) {
        command_line += L" " + wide(std::string(tail.begin(), tail.end()));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = error_write_end;
    PROCESS_INFORMATION child{};
    const std::wstring program_path = wide(program);
    const std::wstring child_folder = wide(folder);
    // CreateProcessW may write into its command line, so it gets the string's own buffer through
    // data(). The TRUE is what lets the child inherit the two write ends.
    const BOOL started =
        ::CreateProcessW(program_path.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                         nullptr, child_folder.c_str(), &startup, &child);
    ::CloseHandle(write_end);
    ::CloseHandle(error_write_end);
    // By here the parent's copies of the write ends are closed, started or not. If one stayed
    // open, ReadFile would not see the end of the pipe when the child exits, and the loops below
    // would wait forever.
    if (started == 0) {
        ADD_FAILURE() << "cannot start " << program << " (error " << ::GetLastError() << ")";
        ::CloseHandle(read_end);
        ::CloseHandle(error_read_end);
        return result;
    }
    // Standard error is read beside standard output, so that neither pipe blocks the child.
    std::thread error_reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(error_read_end, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
            result.errors.append(buffer, got);
        }
    });
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails with a broken pipe once the last write end is closed; that is the normal end
    // of this loop, not an error to report. This thread appends to output and the other to errors,
    // so they need no lock.
    while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        result.output.append(buffer, got);
    }
    // The thread uses result and error_read_end by reference, so it must finish before the handle
    // is closed and the result returned.
    error_reader.join();
    ::CloseHandle(read_end);
    ::CloseHandle(error_read_end);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    // A status above the int range turns negative: 0xC0000005 gives -1073741819. A status that
    // cannot be read gives -1.
    result.exit_status =
        ::GetExitCodeProcess(child.hProcess, &status) != 0 ? static_cast<int>(status) : -1;
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
    return result;
}

std::string zebu_program() {
    // ZEBU_PATH must be a string literal, since it is joined to the backslash at compile time; it
    // is taken relative to the test program's folder.
    return own_folder() + "\\" ZEBU_PATH;
}

Run_result run_zebu(const std::vector<std::string>& arguments, const std::string& folder) {
    return run_program(zebu_program(), arguments, folder);
}

#else

Run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder) {
    Run_result result;
    int out_ends[2];
    int error_ends[2];
    if (::pipe(out_ends) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    if (::pipe(error_ends) != 0) {
        ADD_FAILURE() << "pipe failed";
        ::close(out_ends[0]);
        ::close(out_ends[1]);
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out_ends[1], STDOUT_FILENO);
        ::dup2(error_ends[1], STDERR_FILENO);
        // Descriptors 1 and 2 now hold the write ends, so the four originals are closed and the
        // new program does not inherit them.
        for (const int end : {out_ends[0], out_ends[1], error_ends[0], error_ends[1]}) {
            ::close(end);
        }
        // The folder changes before execv, so a relative program path is looked up from the new
        // folder. A caller sees 126 when the folder cannot be entered and 127 when the program
        // cannot be started. _exit skips the exit handlers and stream buffers copied from the test
        // process.
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        // The pointers refer to the strings of program and arguments, which live until execv
        // replaces the process. execv takes non-const pointers but does not change the text, and
        // the list must end with a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out_ends[1]);
    ::close(error_ends[1]);
    // Both pipes read as they fill, so that neither stream blocks the child.
    std::array<pollfd, 2> ends{{{out_ends[0], POLLIN, 0}, {error_ends[0], POLLIN, 0}}};
    // Runs parallel to ends: index 0 is standard output, index 1 standard error.
    std::array<std::string*, 2> into{&result.output, &result.errors};
    int open_ends = 2;
    char buffer[4096];
    while (open_ends > 0) {
        // No time limit: the call waits until a pipe has data or is closed. A signal that
        // interrupts it is no failure, so the wait starts again.
        if (::poll(ends.data(), ends.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < ends.size(); ++i) {
            // Tests for any event, not just POLLIN: a closed pipe may report POLLHUP alone, and
            // the read below must still run to see the end and close the descriptor.
            if (ends[i].fd < 0 || ends[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(ends[i].fd);
                // poll skips entries with a negative descriptor and clears their revents, so a
                // finished stream can stay in the array while the other is still read.
                ends[i].fd = -1;
                --open_ends;
                continue;
            }
            into[i]->append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Closes what is left after a failed poll; after a normal end both entries are already -1.
    for (const pollfd& end : ends) {
        if (end.fd >= 0) {
            ::close(end.fd);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // exit(3) in the child gives 3; a child ended by a signal has no exit code and gives -1.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
std::string zebu_program() {
    return ZEBU_PATH;
}

Run_result run_zebu(const std::vector<std::string>& arguments, const std::string& folder) {
    Run_result result = run_program(ZEBU_PATH, arguments, folder);
    // Changes standard output alone. errors stays as written, which is the form error_lines builds
    // expected texts in.
    result.output = crlf(result.output);
    return result;
}

#endif

std::string error_lines(const std::string& text) {
    std::string lines;
    for (const char c : text) {
        if (c == '\n') {
            lines.append(console_line_end);
        } else {
            lines.push_back(c);
        }
    }
    return lines;
}

std::string without_banner(const std::string& output) {
    std::string rest = output;
    const std::string banner_end = "support files back into definition files.\r\n\r\n";
    // Everything up to the end of the banner's last line goes. Output without that line is kept
    // whole, so a missing banner does not hide other text.
    const std::size_t after_banner = rest.find(banner_end);
    if (after_banner != std::string::npos) {
        rest.erase(0, after_banner + banner_end.size());
    }
    // A progress entry is 32 blanks, a CR, "processing file ", the name and a closing CR. With 32
    // blanks before it, "\rprocessing file X.DEF\rtext" leaves "text"; if no CR closes the entry,
    // the rest of the output is erased with it.
    const std::string progress = std::string(32, ' ') + "\rprocessing file ";
    for (std::size_t at = rest.find(progress); at != std::string::npos; at = rest.find(progress)) {
        const std::size_t end = rest.find('\r', at + progress.size());
        rest.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return rest;
}

std::string summary(const std::string& count) {
    return "\r\n\r\nZEBU complete, " + count + " errors detected\r\n";
}

std::string counted(const std::string& text) {
    return text + summary(text.empty() ? "no" : "  1");
}

void expect_reported(const std::string& console, const std::string& name) {
    // The line ends on both sides make the message match as a whole line, so a longer file name or
    // a message inside other text does not pass.
    EXPECT_NE(console.find("\r\nerror writing file " + name + "\r\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find(summary("  1")), std::string::npos);
}

Run_result compile(const Temp_dir& dir, const std::string& text,
                   const std::vector<std::string>& switches) {
    write_file(dir.file("X.DEF"), crlf(text));
    std::vector<std::string> arguments = switches;
    // The name goes last, after the switches, and without the extension of the file just written.
    arguments.push_back("X");
    return run_zebu(arguments, dir.path().string());
}

std::string with_number(std::string_view text, long long value) {
    std::string joined(text);
    joined += std::to_string(value);
    return joined;
}

// The cast reduces the value modulo 65536, so negative numbers come out in two's complement: 100
// gives 64 00 and -1 gives FF FF.
std::string le16(int value) {
    const auto bits = static_cast<std::uint16_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// Low half first: 0x00012345 gives 45 23 01 00.
std::string le32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return le16(static_cast<int>(bits & 0xFFFF)) + le16(static_cast<int>(bits >> 16));
}

// The length counts the text alone, not the four bytes before it: item(3, "AB") gives 03 00 02 00
// 41 42.
std::string item(int number, const std::string& text) {
    return le16(number) + le16(static_cast<int>(text.size())) + text;
}

std::string items_file(const std::string& items) {
    return le16(100) + items + le16(-1);
}

// The words come first and the values after them, in the same order, not in pairs. One word "IF"
// with value 5 gives 01 00, "IF" and six blanks, then 05 00: 12 bytes.
std::string gcp_file(const std::vector<std::pair<std::string, int>>& words) {
    std::string bytes = le16(static_cast<int>(words.size()));
    for (const auto& [word, value] : words) {
        // A word may have at most 8 characters. With 9 the unsigned difference wraps to a huge
        // count and the string constructor throws.
        bytes += word + std::string(8 - word.size(), ' ');
    }
    for (const auto& [word, value] : words) {
        bytes += le16(value);
    }
    return bytes;
}

// Each record takes 16 bytes, 10 for the word and 2 for each of the three numbers. A word over 10
// characters throws, as in gcp_file.
std::string word_record(const std::string& word, int index, int next, int below) {
    return word + std::string(10 - word.size(), ' ') + le16(index) + le16(next) + le16(below);
}

Test_platform::Test_platform(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

void Test_platform::inject(const Fault& fault) {
    Countdown& countdown = slot(fault.call);
    // The point is counted from now, not from the start of the platform: after 5 calls of the
    // kind, at = 2 sets fail_at to 7. With at = 0 the countdown of this kind is switched off; the
    // other kinds keep theirs.
    countdown.fail_at = fault.at == 0 ? 0 : countdown.calls + fault.at;
    countdown.mode = fault.mode;
}

bool Test_platform::fails(Fault_call call, bool grows) {
    Countdown& countdown = slot(call);
    // Counted before the comparison, so the first call is number 1 and a fail_at of 0 matches no
    // call.
    ++countdown.calls;
    if (countdown.mode == Fault_mode::kill && countdown.calls == countdown.fail_at) {
        ::_exit(killed_exit_status); // no close, no destructor: the files stay as they are
    }
    // With fail_at 3, call 3 fails in either mode, whether or not it grows the file. From call 4
    // on a persistent fault fails just the calls that grow it, and a single fault fails none.
    const bool fail = countdown.fail_at != 0 && (countdown.calls == countdown.fail_at ||
                                                 (countdown.mode == Fault_mode::persistent &&
                                                  countdown.calls > countdown.fail_at && grows));
    faults_hit_ += fail ? 1 : 0;
    return fail;
}

int Test_platform::open(std::string_view name, bool writable) {
    // This refusal comes before the countdown, so it is neither counted as an open nor as a fault
    // hit.
    if (writable &&
        std::find(read_only_names.begin(), read_only_names.end(), name) != read_only_names.end()) {
        return 0;
    }
    // A call chosen to fail does not reach the real platform, so the disk stays untouched by it.
    return fails(Fault_call::open) ? 0 : system_.open(name, writable);
}
int Test_platform::create(std::string_view name, bool read_only) {
    return fails(Fault_call::create) ? 0 : system_.create(name, read_only);
}
int Test_platform::open_output(std::string_view name) {
    // Shares the countdown of create and create_new, so a sweep over creates also covers files
    // opened for output.
    return fails(Fault_call::create) ? 0 : system_.open_output(name);
}
bool Test_platform::close(int handle) {
    return system_.close(handle);
}

zebu::Transfer Test_platform::read_at(int handle, std::int64_t offset,
                                      std::span<std::uint8_t> into) {
    if (fails(Fault_call::read)) {
        return {zebu::Transfer_result::io_failed, 0};
    }
    return system_.read_at(handle, offset, into);
}

// Probes the last byte the range would need. For a file of 10 bytes, end 10 reads byte 9 and gives
// false, while end 11 finds nothing at offset 10 and gives true; end 0 gives false. The probe goes
// straight to system_, so it does not count as a read or use up a read fault.
bool Test_platform::past_end(int handle, std::int64_t end) {
    std::uint8_t last = 0;
    return end > 0 && system_.read_at(handle, end - 1, std::span(&last, 1)).count == 0;
}

zebu::Transfer Test_platform::write_at(int handle, std::int64_t offset,
                                       std::span<const std::uint8_t> from) {
    // Growth must be judged before the write, since afterwards the range would lie inside the
    // file.
    if (fails(Fault_call::write,
              past_end(handle, offset + static_cast<std::int64_t>(from.size())))) {
        return {zebu::Transfer_result::io_failed, 0};
    }
    if (short_writes && !from.empty()) {
        // The transfer that comes back is that of the shortened write, so the caller has to notice
        // the missing byte by itself. A one-byte write becomes a write of nothing.
        return system_.write_at(handle, offset, from.first(from.size() - 1));
    }
    return system_.write_at(handle, offset, from);
}

bool Test_platform::truncate(int handle, std::int64_t size) {
    // Cutting a file or keeping its size is not growth, so under a persistent fault such a
    // truncation fails just when it is the chosen call.
    return !fails(Fault_call::write, past_end(handle, size)) && system_.truncate(handle, size);
}

bool Test_platform::remove(std::string_view name) {
    return system_.remove(name);
}
int Test_platform::create_new(std::string_view name) {
    return fails(Fault_call::create) ? 0 : system_.create_new(name);
}
int Test_platform::open_regular(std::string_view name) {
    return system_.open_regular(name);
}
zebu::Lock_result Test_platform::lock(int handle, bool wait) {
    return system_.lock(handle, wait);
}
bool Test_platform::unlock(int handle) {
    return system_.unlock(handle);
}
bool Test_platform::sync(int handle) {
    // Passing false for growth lets syncs after the chosen call succeed under a persistent fault.
    return !fails(Fault_call::write, false) && system_.sync(handle);
}
bool Test_platform::identity(int handle, zebu::File_identity& id) {
    return system_.identity(handle, id);
}
bool Test_platform::name_identity(std::string_view name, zebu::File_identity& id) {
    return system_.name_identity(name, id);
}
bool Test_platform::exists(std::string_view name) {
    return system_.exists(name);
}
bool Test_platform::special_file(std::string_view name) {
    return system_.special_file(name);
}
bool Test_platform::accessible(std::string_view name, bool writable) {
    // Applies the same rule as open, so that asking about a read-only name and opening it agree.
    if (writable &&
        std::find(read_only_names.begin(), read_only_names.end(), name) != read_only_names.end()) {
        return false;
    }
    return system_.accessible(name, writable);
}
bool Test_platform::same_file(std::string_view a, std::string_view b) {
    return system_.same_file(a, b);
}
int Test_platform::find_first(std::string_view pattern, zebu::Directory_search& search,
                              zebu::Found_file& found) {
    return system_.find_first(pattern, search, found);
}
int Test_platform::find_next(zebu::Directory_search& search, zebu::Found_file& found) {
    return system_.find_next(search, found);
}
void Test_platform::console_write(std::span<const std::uint8_t> bytes) {
    console.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
void Test_platform::error_write(std::span<const std::uint8_t> bytes) {
    errors.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
std::vector<std::uint8_t> Test_platform::command_tail() {
    // Uses the same joining as run_program on Windows, so a run in process and a child run get the
    // same tail for the same arguments.
    return zebu::join_command_tail(arguments_);
}

// Each run has a fresh platform whose counts start at zero, so fault.at counts from the start of
// the run. A fault of mode kill would end the calling process itself, so it belongs in a child
// process.
Zebu_run run_in_process(const std::vector<std::string>& arguments, const Fault& fault) {
    Test_platform platform(arguments);
    platform.inject(fault);
    zebu::run_compiler(platform);
    return {platform.console, platform.faults_hit()};
}

void put_files(const Start_files& files) {
    for (const auto& [name, bytes] : files) {
        if (bytes.has_value()) {
            write_file(name, *bytes);
        } else {
            // Removing a file that is not there is no error, so an entry without bytes works
            // whether or not an earlier run left the file.
            std::filesystem::remove(name);
        }
    }
}

std::vector<std::string> files_worked_on() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(zebu::journal_suffix)) {
            names.push_back(name);
        }
    }
    return names;
}

void expect_as_before(const std::string& console, const std::string& name,
                      const std::optional<std::string>& before) {
    expect_reported(console, name);
    // Reported once: the section stopped at the failure.
    const std::string message = "error writing file " + name + "\r\n";
    // Equal first and last positions mean the message occurs once.
    EXPECT_EQ(console.find(message), console.rfind(message)) << console;
    if (before.has_value()) {
        EXPECT_TRUE(file_present(name)) << name;
        // Compared inside EXPECT_TRUE, so a failure prints the name and not the two byte strings.
        EXPECT_TRUE(read_file(name) == *before) << name << " changed";
    } else {
        EXPECT_FALSE(file_present(name)) << name;
    }
    EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
}

int sweep_as_before(const std::vector<std::string>& arguments, const std::string& name,
                    const std::string& older, int minimum_runs) {
    int total = 0;
    // Two starting states, no file and the older one, times two modes make the four sweeps.
    for (const std::optional<std::string>& before :
         {std::optional<std::string>{}, std::optional<std::string>{older}}) {
        for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
            SCOPED_TRACE(mode == Fault_mode::once ? "once" : "persistent");
            SCOPED_TRACE(before.has_value() ? "older file" : "no file");
            // The start file is put back before each run, so a run that damaged it does not affect
            // the check of the next one.
            const int runs = sweep_faults(arguments, Fault_call::write, mode,
                                          [&](int at, const Zebu_run& run) {
                                              SCOPED_TRACE("failed write " + std::to_string(at));
                                              expect_as_before(run.console, name, before);
                                          },
                                          {{name, before}});
            // Guards against a sweep that checks nothing: if the run makes no write, sweep_faults
            // returns 0 without calling the visitor.
            EXPECT_GE(runs, minimum_runs);
            total += runs;
        }
    }
    return total;
}

In_folder::In_folder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
    // Throws when the folder cannot be entered. The current folder belongs to the whole process,
    // so threads running meanwhile see the change too.
    std::filesystem::current_path(folder);
}

// An In_folder declared after its Temp_dir is destroyed first, and so leaves the folder before it
// is removed; Windows does not delete a folder that is a process's current one.
In_folder::~In_folder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

std::vector<std::uint8_t> planted_journal(const zebu::File_identity& file,
                                          std::int64_t original_size, bool new_file,
                                          const std::vector<Planted_record>& records) {
    std::vector<std::uint8_t> journal(zebu::journal_header_size);
    // The header fields are all put through head before the record loop, whose inserts may move
    // the vector's storage.
    const zebu::Byte_buffer head(journal);
    std::copy_n("ZEBU-JNL", 8, journal.begin());
    zebu::put_u64(head, 8, file.device);
    zebu::put_u64(head, 16, file.file);
    zebu::put_u64(head, 24, static_cast<std::uint64_t>(original_size));
    zebu::put_u32(head, 32, new_file ? 1 : 0);
    // Covers bytes 0 to 35, the mark, identity, size and flag, so it has to be computed after they
    // are in place.
    zebu::put_u32(head, 36, zebu::journal_checksum(zebu::Bytes(head).first(36)));
    for (const Planted_record& r : records) {
        std::vector<std::uint8_t> record(zebu::journal_record_header_size);
        zebu::put_u64(record, 0, static_cast<std::uint64_t>(r.offset));
        zebu::put_u32(record, 8, static_cast<std::uint32_t>(r.bytes.size()));
        // The checksum of the record's first 12 bytes, offset and length, is handed to the
        // checksum of the data, so the result depends on both. The length and offset must
        // therefore be written first.
        zebu::put_u32(
            record, 12,
            zebu::journal_checksum(zebu::text_of(r.bytes),
                                   zebu::journal_checksum(zebu::Bytes(record).first(12))));
        record.insert(record.end(), r.bytes.begin(), r.bytes.end());
        journal.insert(journal.end(), record.begin(), record.end());
    }
    return journal;
}

zebu::File_name file_name(std::string_view text) {
    zebu::File_name name;
    // A text that does not fit fails the test with its length shown, but the function still
    // returns the name.
    EXPECT_TRUE(name.assign(zebu::text_of(text))) << text.size();
    return name;
}

void open_definition(zebu::Compiler_state& state, const std::string& path,
                     const std::string& bytes) {
    write_file(path, bytes);
    state.definition_file.mode = zebu::Open_mode::read_only;
    zebu::open_file(state.definition_file, file_name(path));
    // A failed ASSERT returns from this function alone; the calling test goes on unless it checks
    // for a fatal failure.
    ASSERT_EQ(state.definition_file.status, zebu::File_status::ok);
    state.line_counter = 0;
}

} // namespace zebu_test
