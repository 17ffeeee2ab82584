/*
 * Runs the history subcommand: the arguments become one Options value, which leads to the help
 * text, to pruning or to a CSV list. Help goes before pruning and pruning before listing, so list
 * filters given along with --prune have no effect. Failures travel up as Result texts, and are
 * written to `err` behind the command's name before the exit status is returned.
 */
#include "history/history_command.h"

#include <sys/stat.h>

#include <optional>

#include "corelib/csv.h"
#include "history/cell_text.h"
#include "history/history_store.h"
#include "history/time_text.h"

namespace {

// Goes to standard output with status 0 when asked for, and to `err` with status 2 after a usage
// error.
constexpr const char* kUsage =
    "Usage: Tarnwell history [--history FILE] [--lost] [--unreachable [N]] [--partner TEXT] [--since YYYY-MM-DD]\n"
    "       Tarnwell history [--history FILE] --prune DAYS\n"
    "       Tarnwell history -h | --help\n"
    "Lists every checked pair as CSV: partner,own,result,since,previous,checks,outcome,failures.\n"
    "  --history FILE    the history file (default: $XDG_DATA_HOME/Tarnwell/history.sqlite)\n"
    "  --lost            only pairs whose page was read without the link that an earlier check found\n"
    "  --unreachable [N] only pairs whose page could not be read in the last N checks (default 1)\n"
    "  --partner TEXT    only partners containing TEXT\n"
    "  --since DAY       only pairs whose current result started on or after DAY (UTC)\n"
    "  --prune DAYS      drop checks older than DAYS days, keeping each pair's latest, and list nothing\n"
    "Exit status: 0 when listed or pruned (no history yet lists no pairs), 1 when standard output cannot be\n"
    "written, 2 for a usage error or a history file that cannot be read or written.\n";

// `file` stays empty unless --history gave one. The difference matters later: an absent default
// file means no history yet, while a named file is always opened.
struct Options {
    std::optional<std::string> file;
    PairFilter filter;
    std::optional<int> pruneDays;
    bool help = false;
};

// A count of at least 1 written in decimal digits; none for anything else.
std::optional<int> positiveCount(const std::string& text) {
    // At most six digits keep std::stoi within an int, so it cannot throw here. "007" gives 7,
    // while "0" passes this line and is turned down by the test for 1 or more.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return {};
    const int value = std::stoi(text);
    return value >= 1 ? std::optional(value) : std::nullopt;
}

// The options, or the usage error's text.
Result<Options> parseOptions(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--history" || arg == "--partner" || arg == "--since" || arg == "--prune";
        // Tested ahead of the branches, which is why they can read `args[++i]` without a bounds
        // check of their own. A new option with a value must be added to `takesValue`.
        if (takesValue && i + 1 >= args.size()) return Result<Options>::failure(arg + " needs a value");
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--lost") {
            options.filter.lost = true;
        } else if (arg == "--unreachable") {
            options.filter.unreachable = 1;
            // The count is optional: taken when the next argument is one.
            if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
                // Whatever follows without a leading dash is read as the count: `--unreachable 3`
                // asks for three failed checks, and `--unreachable x` is an error, not a bare
                // option followed by something unknown.
                const auto count = positiveCount(args[++i]);
                if (!count) return Result<Options>::failure("--unreachable wants a count of 1 or more: " + args[i]);
                options.filter.unreachable = *count;
            }
        } else if (arg == "--history") {
            // The value is taken as it stands, even with a leading dash: `--history --lost` names
            // a file called "--lost".
            options.file = args[++i];
        } else if (arg == "--partner") {
            options.filter.partner = args[++i];
        } else if (arg == "--since") {
            options.filter.since = parseDayUtc(args[++i]);
            // `i` has already moved on to the value, so the message quotes what was typed and not
            // the option.
            if (!options.filter.since) return Result<Options>::failure("--since wants a day as YYYY-MM-DD: " + args[i]);
        } else if (arg == "--prune") {
            options.pruneDays = positiveCount(args[++i]);
            if (!options.pruneDays) return Result<Options>::failure("--prune wants a number of days: " + args[i]);
        } else {
            return Result<Options>::failure("unknown argument: " + arg);
        }
    }
    return options;
}

std::string pairsCsv(const std::vector<PairSummary>& pairs) {
    std::string csv;
    // These names, the order of the cells below and the column list in kUsage belong together; a
    // new column has to go into all three.
    appendCsvRecord(csv, {"partner", "own", "result", "since", "previous", "checks", "outcome", "failures"});
    // Text cells may start a formula (an own URL typed so); the time, counts and code are written here.
    for (const PairSummary& pair : pairs)
        appendCsvRecord(
            csv, {spreadsheetText(utf8Text(pair.partner)), spreadsheetText(utf8Text(pair.own)),
                  spreadsheetText(utf8Text(pair.result)), isoUtc(pair.since), spreadsheetText(utf8Text(pair.previous)),
                  std::to_string(pair.checks), outcomeCode(pair.outcome), std::to_string(pair.failures)});
    return csv;
}

bool exists(const std::string& path) {
    // stat follows symbolic links, so a link whose target is gone counts as absent.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The pairs to list; none before the first check ever recorded in the default place.
Result<std::vector<PairSummary>> listPairs(const Options& options) {
    // Only the default place is tested for being there. A path from --history goes to the store as
    // given.
    if (!options.file && !exists(defaultHistoryPath())) return std::vector<PairSummary>{};
    auto store = HistoryStore::open(options.file.value_or(defaultHistoryPath()), HistoryStore::Access::ReadOnly);
    if (!store) return Result<std::vector<PairSummary>>::failure(store.error());
    return store->pairs(options.filter);
}

// Returns the command's exit status. The caller must have made sure that pruneDays is set, as it
// is read here without a test.
int prune(const Options& options, std::ostream& out, std::ostream& err) {
    const std::string path = options.file.value_or(defaultHistoryPath());
    if (!options.file && !exists(path)) return 0;
    auto store = HistoryStore::open(path);
    if (!store) {
        err << "Tarnwell history: " << store.error() << "\n";
        return 2;
    }
    // The cutoff is in seconds: 30 days go back 2592000. The factor is widened first because the
    // largest count, 999999 days, makes 86399913600 seconds, too many for a 32-bit int.
    const auto dropped = store->prune(nowUtc() - std::int64_t{*options.pruneDays} * 86400);
    if (!dropped) {
        err << "Tarnwell history: " << dropped.error() << "\n";
        return 2;
    }
    out << "pruned " << *dropped << " checks older than " << *options.pruneDays << " days\n";
    // The checks are already dropped by now, so status 1 here means that the message was not
    // written, not that pruning was undone.
    return out.flush() ? 0 : 1;
}

}  // namespace

int runHistoryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto options = parseOptions(args);
    if (!options) {
        err << "Tarnwell history: " << options.error() << "\n" << kUsage;
        return 2;
    }
    if (options->help) {
        out << kUsage;
        return out.flush() ? 0 : 1;
    }
    if (options->pruneDays) return prune(*options, out, err);
    const auto pairs = listPairs(*options);
    if (!pairs) {
        err << "Tarnwell history: " << pairs.error() << "\n";
        return 2;
    }
    // The stream is flushed before it is tested, since a full disk or a closed pipe may show only
    // when the buffered text is really written.
    if (!(out << pairsCsv(*pairs)).flush()) {
        err << "Tarnwell history: the list could not be written to standard output.\n";
        return 1;
    }
    return 0;
}
