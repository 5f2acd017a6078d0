// What a full disk does to the MSG and VNP sections: each write of a run (every write-back of
// a file's cache, every write and sync of its journal, the cut and the sync at the close) is
// failed in turn with the fault-injecting platform, and a file-size limit makes ZEBU's writes fail
// for real. A failed write of a support file is reported with the file's name, counts as an error,
// and leaves the file as it was before the section (or no file); a dump or listing keeps a clean
// beginning. A run that is killed part way leaves the support file as it was too.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace zebu_test;

namespace {

const std::string undefined = "--undefined prompt/message--";

class Full_disk : public ::testing::Test {
  protected:
    Temp_dir dir;
    In_folder inside{dir.path()};

    // Writes X.DEF; the runs compile it with "ZEBU X".
    static void define(const std::string& definition) { write_file("X.DEF", crlf(definition)); }
};

const std::vector<std::string> arguments{"X"};
const std::string one_error = "ZEBU complete,   1 errors detected\r\n";

// A MSG section of messages 1 to count, long enough that the message file outgrows the
// record's cache and is written back while the section runs; more lines before its END.
std::string message_section(int count, std::vector<std::string>& reference,
                            const std::string& more = "") {
    std::string lines;
    for (int n = 1; n <= count; ++n) {
        std::string text = "Message number " + std::to_string(n) + " ";
        while (text.size() < 300) {
            text += static_cast<char>('a' + (text.size() + static_cast<std::size_t>(n)) % 26);
        }
        reference.push_back(text);
        lines += "MSG " + std::to_string(n) + " '" + text + "'\n";
    }
    return "BEGIN MSG\nFILE NEW F\n" + lines + more + "END MSG\n";
}

std::string message_definition(int count, std::vector<std::string>& reference) {
    return message_section(count, reference) + "END\n";
}

const std::vector<std::string> command_reference = {
    "10 LINE",       "11 LINE PARALLEL", "12 LINE PARALLEL DISTANCE", "13 LINE TANGENT", "20 ARC",
    "21 ARC CENTER", "30 ERASE"};

std::string command_definition() {
    std::string lines;
    for (const std::string& command : command_reference) {
        lines += "CMD " + command + "\n";
    }
    return "BEGIN VNP\nFILE NEW V\n" + lines + "END VNP\nEND\n";
}

// The file a clean run of the definition makes.
std::string clean_output(const std::string& definition, const std::string& name) {
    write_file("X.DEF", crlf(definition));
    std::filesystem::remove(name);
    EXPECT_EQ(run_in_process(arguments).faults_hit, 0);
    return read_file(name);
}

// Sweeps every write of a run of the definition, once and as a full disk, from no file and
// from an older one; returns the runs that failed a write.
int sweep_support_file(const std::string& definition, const std::string& name,
                       const std::string& older) {
    write_file("X.DEF", crlf(definition));
    return sweep_as_before(arguments, name, older);
}

TEST_F(Full_disk, MessageFileIsAsBeforeOrComplete) {
    std::vector<std::string> older_reference;
    const std::string older = clean_output(message_definition(3, older_reference), "F.MSG");
    std::vector<std::string> reference;
    const std::string definition = message_definition(500, reference);
    const std::string full = clean_output(definition, "F.MSG");
    const auto texts = decode_messages(full);
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(complete_prefix(*texts, reference, undefined, true), 500);
    ASSERT_GT(full.size(), 150000U); // larger than the cache: written back during the section
    // Write-backs of evicted pages during the section, those at the close, the journal's writes
    // and syncs, the cut and the file's sync.
    const int runs = sweep_support_file(definition, "F.MSG", older);
    EXPECT_GE(runs, 4 * 5);
    // The runs leave nothing behind them: a clean run makes the same file again.
    EXPECT_EQ(clean_output(definition, "F.MSG"), full);
}

TEST_F(Full_disk, VocabularyFileIsAsBeforeOrComplete) {
    const std::string older =
        clean_output("BEGIN VNP\nFILE NEW V\nCMD 1 OLD\nEND VNP\nEND\n", "V.VNP");
    const std::string full = clean_output(command_definition(), "V.VNP");
    EXPECT_EQ(decode_commands(full), command_reference);
    // The file is written back once, at the close: the journal's header and sync, the
    // write-back, the cut and the file's sync; from the older file also its page journaled.
    EXPECT_EQ(sweep_support_file(command_definition(), "V.VNP", older), 2 * 5 + 2 * 6);
}

// Adding to an existing file: it is changed in place with its old page journaled first, so a
// failure while journaling, while adding or at the close leaves the file as it was.
TEST_F(Full_disk, ExistingFileIsAsBeforeOrHoldsTheAddedCommands) {
    const std::string older = clean_output(command_definition(), "V.VNP");
    write_file("X.DEF", crlf("BEGIN VNP\nFILE V\nCMD 40 CIRCLE\nCMD 41 CIRCLE RADIUS\n"
                             "END VNP\nEND\n"));
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    std::vector<std::string> commands = command_reference;
    commands.insert(commands.end(), {"40 CIRCLE", "41 CIRCLE RADIUS"});
    EXPECT_EQ(decode_commands(read_file("V.VNP")), commands);
    int runs = 0;
    for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
        runs += sweep_faults_from({{"V.VNP", older}}, arguments, Fault_call::write, mode,
                                  [&](int at, const Zebu_run& run) {
                                      SCOPED_TRACE("failed write " + std::to_string(at));
                                      expect_as_before(run.console, "V.VNP", older);
                                  });
    }
    // The journal's header, its record and its sync, the write-back and the file's sync.
    EXPECT_EQ(runs, 2 * 5);
}

