// The support file changed in place through the built ZEBU: never written through a link
// planted beside it, two runs on one file at once both kept, the file's inode, owner, group
// and hard links as they were, and its journal refused as an output name.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace zebu_test;

namespace {

#ifndef _WIN32
constexpr int nobody = 65534; // the second user (and group) of the tests that need one

struct stat status_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Whether ZEBU can be run as the second user here (root, with setpriv).
bool second_user_available() {
    return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0;
}

// Runs ZEBU with the arguments in the folder as the second user.
Run_result run_zebu_as_nobody(const std::vector<std::string>& arguments,
                              const std::string& folder) {
    std::vector<std::string> all{"--reuid=" + std::to_string(nobody),
                                 "--regid=" + std::to_string(nobody), "--clear-groups", ZEBU_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Run_result run = run_program("/usr/bin/setpriv", all, folder);
    run.output = crlf(run.output);
    return run;
}

std::string commands(const std::string& word, int first, int count) {
    std::string lines;
    for (int n = first; n < first + count; ++n) {
        lines += "CMD " + std::to_string(n) + " " + word + std::to_string(n) + "\n";
    }
    return lines;
}

std::vector<std::string> command_list(const std::string& word, int first, int count) {
    std::vector<std::string> list;
    for (int n = first; n < first + count; ++n) {
        list.push_back(std::to_string(n) + " " + word + std::to_string(n));
    }
    return list;
}

// A vocabulary file V.VNP in the folder, made by a clean run; its bytes.
std::string make_vocabulary(const Temp_dir& dir) {
    EXPECT_EQ(compile(dir, "BEGIN VNP\nFILE NEW V\nCMD 1 OLD\nEND VNP\nEND\n").exit_status, 0);
    return read_file(dir.file("V.VNP"));
}

const std::string add_circle = "BEGIN VNP\nFILE V\nCMD 40 CIRCLE\nEND VNP\nEND\n";
#endif

// A link planted at the name beside the support file (the journal's, or the old working
// copy's) is never written through: as the same user, and as another one in a sticky folder,
// where the link cannot be removed.
TEST(Journal_e2e, PlantedLinkBesideTheFileIsNeverWrittenThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links of POSIX";
#else
    struct Case {
        const char* suffix;
        bool other_user;
    };
    for (const Case& c : {Case{".~zebu", false}, Case{".~zebu-journal", false},
                          Case{".~zebu", true}, Case{".~zebu-journal", true}}) {
        SCOPED_TRACE(std::string(c.suffix) + (c.other_user ? " as another user" : ""));
        if (c.other_user && !second_user_available()) {
            std::cout << "skipped: running as another user needs root and setpriv\n";
            continue;
        }
        Temp_dir dir;
        const std::string before = make_vocabulary(dir);
        write_file(dir.file("OTHER.BIN"), "precious");
        std::filesystem::create_symlink("OTHER.BIN", dir.file(std::string("V.VNP") + c.suffix));
        write_file(dir.file("X.DEF"), crlf(add_circle));
        Run_result run;
        if (c.other_user) {
            std::filesystem::permissions(dir.path(), std::filesystem::perms::all |
                                                         std::filesystem::perms::sticky_bit);
            ::chown(dir.file("V.VNP").c_str(), nobody, nobody);
            ::chmod(dir.file("OTHER.BIN").c_str(), 0666);
            run = run_zebu_as_nobody({"X"}, dir.path().string());
        } else {
            run = run_zebu({"X"}, dir.path().string());
        }
        EXPECT_EQ(read_file(dir.file("OTHER.BIN")), "precious") << run.output;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(std::string("V.VNP") + c.suffix)));
        if (std::string(c.suffix) == ".~zebu-journal") {
            // Not the file's journal: left alone, and so is the file.
            EXPECT_EQ(without_banner(run.output),
                      "\r\nnot this file's journal, left alone: V.VNP.~zebu-journal\r\n"
                      "\r\nerror writing file V.VNP\r\n" +
                          summary("  1"));
            EXPECT_EQ(read_file(dir.file("V.VNP")), before);
        } else {
            EXPECT_EQ(without_banner(run.output), counted(""));
            EXPECT_EQ(decode_commands(read_file(dir.file("V.VNP"))),
                      (std::vector<std::string>{"1 OLD", "40 CIRCLE"}));
        }
    }
#endif
}

