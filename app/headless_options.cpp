#include <charconv>

#include "app/headless.h"
#include "list/export.h"
#include "panel/RunSettings.h"
#include "platform/messages.h"

const char* const kCheckUsage =
    "usage: Tarnwell check LIST [--own URL] [--ignore KEYS] [--threads N] [--checker PATH] [--dedupe] [--purge]\n"
    "                      [--export KIND=PATH]... [--report PATH] [--history FILE | --no-history] [--notify URL]\n"
    "       Tarnwell check --help\n"
    "  LIST            the URL list file; without --own each line is \"partner,own\"\n"
    "  --own URL       every line is a partner URL and every row checks for URL\n"
    "  --ignore KEYS   rows whose partner URL holds one of these keys are marked as ignored\n"
    "  --threads N     checks in flight at once, 1 to 1000 (default 10); 1 to 30 with --checker\n"
    "  --checker PATH  run this checker program once per row, as the window does, instead of checking in-process\n"
    "  --dedupe        remove duplicate rows before the run\n"
    "  --purge         remove invalid rows after the run\n"
    "  --export KIND=PATH  write all, valid, invalid or urls rows after the run (repeatable)\n"
    "  --report PATH   write a CSV report of every row with its evidence\n"
    "  --history FILE  record every check in this history file (default ~/.local/share/Tarnwell/history.sqlite)\n"
    "  --no-history    record nothing\n"
    "  --notify URL    after the run, POST the partners that were lost, regained or new as JSON to URL\n"
    "  A PATH of - is standard output; the rows are then not printed there.\n";

namespace {

std::optional<int> exportKind(const std::string& name) {
    if (name == "all") return EXPORT_ALL;
    if (name == "valid") return EXPORT_VALID;
    if (name == "invalid") return EXPORT_INVALID;
    if (name == "urls") return EXPORT_URLS;
    return std::nullopt;
}

CheckCommandParse fail(std::string error) { return {std::nullopt, std::move(error)}; }

}  // namespace

CheckCommandParse parseCheckArguments(const std::vector<std::string>& args) {
    CheckCommand command;
    bool haveList = false;
    std::string threads;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help") {
            return {std::nullopt, {}, true};
        } else if (arg == "--own") {
            if (!value(v)) return fail("--own needs a URL");
            command.ownUrl = v;
        } else if (arg == "--ignore") {
            if (!value(command.ignoreKeys)) return fail("--ignore needs the keys");
        } else if (arg == "--threads") {
            if (!value(threads)) return fail("--threads needs a number");
        } else if (arg == "--checker") {
            if (!value(command.checkerPath) || command.checkerPath.empty()) return fail("--checker needs a program");
        } else if (arg == "--dedupe") {
            command.dedupe = true;
        } else if (arg == "--purge") {
            command.purge = true;
        } else if (arg == "--export") {
            if (!value(v)) return fail("--export needs KIND=PATH");
            const size_t eq = v.find('=');
            auto kind = exportKind(v.substr(0, eq == std::string::npos ? v.size() : eq));
            if (eq == std::string::npos || !kind || eq + 1 == v.size())
                return fail("--export needs KIND=PATH with KIND one of all, valid, invalid, urls, not \"" + v + "\"");
            command.exports.emplace_back(*kind, v.substr(eq + 1));
        } else if (arg == "--history") {
            if (!value(command.historyPath) || command.historyPath.empty()) return fail("--history needs a file");
        } else if (arg == "--no-history") {
            command.noHistory = true;
        } else if (arg == "--notify") {
            if (!value(command.notifyUrl) || command.notifyUrl.empty()) return fail("--notify needs a URL");
        } else if (arg == "--report") {
            if (!value(command.reportPath)) return fail("--report needs a path");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option \"" + arg + "\"");
        } else if (!haveList) {
            command.listPath = arg;
            haveList = true;
        } else {
            return fail("more than one list given: \"" + arg + "\"");
        }
    }
    if (!haveList) return fail("no list file given");
    if (!threads.empty()) {
        // Checks in this process are cheap; a checker program per row costs a process each, as in the window.
        const int most = command.checkerPath.empty() ? kMaxEngineChecks : kMaxThreads;
        int n = 0;
        auto [end, ec] = std::from_chars(threads.data(), threads.data() + threads.size(), n);
        if (ec != std::errc() || end != threads.data() + threads.size() || n < kMinThreads || n > most)
            return fail("--threads must be a number from 1 to " + std::to_string(most) + ", not \"" + threads + "\"");
        command.threads = n;
    }
    if (command.noHistory && !command.historyPath.empty()) return fail("--history and --no-history exclude each other");
    if (command.noHistory && !command.notifyUrl.empty())
        return fail("--notify needs the history: it tells what changed since the last run");
    int toStandardOutput = command.reportPath == kStandardOutputPath;
    for (const auto& output : command.exports) toStandardOutput += output.second == kStandardOutputPath;
    if (toStandardOutput > 1) return fail("only one --export or --report can write to standard output (-)");
    return {std::move(command), {}};
}
