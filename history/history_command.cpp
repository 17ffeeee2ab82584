#include "history/history_command.h"

#include <sys/stat.h>

#include <optional>

#include "corelib/csv.h"
#include "history/cell_text.h"
#include "history/history_store.h"
#include "history/time_text.h"

namespace {

constexpr const char* kUsage =
    "Usage: Tarnwell history [--history FILE] [--lost] [--partner TEXT] [--since YYYY-MM-DD]\n"
    "Lists every checked pair as CSV: partner,own,result,since,previous,checks.\n"
    "  --history FILE   the history file (default: $XDG_DATA_HOME/Tarnwell/history.sqlite)\n"
    "  --lost           only pairs whose link was OK before and is not now\n"
    "  --partner TEXT   only partners containing TEXT\n"
    "  --since DAY      only pairs whose current result started on or after DAY (UTC)\n"
    "Exit status: 0 when listed (no history yet lists no pairs), 1 when standard output cannot be\n"
    "written, 2 for a usage error or a history file that cannot be read.\n";

struct Options {
    std::optional<std::string> file;
    PairFilter filter;
    bool help = false;
};

// The options, or the usage error's text.
Result<Options> parseOptions(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--history" || arg == "--partner" || arg == "--since";
        if (takesValue && i + 1 >= args.size()) return Result<Options>::failure(arg + " needs a value");
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--lost") {
            options.filter.lost = true;
        } else if (arg == "--history") {
            options.file = args[++i];
        } else if (arg == "--partner") {
            options.filter.partner = args[++i];
        } else if (arg == "--since") {
            options.filter.since = parseDayUtc(args[++i]);
            if (!options.filter.since) return Result<Options>::failure("--since wants a day as YYYY-MM-DD: " + args[i]);
        } else {
            return Result<Options>::failure("unknown argument: " + arg);
        }
    }
    return options;
}

std::string pairsCsv(const std::vector<PairSummary>& pairs) {
    std::string csv;
    appendCsvRecord(csv, {"partner", "own", "result", "since", "previous", "checks"});
    for (const PairSummary& pair : pairs)
        appendCsvRecord(csv, {utf8Text(pair.partner), utf8Text(pair.own), utf8Text(pair.result), isoUtc(pair.since),
                              utf8Text(pair.previous), std::to_string(pair.checks)});
    return csv;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The pairs to list; none before the first check ever recorded in the default place.
Result<std::vector<PairSummary>> listPairs(const Options& options) {
    if (!options.file && !exists(defaultHistoryPath())) return std::vector<PairSummary>{};
    auto store = HistoryStore::open(options.file.value_or(defaultHistoryPath()), HistoryStore::Access::ReadOnly);
    if (!store) return Result<std::vector<PairSummary>>::failure(store.error());
    return store->pairs(options.filter);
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
    const auto pairs = listPairs(*options);
    if (!pairs) {
        err << "Tarnwell history: " << pairs.error() << "\n";
        return 2;
    }
    if (!(out << pairsCsv(*pairs)).flush()) {
        err << "Tarnwell history: the list could not be written to standard output.\n";
        return 1;
    }
    return 0;
}
