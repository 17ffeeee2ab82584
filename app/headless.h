#pragma once

#include "evidence/judge.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/notify.h"
#include "render/rendered_page.h"

// `Tarnwell check LIST ...`: the whole run without a window, on the same rules and workers.
struct CheckCommand {
    std::string listPath;
    std::string fromPage;               // instead of a list: the partners are the sites this page links to
    std::optional<std::string> ownUrl;  // absent: lines hold "partner,own"
    std::string ignoreKeys;
    int threads = 10;
    std::string checkerPath;  // a checker program run per row; empty: checks run in this process
    bool dedupe = false;
    bool purge = false;
    std::vector<std::pair<int, std::string>> exports;  // (EXPORT_* kind, path)
    std::string reportPath;                            // the report (CSV, .xlsx or .json), empty for none
    std::string historyPath;                           // the check history; empty for the default file
    bool noHistory = false;                            // record nothing
    std::string notifyUrl;                             // where the run's changes are posted, empty for nowhere
    int notifyUnreachableAfter = kNotifyUnreachableAfter;  // failed checks in a row told again, besides the first
    std::vector<std::string> mailTo;                       // who gets the notice as an e-mail; empty for nobody
    std::string smtpUrl;                                   // the mail server, smtp:// or smtps://
    std::string mailFrom;
    std::string smtpUser;                              // empty: the user in smtpUrl, if any
    int perHost = 0;                                   // checks in flight against one host; 0: no limit
    std::string userAgent;                             // empty: the checker's own
    int keepDays = -1;                                 // days of history kept after the run; 0: all, -1: default
    RenderMode render = RenderMode::Never;             // which read pages are judged again after scripts ran
    std::string browser;                               // the headless browser; empty for the default
    int renderTabs = 4;                                // pages rendering at once
    Judge judge = Judge::Text;                         // how a read page's verdict is made
    std::vector<std::string> alsoOwn;                  // other own URLs whose links count (old domains)
    std::vector<std::string> anchors;                  // agreed anchor texts; empty: any
    bool noRobots = false;                             // the partner servers' robots.txt is not asked for
};

struct CheckCommandParse {
    std::optional<CheckCommand> command;
    std::string error;  // set when command is empty and help is not
    bool help = false;  // --help: the usage is wanted, nothing is checked
};

// The arguments after "check".
CheckCommandParse parseCheckArguments(const std::vector<std::string>& args);

// The output path that stands for standard output.
inline constexpr const char* kStandardOutputPath = "-";

// The most pages rendering at once.
inline constexpr int kMaxRenderTabs = 32;

// The most checks the command keeps in flight in this process.
inline constexpr int kMaxEngineChecks = 1000;

// Exit codes of the check command. Standard output that cannot be written ends with CHECK_USAGE too.
enum : int { CHECK_ALL_OK = 0, CHECK_SOME_INVALID = 1, CHECK_USAGE = 2, CHECK_INTERRUPTED = 130 };

// Runs the check command in a QCoreApplication (no GUI platform); returns the exit code.
int runCheckCommand(int argc, char** argv);

extern const char* const kCheckUsage;
