/*
 * Starts built programs for the tests and supplies the folders, files and assembled images they
 * work on. run_program writes the input to a file in a temp_dir of its own, passes the three
 * stream paths to the platform's run_with_streams, and reads the output files once that call has
 * waited for the child to end. A failed fork, a refused CreateProcessW, a bare LF in Windows
 * console text and a bad listing go through ADD_FAILURE, which marks the test failed but lets it
 * go on, so the caller still gets a value.
 */
#include "test_support.hpp"

#include "platform/system_platform.hpp"
#include "tools/assembler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kelv_test {

temp_dir::temp_dir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
        root = std::filesystem::temp_directory_path() /
               ("kelv-test-" + std::to_string(random() % 1000000000));
        // create_directory gives false when the folder already exists, so another number is drawn
        // rather than sharing a folder that the destructor would later remove.
        if (std::filesystem::create_directory(root)) {
            break;
        }
    }
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // The overload with an error code keeps the destructor from throwing; a folder that can't be
    // removed is left behind silently.
    std::filesystem::remove_all(root, ignored);
}

bool is_random_part(std::string_view text) {
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A file that can't be opened reads as an empty string, the same as an empty file. Binary mode
// keeps CR LF as written.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "a\n" gives one line, with no empty one after the final LF, and "a\n\nb" gives three. A CR
// before the LF stays in the line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string reported(const std::string& word, int error) {
    return word + ": " + kelv::system_error_text(error) + "\n";
}

namespace {

#ifdef _WIN32
// `text` quoted for the command line so that the C runtime's split gives it back.
std::wstring quoted(const std::wstring& text) {
    // Backslashes alone need no quoting, since they are special only before a quote. An empty text
    // does, or the argument would vanish from the command line.
    if (!text.empty() && text.find_first_of(L" \t\"") == std::wstring::npos) {
        return text;
    }
    std::wstring result = L"\"";
    // Counts a run of backslashes, which is written out once the next character is known. One
    // backslash before a quote becomes 1 * 2 + 1 = 3; before a letter it stays one.
    std::size_t backslashes = 0;
    for (const wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    // The closing quote comes next, so trailing backslashes are doubled to keep them from escaping
    // it.
    result.append(backslashes * 2, L'\\');
    return result + L"\"";
}

// The console text as on POSIX: every line end must be CR LF; the CR is dropped.
std::string console_lines(const std::string& raw, const char* stream) {
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n') {
            // The last character kept is the byte just before this LF, so one CR is dropped per
            // line end: CR CR LF becomes CR LF. The LF is kept even after a failure.
            if (text.empty() || text.back() != '\r') {
                ADD_FAILURE() << stream << ": a console line ends with LF alone at byte " << i;
            } else {
                text.pop_back();
            }
        }
        text += raw[i];
    }
    return text;
}

// Runs the program with the three standard streams on the files named; its exit status, or -1
// when it could not be started or ended by an exception (a code from 0xC0000000 up).
int run_with_streams(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::filesystem::path& in_path,
                     const std::filesystem::path& out_path, const std::filesystem::path& err_path,
                     unsigned /*hang_limit: the Windows tests open no FIFO*/) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open = [&inherited](const std::filesystem::path& path, DWORD access,
                                   DWORD disposition) {
        return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE in = open(in_path, GENERIC_READ, OPEN_EXISTING);
    HANDLE out = open(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = open(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    // Made absolute against the test's own folder, because the child starts in `cwd`.
    const std::filesystem::path application = std::filesystem::absolute(program);
    std::wstring command_line = quoted(application.wstring());
    for (const std::string& arg : args) {
        // The arguments are taken as UTF-8; going through u8string keeps the path from reading
        // them in the active code page.
        command_line +=
            L" " + quoted(std::filesystem::path(std::u8string(arg.begin(), arg.end())).wstring());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // The && chain reaches CreateProcessW only with three valid handles. The command line is
    // passed through data() because the call may write into that buffer.
    const bool started =
        in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
        CreateProcessW(application.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       0, nullptr, cwd.wstring().c_str(), &startup, &process) != 0;
    if (!started) {
        ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    }
    for (HANDLE stream : {in, out, err}) {
        if (stream != INVALID_HANDLE_VALUE) {
            CloseHandle(stream);
        }
    }
    if (!started) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code >= 0xC0000000u ? -1 : static_cast<int>(code);
}
#else
int run_with_streams(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::filesystem::path& in_path,
                     const std::filesystem::path& out_path, const std::filesystem::path& err_path,
                     unsigned hang_limit) {
    // The pointers in argv are taken after the last insertion, since growth of argv_text could
    // move the strings. All allocation is done before the fork, leaving the child with calls that
    // are allowed after fork in a process with threads.
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The stream files are opened before chdir, so their paths are resolved from the test's
        // folder, while execv comes after it and resolves a relative `program` from `cwd`.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
            // _exit skips the exit handlers and stream buffers copied from the test process. A
            // failed setup or exec thus shows as status 127, not -1.
            _exit(127);
        }
        alarm(hang_limit); // kept across the exec
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return -1;
    }
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}
#endif

} // namespace

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const std::string& input,
                       unsigned hang_limit) {
    // Standard streams go through files beside the folder, so no pipe can fill up.
    temp_dir streams;
    const std::filesystem::path in_path = streams / "stdin";
    const std::filesystem::path out_path = streams / "stdout";
    const std::filesystem::path err_path = streams / "stderr";
    // Needed even for empty input, because the child's standard input is opened without creating
    // the file.
    write_file(in_path, input);

    run_result result;
    result.status = run_with_streams(program, args, cwd, in_path, out_path, err_path, hang_limit);
    result.raw_out = read_file(out_path);
#ifdef _WIN32
    result.out = console_lines(result.raw_out, "standard output");
    result.err = console_lines(read_file(err_path), "standard error");
#else
    result.out = result.raw_out;
    result.err = read_file(err_path);
#endif
    return result;
}

kelv::program_image assemble_or_fail(const std::string& listing) {
    kelv::program_image image{};
    std::string message;
    if (!kelv::assemble(listing, image, message)) {
        ADD_FAILURE() << "listing does not assemble: " << message;
    }
    return image;
}

std::string image_bytes(const kelv::program_image& image) {
    // size() serves as the byte count, which requires elements of one byte.
    return {reinterpret_cast<const char*>(image.data()), image.size()};
}

} // namespace kelv_test
