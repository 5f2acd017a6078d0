// Names that are not plain regular files, through the built ZEBU: outputs (DUMP, LIST, the
// menu images a screen DUMP exports) that are a FIFO, a device or a symbolic link are written
// into, never replaced; inputs that are a FIFO are refused, never waited for; a support file
// read only with a journal a stopped run left is rolled back first, or refused.
//
// Every run has a time limit, and a FIFO output has its reader open before the run: a run
// that blocks on a FIFO fails the test instead of hanging it.
#include "files/file_record.hpp"
#include "files/journal.hpp"
#include "platform/system_platform.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

using namespace zebu_test;

namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

// Runs ZEBU on X.DEF (the definition text, with CR LF line ends) in the folder, killed after
// ten seconds (exit status 124).
Run_result run_limited(const Temp_dir& dir, const std::string& definition,
                       const std::vector<std::string>& arguments = {"X"}) {
    write_file(dir.file("X.DEF"), crlf(definition));
    std::vector<std::string> all{"10", ZEBU_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Run_result run = run_program("/usr/bin/timeout", all, dir.path().string());
    run.output = crlf(run.output);
    return run;
}

// A menu image file: its four header words, then its bytes.
std::string image_file(const std::string& bytes) {
    return le16(1) + le16(2) + le16(3) + le16(4) + bytes;
}

// The three kinds of output, each a definition that writes one named OUT (the menu image is
// exported under the prefix OUT: OUT12.ICN).
struct Output_case {
    const char* what;
    std::string definition;
    std::string name;
};
const std::vector<Output_case>& output_cases() {
    static const std::vector<Output_case> cases{
        {"DUMP", "BEGIN VNP\nFILE NEW V\nCMD 1 OLD\nDUMP OUT\nEND VNP\nEND\n", "OUT"},
        {"LIST", "BEGIN VNP\nFILE NEW V\nCMD 1 OLD\nCMD 2 NEW\nLIST OUT\nEND VNP\nEND\n", "OUT"},
        {"menu image export",
         "BEGIN SCREEN\nFILE NEW S\nMENU ICN 12 A.ICN\nDUMP D.DEF OUT\nEND SCREEN\nEND\n",
         "OUT12.ICN"},
    };
    return cases;
}

// A folder with the image file the screen case reads.
void put_inputs(const Temp_dir& dir) {
    write_file(dir.file("A.ICN"), image_file("image bytes"));
}

// What a case writes to a regular file that is not there yet, and what the run prints.
struct Reference {
    std::string bytes;
    std::string console;
};
Reference reference_of(const Output_case& c) {
    Temp_dir dir;
    put_inputs(dir);
    const Run_result run = run_limited(dir, c.definition);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    return {read_file(dir.file(c.name)), without_banner(run.output)};
}

std::string read_all(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}
#endif

// A FIFO as the output, with a reader: the reader gets what a regular file would have held,
// and the FIFO stays.
TEST(Special_file_e2e, FifoOutputWithAReaderGetsTheText) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs of POSIX";
#else
    for (const Output_case& c : output_cases()) {
        SCOPED_TRACE(c.what);
        const Reference reference = reference_of(c);
        Temp_dir dir;
        put_inputs(dir);
        ASSERT_EQ(::mkfifo(dir.file(c.name).c_str(), 0666), 0);
        const int reader = ::open(dir.file(c.name).c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const Run_result run = run_limited(dir, c.definition);
        const std::string got = read_all(reader);
        ::close(reader);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(without_banner(run.output), reference.console);
        EXPECT_TRUE(fs::is_fifo(dir.file(c.name)));
        EXPECT_EQ(got, reference.bytes);
    }
#endif
}

// A device as the output (root only: the node is made with mknod in the test's folder): a
// null device takes the text and stays a device.
TEST(Special_file_e2e, DeviceOutputIsWrittenIntoNotReplaced) {
#ifdef _WIN32
    GTEST_SKIP() << "device nodes of POSIX";
#else
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a device node needs root";
    }
    for (const Output_case& c : output_cases()) {
        SCOPED_TRACE(c.what);
        const Reference reference = reference_of(c);
        Temp_dir dir;
        put_inputs(dir);
        ASSERT_EQ(::mknod(dir.file(c.name).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        const Run_result run = run_limited(dir, c.definition);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(without_banner(run.output), reference.console);
        EXPECT_TRUE(fs::is_character_file(dir.file(c.name)));
    }
#endif
}

// A symbolic link as the output: the file it names gets the text (one that was longer is cut,
// a missing one made), the link stays. A regular file is replaced by a new one, so that a
// second link to it keeps the old bytes.
TEST(Special_file_e2e, LinkOutputWritesTheFileItNames) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links of POSIX";
#else
    const std::string old_bytes(20000, 'o');
    for (const Output_case& c : output_cases()) {
        const Reference reference = reference_of(c);
        for (const bool target_there : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (target_there ? ", link" : ", dangling link"));
            Temp_dir dir;
            put_inputs(dir);
            fs::create_directory(dir.file("sub"));
            if (target_there) {
                write_file(dir.file("sub/REAL"), old_bytes);
            }
            fs::create_symlink("sub/REAL", dir.file(c.name));
            const Run_result run = run_limited(dir, c.definition);
            EXPECT_EQ(without_banner(run.output), reference.console);
            EXPECT_TRUE(fs::is_symlink(dir.file(c.name)));
            EXPECT_EQ(read_file(dir.file("sub/REAL")), reference.bytes);
        }
        SCOPED_TRACE(std::string(c.what) + ", regular file with a second link");
        Temp_dir dir;
        put_inputs(dir);
        write_file(dir.file(c.name), old_bytes);
        fs::create_hard_link(dir.file(c.name), dir.file("SECOND"));
        const Run_result run = run_limited(dir, c.definition);
        EXPECT_EQ(without_banner(run.output), reference.console);
        EXPECT_EQ(read_file(dir.file(c.name)), reference.bytes);
        EXPECT_EQ(read_file(dir.file("SECOND")), old_bytes);
    }
#endif
}

