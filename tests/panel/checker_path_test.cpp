// Where the window and the check command find the checker: beside the program in a build folder,
// in libexec once installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "panel/RunSettings.h"
#include "tests/support/test_files.h"

namespace {

// One thing laid out under the prefix: a program (mode 0755), a plain file (0644) or a folder.
struct Entry {
    enum Kind { Program, PlainFile, Folder } kind;
    const char* path;
};

TEST(CheckerPath, BesideFirstThenInstalledLibexec) {
    struct Row {
        const char* name;
        std::vector<Entry> layout;
        const char* expected;  // relative to the prefix
    } rows[] = {
        {"build folder: the checker beside", {{Entry::Program, "bin/Ostrel"}}, "bin/Ostrel"},
        {"installed: the checker in libexec", {{Entry::Program, "libexec/tarnwell/Ostrel"}}, "libexec/tarnwell/Ostrel"},
        {"both: the one beside wins",
         {{Entry::Program, "bin/Ostrel"}, {Entry::Program, "libexec/tarnwell/Ostrel"}},
         "bin/Ostrel"},
        {"neither: the one beside is named", {}, "bin/Ostrel"},
        {"beside not executable: libexec",
         {{Entry::PlainFile, "bin/Ostrel"}, {Entry::Program, "libexec/tarnwell/Ostrel"}},
         "libexec/tarnwell/Ostrel"},
        {"a folder named Ostrel beside: libexec",
         {{Entry::Folder, "bin/Ostrel"}, {Entry::Program, "libexec/tarnwell/Ostrel"}},
         "libexec/tarnwell/Ostrel"},
        {"libexec not executable: the one beside is named",
         {{Entry::PlainFile, "libexec/tarnwell/Ostrel"}},
         "bin/Ostrel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder prefix;
        std::filesystem::create_directories(prefix.file("bin"));
        for (const Entry& entry : row.layout) {
            const std::string path = prefix.file(entry.path);
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            if (entry.kind == Entry::Folder) {
                std::filesystem::create_directory(path);
                continue;
            }
            writeBytes(path, "#!/bin/sh\n");
            ::chmod(path.c_str(), entry.kind == Entry::Program ? 0755 : 0644);
        }
        EXPECT_EQ(checkerPathIn(prefix.file("bin/")), prefix.file(row.expected));
    }
}

}  // namespace