TEST_F(Full_disk, DumpAndListingKeepACleanBeginning) {
    std::vector<std::string> reference;
    const std::string definition = message_section(500, reference, "DUMP M.TXT\n") +
                                   "BEGIN VNP\nFILE NEW V\nCMD 1 A\nCMD 2 A B\nCMD 3 C\n"
                                   "LIST L.TXT\nDUMP D.TXT\nEND VNP\nEND\n";
    const std::string messages = clean_output(definition, "F.MSG");
    const std::string commands = read_file("V.VNP");
    const std::map<std::string, std::string> texts{{"M.TXT", read_file("M.TXT")},
                                                   {"L.TXT", read_file("L.TXT")},
                                                   {"D.TXT", read_file("D.TXT")}};
    ASSERT_GT(texts.at("M.TXT").size(), 150000U); // written back while the dump goes on
    int text_failures = 0;
    const Start_files start{
        {"F.MSG", {}}, {"V.VNP", {}}, {"M.TXT", {}}, {"L.TXT", {}}, {"D.TXT", {}}};
    sweep_faults_from(
        start, arguments, Fault_call::write, Fault_mode::once, [&](int at, const Zebu_run& run) {
            SCOPED_TRACE("failed write " + std::to_string(at));
            for (const auto& [name, full] : texts) {
                if (run.console.find("error writing file " + name) == std::string::npos) {
                    continue;
                }
                ++text_failures;
                expect_reported(run.console, name);
                const std::string written = read_file(name);
                EXPECT_LT(written.size(), full.size());
                EXPECT_EQ(full.substr(0, written.size()), written);
                // The section stopped at the failed text file: its support file
                // holds the commands before it, the later text files are missing.
                EXPECT_EQ(read_file("F.MSG"), messages);
                if (name != "M.TXT") {
                    EXPECT_EQ(read_file("V.VNP"), commands);
                }
                if (name == "L.TXT") {
                    EXPECT_FALSE(file_present("D.TXT"));
                }
                return;
            }
            // Otherwise a write of a support file failed.
            const bool in_messages =
                run.console.find("error writing file F.MSG") != std::string::npos;
            expect_as_before(run.console, in_messages ? "F.MSG" : "V.VNP", {});
        });
    EXPECT_GE(text_failures, 5); // M.TXT during the dump and at its close, L.TXT, D.TXT
}

// A run killed at the n-th write (in a child process that ends right there, leaving its files
// as they are) leaves the support file as it was, or changed with its journal beside it: the
// next run to open the file rolls it back first, saying so. A clean run makes it whole.
TEST_F(Full_disk, KilledRunIsRolledBackByTheNextRun) {
#ifdef _WIN32
    GTEST_SKIP() << "the killed run is a child process made by fork (POSIX only)";
#else
    std::vector<std::string> reference;
    const std::string older = clean_output(message_definition(3, reference), "F.MSG");
    const std::string definition = message_definition(500, reference);
    const std::string full = clean_output(definition, "F.MSG");
    write_file("OPEN.DEF", crlf("BEGIN MSG\nFILE F\nEND MSG\nEND\n"));
    int killed = 0;
    int rolled_back = 0;
    for (int at = 1;; ++at) {
        SCOPED_TRACE("killed at write " + std::to_string(at));
        write_file("X.DEF", crlf(definition));
        write_file("F.MSG", older);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            run_in_process(arguments, {Fault_call::write, at, Fault_mode::kill});
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0) {
            EXPECT_EQ(read_file("F.MSG"), full); // the run got past its last write
            EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
            break;
        }
        ASSERT_EQ(WEXITSTATUS(status), killed_exit_status);
        ++killed;
        const bool left = file_present("F.MSG.~zebu-journal");
        if (!left) {
            EXPECT_EQ(read_file("F.MSG"), older);
        }
        const std::string console = run_in_process({"OPEN"}).console;
        const bool told =
            console.find("\r\nrolled back what a stopped run left unfinished in F.MSG\r\n") !=
            std::string::npos;
        // An empty journal (killed before its header) is removed without a word.
        EXPECT_EQ(told, left && at > 1) << console;
        rolled_back += told ? 1 : 0;
        EXPECT_NE(console.find(summary("no")), std::string::npos) << console;
        EXPECT_TRUE(read_file("F.MSG") == older) << "F.MSG not rolled back";
        EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
    }
    EXPECT_GE(killed, 5);
    EXPECT_GE(rolled_back, 4);
    EXPECT_EQ(clean_output(definition, "F.MSG"), full);
