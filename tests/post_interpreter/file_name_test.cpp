/*
 * Checks how file names are derived from a base name: make_file_name replaces or appends an
 * extension, and remap_file_name applies the same search for a point to the post's name. Tables
 * pair each input with its full result, and the separator and length limits have tests of their
 * own.
 */
#include "job/cycle_remap.hpp"
#include "job/file_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Points in folder names do not count: "d.x/J.OLD.2" is cut at the first point after the slash and
// gives "d.x/J.nc2". A base that ends with a slash has an empty last component, so the extension
// is appended.
TEST(FileName, ReplacesFromTheFirstPointOfTheLastComponentOrAppends) {
    struct {
        const char* base;
        const char* extension;
        const char* result;
    } const cases[] = {
        {"JOB1", ".nc2", "JOB1.nc2"},
        {"PART.A", ".txt", "PART.txt"},
        {"PART.NC2", ".nc2", "PART.nc2"},
        {"JOB1.OLD", ".job", "JOB1.job"},
        {"../dir/JOB", ".nc9", "../dir/JOB.nc9"},
        {"./MILL", ".nc2", "./MILL.nc2"},
        {"d.x/J", ".job", "d.x/J.job"},
        {"d.x/J.OLD.2", ".nc2", "d.x/J.nc2"},
        {"a.b/c.d/", ".txt", "a.b/c.d/.txt"},
        {"", ".nc9", ".nc9"},
        {"@PPX", ".nc9", "@PPX.nc9"},
    };
    for (const auto& c : cases) {
        std::string result = "unchanged";
        EXPECT_TRUE(kelv::make_file_name(c.base, c.extension, result)) << c.base;
        EXPECT_EQ(result, c.result);
    }
}

// A backslash ends a folder's name on Windows only; on POSIX it is a character of the name.
TEST(FileName, ABackslashSeparatesFoldersOnWindowsOnly) {
    // Without a separator the whole of "d.x\J" is one name and its first point follows the d,
    // hence "d.job". A name that begins with a point keeps nothing before it, hence ".job".
    struct {
        const char* base;
        const char* windows;
        const char* posix;
    } const cases[] = {
        {"d.x\\J", "d.x\\J.job", "d.job"},
        {"..\\d.x\\J.OLD", "..\\d.x\\J.job", ".job"},
        {"d.x/e\\J", "d.x/e\\J.job", "d.x/e\\J.job"},
    };
    for (const auto& c : cases) {
        std::string result;
        EXPECT_TRUE(kelv::make_file_name(c.base, ".job", result)) << c.base;
#ifdef _WIN32
        EXPECT_EQ(result, c.windows);
#else
        EXPECT_EQ(result, c.posix);
#endif
    }
}

TEST(FileName, RejectsResultsLongerThan80Characters) {
    std::string result = "unchanged";
    EXPECT_TRUE(kelv::make_file_name(std::string(76, 'a'), ".nc2", result));
    EXPECT_EQ(result.size(), 80u);
    // Filled again so that the check after the refused call shows the string was left alone: 77 +
    // 4 = 81 characters are one too many.
    result = "unchanged";
    EXPECT_FALSE(kelv::make_file_name(std::string(77, 'a'), ".nc2", result));
    EXPECT_EQ(result, "unchanged");
    // The limit applies to the result, not to the base: this base is longer than 80 characters,
    // but with its extension replaced exactly 80 remain.
    EXPECT_TRUE(kelv::make_file_name(std::string(76, 'a') + ".long-extension", ".nc2", result));
}

// Here a name without a point in its last component stays as it is, while make_file_name would
// append the extension. With a point, ".ini" takes the place of everything from the first one on.
TEST(FileName, TheRemapFileNameFollowsTheSameRule) {
    struct {
        const char* post;
        const char* remap;
    } const cases[] = {
        {"MILL.X", "MILL.ini"},   {"MILL", "MILL"},           {"./MILL", "./MILL"},
        {"d.x/MILL", "d.x/MILL"}, {"d.x/M.A.B", "d.x/M.ini"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelv::remap_file_name(c.post), c.remap) << c.post;
    }
}

} // namespace
