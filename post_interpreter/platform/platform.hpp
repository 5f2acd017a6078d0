// All access to the operating system: files, console and error reports. The run driver and the
// interpreter see only this interface, so tests can replace it with one that injects faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelv {

// What makes a file the same file under any name (a link, another spelling of the path):
// device and inode on POSIX. Two unknown identities never compare equal.
struct file_identity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

inline bool same_file(const file_identity& a, const file_identity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// A readable byte stream (a file opened in binary mode, or the console input).
class byte_source {
  public:
    virtual ~byte_source() = default;
    // Reads up to `size` bytes; returns how many were read, 0 at the end or on an error.
    virtual std::size_t read(std::uint8_t* data, std::size_t size) = 0;
    // The system's error number of a read that failed, 0 while none has.
    virtual int error() const { return 0; }
    // The file read from (unknown for the console).
    virtual file_identity identity() const { return {}; }
};

// A writable byte stream; `write` and `close` return false when the system reports a failure.
class byte_sink {
  public:
    virtual ~byte_sink() = default;
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    virtual bool close() = 0;
};

// An output written to a temporary file beside the file it is to replace. `commit` closes it
// and renames it into place; an output destroyed without a successful commit removes its
// temporary file and leaves the file it was to replace as it was.
class replacement_sink : public byte_sink {
  public:
    // False, with the temporary file removed, when the close or the rename failed.
    virtual bool commit() = 0;
    // The temporary file being written.
    virtual file_identity identity() const = 0;
    // The file to be replaced as it was when the output was created (unknown when none); for an
    // output written into directly, that file itself (identity() tells the same).
    virtual file_identity replaced_identity() const = 0;
};

// True when the output is written into directly (a FIFO, a device): what is written reaches it
// at once, and nothing takes it back when the run is not committed.
inline bool written_directly(const replacement_sink& output) {
    return same_file(output.identity(), output.replaced_identity());
}

// kelv's own error numbers, which no errno value reaches (nor a Win32 code given as one): the
// files that the platform refuses itself. report_error shows own_error_reason.
enum own_error : int {
    // An input that is not a regular file (a FIFO, a device): it would block or never end.
    not_regular_file = 0x10000000,
    // An NC output that is, after its symbolic links, named as a temporary file of kelv.
    temporary_output = 0x10000001,
};

// The reason of one of kelv's own error numbers; null for any other number.
const char* own_error_reason(int error);

class platform {
  public:
    virtual ~platform() = default;
    // Opens an existing regular file for reading. When no file of the exact name exists, a file
    // whose name differs only in letter case is used. A folder is refused (EISDIR), any other
    // file that is not a regular file (a FIFO, a device) at once (not_regular_file). On failure
    // returns null and sets `error` to the system's error number or an own_error.
    virtual std::unique_ptr<byte_source> open_input(const std::string& name, int& error) = 0;
    // Creates (or empties) a file for writing.
    virtual std::unique_ptr<byte_sink> create_output(const std::string& name, int& error) = 0;
    // Creates the output that is to replace `name` when committed. A symbolic link stands for
    // the file it names (the link stays); an existing file that is not a regular file (a FIFO,
    // a device) is written into directly and committed by closing it. Fails, as creating `name`
    // itself would, when `name` is a folder or a file that may not be written, or when the
    // temporary file cannot be created; fails with temporary_output when the file is named as a
    // temporary file of kelv.
    virtual std::unique_ptr<replacement_sink> create_replacement(const std::string& name,
                                                                 int& error) = 0;
    // Console output (standard output, LF line ends). A line that ends with a text reaches the
    // console at once, so that a run that is killed leaves its messages.
    virtual void console_write(std::string_view text) = 0;
    // The system's error report: "word: reason" on standard error.
    virtual void report_error(std::string_view word, int error) = 0;
    // One diagnostic line (its line end included) on standard error; a platform that shows no
    // diagnostics keeps this one, which drops the line.
    virtual void diagnostic_write(std::string_view line) { (void)line; }
    // Console input (standard input); owned by the platform.
    virtual byte_source& console_input() = 0;
};

enum class diagnostic_kind : std::uint8_t { error, warning };

// Where a diagnostic points: the file as the user named it and the line from 1 (0 when the
// line is not known; an empty file when the file is not known either).
struct input_place {
    std::string_view file;
    std::uint32_t line = 0;
};

// The lines of a tool-path file's blocks as its reader counts them: without a store per block,
// as most blocks end with one line end (LF, CR LF or a CR alone) and so take one line each.
struct block_lines {
    std::uint32_t block = 0;      // the block being read or executed, from 1
    std::uint32_t extra = 0;      // the lines beyond one per block ended so far
    std::uint32_t last_extra = 0; // of them, those of the last run of several line ends
    std::uint32_t last_from = 0;  // the first block that run's lines come before
    // The line the block starts on, from 1 (0 before the first block).
    std::uint32_t line() const { return block + extra - (block < last_from ? last_extra : 0); }
};

// The diagnostic line that editors, make and CI annotators read, on standard error:
// "FILE:LINE: error: TEXT" (or "warning:"), "FILE: error: TEXT" without a line, and
// "kelv: error: TEXT" without a file.
void report_diagnostic(platform& os, diagnostic_kind kind, const input_place& place,
                       std::string_view text);

// The characters that end a folder's name in a file name: "/" on POSIX, "/" and "\\" on
// Windows.
#ifdef _WIN32
inline constexpr std::string_view folder_separators = "/\\";
#else
inline constexpr std::string_view folder_separators = "/";
#endif

// True when `a` and `b` differ at most in letter case.
bool same_ignoring_case(std::string_view a, std::string_view b);

// Opens `name` for reading; when it cannot be opened, shows "Cannot open NAME" on the console,
// the diagnostic line "FILE:LINE: error: cannot open NAME" when `named_at` gives the place
// that names the file, and the system's error report for `word` (the file's role), and returns
// null.
std::unique_ptr<byte_source> open_or_report(platform& os, const std::string& name,
                                            std::string_view word,
                                            const input_place& named_at = {});

// The folder part of `name`, its last separator included ("" for a name without a folder).
std::string_view folder_of(std::string_view name);

// Opens an input that a job names as open_or_report does, looking in the current folder first
// and, when no such file is there and `name` is relative, in `folder` (the job file's): `name`
// becomes `folder` + `name` when the file is found there. The report names `name` as given.
std::unique_ptr<byte_source> open_job_input(platform& os, std::string& name,
                                            std::string_view folder, std::string_view word,
                                            const input_place& named_at);

// Shows "Cannot read NAME" and the system's error report for `word` when a read of `file`
// failed; true when every read succeeded.
bool check_read(platform& os, const byte_source& file, const std::string& name,
                std::string_view word);

} // namespace kelv