#endif
}

// Creating or opening a file that fails is reported, counts as an error, and leaves what the
// earlier sections wrote.
TEST_F(Full_disk, FilesThatCannotBeOpenedOrCreated) {
    define("BEGIN MSG\nFILE NEW F\nMSG 1 one\nEND MSG\n"
           "BEGIN VNP\nFILE NEW V\nCMD 1 A\nDUMP D.TXT\nEND VNP\nEND\n");
    for (const Fault_call call : {Fault_call::create, Fault_call::open}) {
        const int runs =
            sweep_faults(arguments, call, Fault_mode::once, [&](int at, const Zebu_run& run) {
                SCOPED_TRACE(at);
                EXPECT_NE(run.console.find("error opening file "), std::string::npos)
                    << run.console;
                // The definition file itself is skipped without an error.
                const bool definition =
                    run.console.find("error opening file X.DEF") != std::string::npos;
                EXPECT_NE(run.console.find(definition ? summary("no") : "\r\n" + one_error),
                          std::string::npos);
            });
        EXPECT_GT(runs, 0);
    }
}

// ZEBU under a file-size limit of 512 bytes, with SIGXFSZ ignored so that the write fails.
Run_result run_limited(const Temp_dir& dir, const std::string& definition) {
    write_file(dir.file("BIG.DEF"), crlf(definition));
    Run_result run =
        run_program("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" BIG", ZEBU_PATH},
                    dir.path().string());
    run.output = crlf(run.output); // as run_zebu gives it
    return run;
}

TEST(File_size_limit, WritesFailForReal) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit of a process (ulimit -f)";
#endif
    Temp_dir dir;
    std::string lines;
    for (int n = 1; n <= 40; ++n) {
        lines += "MSG " + std::to_string(n) + " 'This is message number " + std::to_string(n) +
                 " of the test'\n";
    }
    Run_result run = run_limited(dir, "BEGIN MSG\nFILE NEW BIG\n" + lines + "END MSG\nEND\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.MSG\r\n\r\n\r\n" + one_error);
    // The new file was removed again, and so was its journal.
    EXPECT_FALSE(file_present(dir.file("BIG.MSG")));
    EXPECT_FALSE(file_present(dir.file("BIG.MSG.~zebu-journal")));

    auto commands = [](int count) {
        std::string text;
        for (int n = 1; n <= count; ++n) {
            text += "CMD " + std::to_string(n) + " WORD" + std::to_string(n) + "\n";
        }
        return text;
    };
    run = run_limited(dir, "BEGIN VNP\nFILE NEW BIG\n" + commands(40) + "END VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.VNP\r\n\r\n\r\n" + one_error);
    EXPECT_FALSE(file_present(dir.file("BIG.VNP")));

    // 512 bytes, the header and 31 words, made without the limit, fit under it.
    write_file(dir.file("BIG.DEF"),
               crlf("BEGIN VNP\nFILE NEW BIG\n" + commands(31) + "END VNP\nEND\n"));
    ASSERT_EQ(run_zebu({"BIG"}, dir.path().string()).exit_status, 0);
    const std::string words = read_file(dir.file("BIG.VNP"));
    ASSERT_EQ(words.size(), 512U);
    // One word more does not: the file stays as it was.
    run = run_limited(dir, "BEGIN VNP\nFILE BIG\nCMD 32 WORD32\nEND VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.VNP\r\n\r\n\r\n" + one_error);
    EXPECT_EQ(read_file(dir.file("BIG.VNP")), words);
    EXPECT_FALSE(file_present(dir.file("BIG.VNP.~zebu-journal")));

    // A listing of those 31 words is longer than 512 bytes: it keeps the first 512.
    run = run_limited(dir, "BEGIN VNP\nFILE BIG\nLIST BIG.LST\nEND VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.LST\r\n\r\n\r\n" + one_error);
    EXPECT_EQ(read_file(dir.file("BIG.LST")).size(), 512U);
    EXPECT_EQ(read_file(dir.file("BIG.VNP")), words);
}

} // namespace