// Two runs add their own commands to one file at once, many times over: the second waits for
// the first and works on its result, so both works are in the file.
TEST(Journal_e2e, TwoRunsAtOnceKeepBothWorks) {
#ifdef _WIN32
    GTEST_SKIP() << "the two runs are started by a POSIX shell";
#else
    Temp_dir dir;
    write_file(dir.file("A.DEF"),
               crlf("BEGIN VNP\nFILE V\n" + commands("ALPHA", 100, 45) + "END VNP\nEND\n"));
    write_file(dir.file("B.DEF"),
               crlf("BEGIN VNP\nFILE V\n" + commands("BETA", 500, 45) + "END VNP\nEND\n"));
    std::vector<std::string> expected{"1 OLD"};
    for (const std::string& word : {std::string("ALPHA"), std::string("BETA")}) {
        const auto more = command_list(word, word == "ALPHA" ? 100 : 500, 45);
        expected.insert(expected.end(), more.begin(), more.end());
    }
    std::sort(expected.begin(), expected.end());
    const std::string start = make_vocabulary(dir);
    int waited = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        write_file(dir.file("V.VNP"), start);
        const Run_result both =
            run_program("/bin/sh", {"-c", "\"$0\" A > a.out & \"$0\" B > b.out & wait", ZEBU_PATH},
                        dir.path().string());
        ASSERT_EQ(both.exit_status, 0);
        for (const char* out : {"a.out", "b.out"}) {
            const std::string console = crlf(read_file(dir.file(out)));
            EXPECT_NE(console.find(summary("no")), std::string::npos) << console;
            const std::string wait_line = "\r\nwaiting for another run to finish with V.VNP\r\n";
            waited += console.find(wait_line) != std::string::npos ? 1 : 0;
        }
        auto found = decode_commands(read_file(dir.file("V.VNP")));
        ASSERT_TRUE(found.has_value());
        std::sort(found->begin(), found->end());
        EXPECT_EQ(*found, expected);
        EXPECT_FALSE(file_present(dir.file("V.VNP.~zebu-journal")));
    }
    std::cout << "a run waited for the other in " << waited << " of 30 rounds\n";
#endif
}

// The file is changed in place: a hard link sees the change, the inode stays, and so do the
// owner and group (as root, and for a run of another user who may write the file); a file
// reached through a link into another file system can be changed.
TEST(Journal_e2e, FileKeepsItsInodeOwnerGroupAndLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "inodes, owners and hard links of POSIX";
#else
    const std::vector<std::string> changed{"1 OLD", "40 CIRCLE"};
    {
        SCOPED_TRACE("hard link");
        Temp_dir dir;
        make_vocabulary(dir);
        std::filesystem::create_hard_link(dir.file("V.VNP"), dir.file("SECOND.VNP"));
        const ino_t inode = status_of(dir.file("V.VNP")).st_ino;
        EXPECT_EQ(without_banner(compile(dir, add_circle).output), counted(""));
        EXPECT_EQ(status_of(dir.file("V.VNP")).st_ino, inode);
        EXPECT_EQ(decode_commands(read_file(dir.file("SECOND.VNP"))), changed);
    }
    if (::geteuid() != 0) {
        std::cout << "skipped: the owner and group cases need root\n";
    } else {
        SCOPED_TRACE("owner and group, as root");
        Temp_dir dir;
        make_vocabulary(dir);
        ASSERT_EQ(::chown(dir.file("V.VNP").c_str(), nobody, nobody), 0);
        EXPECT_EQ(without_banner(compile(dir, add_circle).output), counted(""));
        EXPECT_EQ(status_of(dir.file("V.VNP")).st_uid, static_cast<uid_t>(nobody));
        EXPECT_EQ(status_of(dir.file("V.VNP")).st_gid, static_cast<gid_t>(nobody));
        EXPECT_EQ(decode_commands(read_file(dir.file("V.VNP"))), changed);
    }
    if (!second_user_available()) {
        std::cout << "skipped: running as another user needs root and setpriv\n";
    } else {
        SCOPED_TRACE("owner and group, as another user");
        Temp_dir dir;
        make_vocabulary(dir);
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        ASSERT_EQ(::chown(dir.file("V.VNP").c_str(), 0, nobody), 0);
        ASSERT_EQ(::chmod(dir.file("V.VNP").c_str(), 0664), 0);
        write_file(dir.file("X.DEF"), crlf(add_circle));
        const Run_result run = run_zebu_as_nobody({"X"}, dir.path().string());
        EXPECT_EQ(without_banner(run.output), counted(""));
        EXPECT_EQ(status_of(dir.file("V.VNP")).st_uid, 0U);
        EXPECT_EQ(status_of(dir.file("V.VNP")).st_gid, static_cast<gid_t>(nobody));
        EXPECT_EQ(status_of(dir.file("V.VNP")).st_mode & 07777, 0664U);
        EXPECT_EQ(decode_commands(read_file(dir.file("V.VNP"))), changed);
    }
    Temp_dir dir;
    const std::filesystem::path other = "/dev/shm";
    std::error_code error;
    if (!std::filesystem::is_directory(other, error)) {
        std::cout << "skipped: no second file system at /dev/shm\n";
        return;
    }
    SCOPED_TRACE("a link into another file system");
    const std::string elsewhere = (other / dir.path().filename()).string();
    std::filesystem::create_directory(elsewhere);
    make_vocabulary(dir);
    std::filesystem::copy_file(dir.file("V.VNP"), elsewhere + "/REAL.VNP");
    std::filesystem::remove(dir.file("V.VNP"));
    std::filesystem::create_symlink(elsewhere + "/REAL.VNP", dir.file("V.VNP"));
    if (status_of(dir.path().string()).st_dev == status_of(elsewhere).st_dev) {
        std::cout << "skipped: /dev/shm is on the test folder's file system\n";
    } else {
        EXPECT_EQ(without_banner(compile(dir, add_circle).output), counted(""));
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("V.VNP")));
        EXPECT_EQ(decode_commands(read_file(elsewhere + "/REAL.VNP")), changed);
    }
    std::filesystem::remove_all(elsewhere, error);
