// The program's usage texts name its options; the README's usage blocks and the manual pages must
// name the same ones, so that an option added to the code is also added to the documents.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/command_line.h"
#include "app/headless.h"
#include "history/history_command.h"

namespace {

using Options = std::set<std::string>;

enum class Command { Window, Check, History };

std::string readSource(const std::string& relative) {
    std::ifstream in(std::string(TARNWELL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Long options ("--per-host") and, with `oneLetter`, options like "-h" that stand as a word of their own.
Options optionsIn(const std::string& text, bool oneLetter = true) {
    static const std::regex longOption(R"(--[a-z0-9][a-z0-9-]*)");
    static const std::regex letterOption(R"((?:^|[\s\[|(])(-[a-zA-Z])(?=$|[\s\]|),]))");
    Options found;
    for (std::sregex_iterator it(text.begin(), text.end(), longOption), end; it != end; ++it) found.insert(it->str());
    if (oneLetter)
        for (std::sregex_iterator it(text.begin(), text.end(), letterOption), end; it != end; ++it)
            found.insert(it->str(1));
    return found;
}

// What `Tarnwell --help`, `Tarnwell check --help` and `Tarnwell history --help` print.
std::string usageOf(Command command) {
    std::ostringstream out, err;
    switch (command) {
        case Command::Window:
            EXPECT_EQ(handleWindowOptions({"--help"}, out, err), 0);
            return out.str();
        case Command::Check:
            return kCheckUsage;
        case Command::History:
            EXPECT_EQ(runHistoryCommand({"--help"}, out, err), 0);
            return out.str();
    }
    return {};
}

// The command a usage form is of: "Tarnwell check LIST ..." is the check command's.
Command commandOf(std::string_view form) {
    if (form.starts_with("Tarnwell check")) return Command::Check;
    if (form.starts_with("Tarnwell history")) return Command::History;
    return Command::Window;
}

// The README's usage blocks: fences without a language whose first line is a usage form. A line that
// starts with "Tarnwell" opens a form, an indented one continues it.
std::map<Command, std::string> readmeForms(const std::string& readme) {
    std::map<Command, std::string> forms;
    std::istringstream lines(readme);
    std::string line;
    bool fenced = false, usage = false;
    Command current = Command::Window;
    while (std::getline(lines, line)) {
        if (line.starts_with("```")) {
            fenced = !fenced;
            usage = false;
            if (fenced && line == "```" && lines.peek() == 'T') usage = true;
            continue;
        }
        if (!usage) continue;
        if (line.starts_with("Tarnwell")) current = commandOf(line);
        forms[current] += line + "\n";
    }
    return forms;
}

// A manual page as text: "\-" is a dash, font changes go.
std::string manText(std::string roff) {
    static const std::regex fonts(R"(\\f[BIRP])");
    roff = std::regex_replace(roff, fonts, "");
    std::string text;
    for (size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') continue;
        text += roff[i];
    }
    return text;
}

// From the line ".SH <title>" to the next section.
std::string manSection(const std::string& text, const std::string& title) {
    const std::string head = ".SH " + title + "\n";
    const size_t from = text.find(head);
    EXPECT_NE(from, std::string::npos) << title;
    if (from == std::string::npos) return {};
    const size_t to = text.find("\n.SH ", from + head.size());
    return text.substr(from + head.size(), to == std::string::npos ? std::string::npos : to - from - head.size());
}

// The SYNOPSIS's forms, which ".br" separates; each opens with ".B Tarnwell ...".
std::map<Command, std::string> manForms(const std::string& text) {
    std::map<Command, std::string> forms;
    std::string synopsis = manSection(text, "SYNOPSIS") + "\n";
    for (size_t from = 0, to; from < synopsis.size(); from = to + 4) {
        to = synopsis.find(".br\n", from);
        if (to == std::string::npos) to = synopsis.size();
        std::string form = synopsis.substr(from, to - from);
        if (form.starts_with(".B ")) forms[commandOf(form.substr(3))] += form;
    }
    return forms;
}

// What a document lacks of the usage and what it names beyond it; empty when the two agree.
std::string mismatch(const Options& usage, const Options& named) {
    std::string text;
    for (const std::string& option : usage)
        if (!named.contains(option)) text += " lacks " + option + ";";
    for (const std::string& option : named)
        if (!usage.contains(option)) text += " names " + option + ", which the usage does not;";
    return text;
}

struct CommandCase {
    const char* name;
    Command command;
    const char* manSectionTitle;  // the manual page's section that describes the command's options
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class UsageDocs : public ::testing::TestWithParam<CommandCase> {};

TEST_P(UsageDocs, TheReadmeAndTheManualPageNameTheOptionsOfTheUsage) {
    const Options usage = optionsIn(usageOf(GetParam().command));
    ASSERT_TRUE(usage.contains("--help")) << usageOf(GetParam().command);
    const std::string man = manText(readSource("packaging/Tarnwell.1.in"));

    EXPECT_EQ(mismatch(usage, optionsIn(readmeForms(readSource("README.md"))[GetParam().command])), "")
        << "the usage block of README.md";
    EXPECT_EQ(mismatch(usage, optionsIn(manForms(man)[GetParam().command])), "") << "the SYNOPSIS of Tarnwell.1";
    EXPECT_EQ(mismatch(usage, optionsIn(manSection(man, GetParam().manSectionTitle))), "")
        << "the section " << GetParam().manSectionTitle << " of Tarnwell.1";
}

const CommandCase kCommands[] = {
    {"Window", Command::Window, "OPTIONS"},
    {"Check", Command::Check, "\"THE CHECK COMMAND\""},
    {"History", Command::History, "\"THE HISTORY COMMAND\""},
};

INSTANTIATE_TEST_SUITE_P(Docs, UsageDocs, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UsageDocs, EveryOptionTheDocumentsNameExists) {
    Options known;
    for (const CommandCase& c : kCommands) known.merge(optionsIn(usageOf(c.command)));
    // Other programs' options that the README quotes: cmake, systemctl and journalctl, the browser.
    const Options others = {"--install", "--prefix", "--user", "--now", "--remote-debugging-pipe",
                            "--save" /* scripts/judge-pages */};
    const struct {
        const char* path;
        Options named;
    } documents[] = {
        {"README.md", optionsIn(readSource("README.md"), false)},
        {"packaging/Tarnwell.1.in", optionsIn(manText(readSource("packaging/Tarnwell.1.in")), false)},
        {"packaging/Ostrel.1.in", optionsIn(manText(readSource("packaging/Ostrel.1.in")), false)},
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document.path);
        for (const std::string& option : document.named)
            EXPECT_TRUE(known.contains(option) || others.contains(option)) << option << " is in no usage text";
    }
}

}  // namespace