// A FIFO in each place a file is read is refused with the place's open error and " (not a
// regular file)", counted as that error is; nothing waits for a writer.
TEST(Special_file_e2e, FifoInputIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs of POSIX";
#else
    struct Case {
        const char* what;
        std::string fifo;
        std::string definition;
        std::string console; // after the banner
        int exit_status;
    };
    const std::string vnp = "BEGIN VNP\nFILE V\nCMD 1 A\nEND VNP\nEND\n";
    const Case cases[] = {
        {"definition file", "F.DEF", vnp,
         "error opening file F.DEF (not a regular file)\r\n" + summary("no"), 1},
        {"support file opened by FILE", "V.VNP", vnp,
         "\r\nerror opening file V.VNP (not a regular file)\r\n" + summary("  1"), 1},
        {"support file opened by FILE NEW", "V.VNP", "BEGIN VNP\nFILE NEW V\nEND VNP\nEND\n",
         "\r\nerror opening file V.VNP (not a regular file)\r\n" + summary("  1"), 1},
        {"FILE MODIFIERS of HELP", "M.MOD",
         "BEGIN HELP\nFILE NEW H\nFILE MODIFIERS M.MOD\nHELP 1\n@\nEND HELP\nEND\n", "", 1},
        {"PART of TFONT", "P.PRT", "BEGIN TFONT\nFILE NEW F\nPART P.PRT\nEND TFONT\nEND\n",
         "\r\nerror opening file P.PRT (not a regular file)\r\n" + summary("  1"), 1},
        {"MENU ICN image", "A.ICN", "BEGIN SCREEN\nFILE NEW S\nMENU ICN 1 A.ICN\nEND SCREEN\nEND\n",
         "\r\nerror opening file A.ICN (not a regular file)\r\n" + summary("  1"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Temp_dir dir;
        ASSERT_EQ(::mkfifo(dir.file(c.fifo).c_str(), 0666), 0);
        const bool definition = c.fifo == "F.DEF";
        const Run_result run = run_limited(dir, c.definition, {definition ? "F" : "X"});
        EXPECT_EQ(run.exit_status, c.exit_status) << run.output;
        if (c.fifo == "M.MOD") {
            EXPECT_NE(
                run.output.find("Error opening modifier file: M.MOD (not a regular file)\r\n"),
                std::string::npos)
                << run.output;
            EXPECT_NE(run.output.find(summary("  1")), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(without_banner(run.output), c.console);
        }
        EXPECT_TRUE(fs::is_fifo(dir.file(c.fifo)));
    }
#endif
}

#ifndef _WIN32
// Leaves a journal beside the support file at path as a run killed after changing it would:
// the changed bytes written back through an open for update, then the handles closed without
// the commit.
void leave_journal(const std::string& path, const std::string& changed) {
    zebu::System_platform platform;
    zebu::File_record record(platform);
    record.mode = zebu::Open_mode::update;
    zebu::open_file(record, file_name(path));
    ASSERT_TRUE(zebu::is_open(record));
    zebu::write_record(record, 0, zebu::text_of(changed));
    zebu::write_back_file(record);
    platform.close(record.journal.handle);
    platform.close(record.handle);
    ASSERT_TRUE(file_present(path + std::string(zebu::journal_suffix)));
}
#endif

// A support file read only, with a journal a stopped run left: rolled back first when that can
// be done (the modifier file of HELP), saying so, and the help file made as from the whole
// file; refused when it cannot (a vocabulary file that may not be written, read only by FILE),
// so that no half-changed file is read.
TEST(Special_file_e2e, ReadOnlySupportFileWithALeftJournal) {
#ifdef _WIN32
    GTEST_SKIP() << "the journal is left through POSIX handles";
#else
    const std::string mod = "BEGIN MOD\nFILE NEW M\nMOD 1 X N\nMOD 2 LENGTH N\nEND MOD\n";
    const std::string help = "BEGIN HELP\nFILE NEW H\nFILE MODIFIERS M.MOD\nVNP 7\nSeven\n@\n"
                             "MODINDEX 2\nMODIFIERS ALL LENGTH\nMods\n@\nEND HELP\nEND\n";
    Temp_dir clean;
    ASSERT_EQ(run_limited(clean, mod + "END\n").exit_status, 0);
    const std::string whole = read_file(clean.file("M.MOD"));
    const Run_result clean_run = run_limited(clean, help);
    ASSERT_EQ(clean_run.exit_status, 0) << clean_run.output;
    {
        Temp_dir dir;
        write_file(dir.file("M.MOD"), whole);
        leave_journal(dir.file("M.MOD"), std::string(whole.size() + 100, 'X'));
        const Run_result run = run_limited(dir, help);
        EXPECT_EQ(run.exit_status, 0) << run.output;
        EXPECT_NE(run.output.find("rolled back what a stopped run left unfinished in M.MOD\r\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(read_file(dir.file("M.MOD")), whole);
        EXPECT_FALSE(file_present(dir.file("M.MOD.~zebu-journal")));
        EXPECT_EQ(read_file(dir.file("H.HLP")), read_file(clean.file("H.HLP")));
    }
    // Another user may not write the file (root writes any), so it is read only as that user.
    const bool as_root = ::geteuid() == 0;
    if (as_root && ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "a file root may not write needs another user (setpriv)";
    }
    Temp_dir dir;
    ASSERT_EQ(run_limited(dir, "BEGIN VNP\nFILE NEW V\nCMD 1 OLD\nEND VNP\nEND\n").exit_status, 0);
    const std::string changed = "half-changed vocabulary file";
    leave_journal(dir.file("V.VNP"), changed);
    const std::string left = read_file(dir.file("V.VNP"));
    ::chmod(dir.file("V.VNP").c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);
    write_file(dir.file("X.DEF"), crlf("BEGIN VNP\nFILE V\nDUMP D.TXT\nEND VNP\nEND\n"));
    Run_result run;
    if (as_root) {
        run = run_program("/usr/bin/timeout",
                          {"10", "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                           "--clear-groups", ZEBU_PATH, "X"},
                          dir.path().string());
    } else {
        run = run_program("/usr/bin/timeout", {"10", ZEBU_PATH, "X"}, dir.path().string());
    }
    run.output = crlf(run.output);
    EXPECT_EQ(without_banner(run.output),
              "\r\nerror opening file V.VNP (being changed or left unfinished by another run)"
              "\r\n" +
                  summary("  1"));
    EXPECT_EQ(read_file(dir.file("V.VNP")), left);
    EXPECT_TRUE(file_present(dir.file("V.VNP.~zebu-journal")));
    EXPECT_FALSE(file_present(dir.file("D.TXT")));
#endif
}

} // namespace