#endif
}

// A journal left beside the file by a stopped run, through the built ZEBU: one that gives the
// original file back is played back before the change; a damaged one (its records leave bytes
// past the file's end unknown, or it says the file was new) is left alone, and so is the file.
TEST(Journal_e2e, LeftJournalIsPlayedBackOrRefusedWhenDamaged) {
#ifdef _WIN32
    GTEST_SKIP() << "the journal names the file by its POSIX device and inode";
#else
    struct Case {
        const char* what;
        std::int64_t extra_size; // the original size beyond the file's
        bool new_file;
        bool restores_start; // a record gives back the file's first bytes
        std::string console;
    };
    const std::string damaged =
        "\r\njournal damaged, file and journal left alone: V.VNP.~zebu-journal\r\n"
        "\r\nerror opening file V.VNP (being changed or left unfinished by another run)\r\n";
    const std::vector<Case> cases{
        {"original size past the end", 100000, false, true, damaged},
        {"a new file with an original size", 0, true, false, damaged},
        {"the first bytes given back", 0, false, true,
         "\r\nrolled back what a stopped run left unfinished in V.VNP\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Temp_dir dir;
        const std::string before = make_vocabulary(dir);
        std::string changed = before;
        changed.replace(0, 4, "XXXX"); // as the stopped run left it
        write_file(dir.file("V.VNP"), changed);
        const struct stat file = status_of(dir.file("V.VNP"));
        std::vector<Planted_record> records;
        if (c.restores_start) {
            records.push_back({0, before.substr(0, 4)});
        }
        const std::vector<std::uint8_t> journal = planted_journal(
            {static_cast<std::uint64_t>(file.st_dev), file.st_ino},
            static_cast<std::int64_t>(before.size()) + c.extra_size, c.new_file, records);
        const std::string journal_bytes(journal.begin(), journal.end());
        write_file(dir.file("V.VNP.~zebu-journal"), journal_bytes);
        const Run_result run = compile(dir, add_circle);
        const bool refused = c.console == damaged;
        EXPECT_EQ(without_banner(run.output), c.console + summary(refused ? "  1" : "no"));
        if (refused) {
            EXPECT_EQ(read_file(dir.file("V.VNP")), changed);
            EXPECT_EQ(read_file(dir.file("V.VNP.~zebu-journal")), journal_bytes);
        } else {
            EXPECT_EQ(decode_commands(read_file(dir.file("V.VNP"))),
                      (std::vector<std::string>{"1 OLD", "40 CIRCLE"}));
            EXPECT_FALSE(file_present(dir.file("V.VNP.~zebu-journal")));
        }
    }
#endif
}

// A dump named as the support file's journal (in any spelling) is refused; one named as the
// old working copy is a plain text file. The message file keeps its messages either way.
TEST(Journal_e2e, DumpNeverTakesThePlaceOfTheJournal) {
    struct Case {
        const char* dump;
        std::string console;
    };
    const std::vector<Case> cases{
        {"P.MSG.~zebu", ""},
        {"P.MSG.~zebu-journal", "output would replace the support file P.MSG.~zebu-journal\r\n"},
        {"p.msg.~ZEBU-journal", "output would replace the support file p.msg.~ZEBU-journal\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dump);
        Temp_dir dir;
        const Run_result run =
            compile(dir, "BEGIN MSG\nFILE NEW P\nMSG 1 'first'\nMSG 2 'second'\nDUMP " +
                             std::string(c.dump) + "\nEND MSG\nEND\n");
        EXPECT_EQ(without_banner(run.output),
                  c.console.empty() ? counted("") : counted("\r\n" + c.console));
        const auto texts = decode_messages(read_file(dir.file("P.MSG")));
        ASSERT_TRUE(texts.has_value());
        EXPECT_EQ(texts->at(0), "first");
        EXPECT_EQ(texts->at(1), "second");
        EXPECT_FALSE(file_present(dir.file("P.MSG.~zebu-journal")));
    }
}

} // namespace
