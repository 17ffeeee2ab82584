/*
 * Turns the words after "check" into a CheckCommand, or into an error text or a request for help,
 * and holds the usage text. One pass over the words stores each option's value and refuses what is
 * wrong by itself. The rules that tie options together come after the loop, when every option is
 * known, so the order in which they are typed makes no difference to them. The first problem found
 * ends the parsing.
 */
#include <algorithm>
#include <charconv>

#include "app/headless.h"
#include "corelib/text.h"
#include "evidence/site_url.h"
#include "list/export.h"
#include "panel/RunSettings.h"
#include "platform/messages.h"

// Printed to standard output for --help and to standard error after a usage error. The limits and
// defaults are typed into the text, not taken from the constants, so a change to kMaxEngineChecks,
// kMaxRenderTabs or a default in CheckCommand has to be repeated here.
const char* const kCheckUsage =
    "usage: Tarnwell check (LIST | --from-page URL) [--own URL] [--ignore KEYS] [--threads N] [--checker PATH]\n"
    "                      [--dedupe] [--purge] [--export KIND=PATH]... [--report PATH]\n"
    "                      [--history FILE | --no-history] [--notify URL] [--notify-unreachable-after N]\n"
    "                      [--mail-to ADDR... --smtp URL --mail-from ADDR] [--smtp-user NAME]\n"
    "                      [--per-host N] [--user-agent TEXT] [--keep-days N]\n"
    "                      [--render never|missing|always] [--render-tabs N] [--browser PATH] [--judge text|link]\n"
    "                      [--also-own URL]... [--anchor TEXT]... [--no-robots]\n"
    "       Tarnwell check -h | --help\n"
    "  LIST            the URL list file; without --own each line is \"partner,own\"\n"
    "  --from-page URL instead of a list, check every site this page (your links page) links to, one row a\n"
    "                  site, for a link back to --own URL or else the page's site root\n"
    "  --own URL       every line is a partner URL and every row checks for URL\n"
    "  --ignore KEYS   rows whose partner URL holds one of these keys are marked as ignored\n"
    "  --threads N     checks in flight at once, 1 to 1000 (default 10); 1 to 30 with --checker\n"
    "  --checker PATH  run this checker program once per row, as the window does, instead of checking in-process\n"
    "  --dedupe        remove duplicate rows before the run\n"
    "  --purge         remove invalid rows after the run\n"
    "  --export KIND=PATH  write all, valid, invalid or urls rows after the run (repeatable)\n"
    "  --report PATH   write a report of every row with its evidence: an Excel workbook for PATH.xlsx, a JSON\n"
    "                  array for PATH.json, CSV for any other PATH\n"
    "  --history FILE  record every check in this history file (default ~/.local/share/Tarnwell/history.sqlite)\n"
    "  --no-history    record nothing\n"
    "  --notify URL    after the run, POST the partners that were lost, regained, new or unreachable as JSON to URL\n"
    "  --notify-unreachable-after N  a partner that stays unreachable is in the notice when it becomes\n"
    "                  unreachable and again after N failed checks in a row, not on every run (default 3)\n"
    "  --mail-to ADDR  after the run, mail the same notice to ADDR (repeatable), with the report attached as CSV\n"
    "  --smtp URL      the mail server: smtp://[user@]host[:port] (STARTTLS when the server offers it) or\n"
    "                  smtps://[user@]host[:port]; a password only from the environment (TARNWELL_SMTP_PASSWORD)\n"
    "  --mail-from ADDR  the sender of the notice mail\n"
    "  --smtp-user NAME  the user name for the mail server, instead of one in the URL\n"
    "  --per-host N    at most N checks in flight against one host (default 0: no limit); a host that answers\n"
    "                  429 or 503 gets fewer for the rest of the run in any case\n"
    "  --user-agent TEXT  the User-Agent the checks send (for sites whose bot walls refuse the default)\n"
    "  --keep-days N   after the run, drop history checks older than N days, keeping each pair's latest\n"
    "                  (default 400; 0 keeps everything)\n"
    "  --render MODE   judge pages again in a headless browser after their scripts ran: never (default), missing\n"
    "                  (pages read without the own URL) or always (every page read)\n"
    "  --render-tabs N pages rendering at once, 1 to 32 (default 4)\n"
    "  --browser PATH  the headless browser (default chromium-headless-shell, else chromium)\n"
    "  --judge HOW     how a read page's verdict is made: text (default; the own URL searched in the page's bytes)\n"
    "                  or link (the page's links to the own URL, as a browser reads them; same codes and texts)\n"
    "  --also-own URL  another URL of yours (an old domain): a link to it counts as a link to your site\n"
    "                  (repeatable; the report's column 匹配网址 says which one a row's link points to)\n"
    "  --anchor TEXT   the agreed anchor text (repeatable: any of them is right); a link with another one\n"
    "                  reads 锚文本不符 (white space folded, ASCII letter case ignored)\n"
    "  --no-robots     do not read the partner servers' robots.txt (by default each server's is read once a run,\n"
    "                  when the report or the history is kept: a page it closes to *, Baiduspider or Googlebot\n"
    "                  reads \"robots.txt 禁止\"; the report's column robots.txt says for which)\n"
    "  A PATH of - is standard output; the rows are then not printed there.\n";

namespace {

// The names are matched exactly, in lower case. An unknown name gives no value, and the caller
// words the error.
std::optional<int> exportKind(const std::string& name) {
    if (name == "all") return EXPORT_ALL;
    if (name == "valid") return EXPORT_VALID;
    if (name == "invalid") return EXPORT_INVALID;
    if (name == "urls") return EXPORT_URLS;
    return std::nullopt;
}

// Leaves the command empty and help false, which makes runCheckCommand print the error with the
// usage and end with CHECK_USAGE.
CheckCommandParse fail(std::string error) { return {std::nullopt, std::move(error)}; }

// A whole number from `least` to `most`, written in decimal digits only.
std::optional<int> numberIn(const std::string& text, int least, int most) {
    // from_chars skips no leading white space and takes no plus sign. It stops at the first
    // character that does not fit, so "12x" leaves end before the x and is refused by the
    // comparison with the end of the text. An empty text or a number too big for int comes back as
    // an error code.
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < least || n > most) return std::nullopt;
    return n;
}

}  // namespace

// Options that take one value overwrite it when repeated, so the last one counts; --export,
// --mail-to, --also-own and --anchor collect theirs instead.
CheckCommandParse parseCheckArguments(const std::vector<std::string>& args) {
    CheckCommand command;
    bool haveList = false;
    // Kept as text until the loop is over, because the upper limit depends on whether --checker is
    // given, and that may come later.
    std::string threads;
    std::string renderTabs;
    // Remembers that the option was typed. The number alone cannot tell, since a user may type the
    // default value.
    bool tellsUnreachable = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next word as the value and steps over it, so that the loop does not read it as
        // an option. The word is taken whatever it looks like, which is what lets "--report -"
        // work; it also means that "--own --dedupe" makes "--dedupe" the URL. At the end of the
        // arguments it returns false and leaves out unchanged.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            // Help ends the parsing at once and drops what was collected. An error in an earlier
            // word has already been returned by then, so "--bogus --help" gives the error.
            return {std::nullopt, {}, true};
        } else if (arg == "--own") {
            // An empty URL is refused because the mere presence of ownUrl has a meaning: check()
            // then reads list lines as partner URLs only, not as "partner,own".
            if (!value(v) || v.empty()) return fail("--own needs a URL");
            command.ownUrl = v;
        } else if (arg == "--from-page") {
            if (!value(command.fromPage) || command.fromPage.empty()) return fail("--from-page needs a URL");
        } else if (arg == "--ignore") {
            // Unlike most values here, the keys may be empty.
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
            // The first equals sign splits the word, so a path may hold more of them:
            // "valid=out=1.csv" exports the valid rows to "out=1.csv". Without any sign the whole
            // word is looked up as a kind, and the next test refuses it even if the name is known.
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
        } else if (arg == "--mail-to" || arg == "--mail-from") {
            // Addresses go into SMTP commands and header lines.
            if (!value(v) || !validMailAddress(v)) return fail(arg + " needs an address such as name@example.com");
            // Recipients add up over repeated options, while a second sender replaces the first.
            if (arg == "--mail-to")
                command.mailTo.push_back(v);
            else
                command.mailFrom = v;
        } else if (arg == "--smtp") {
            if (!value(command.smtpUrl) || !validSmtpUrl(command.smtpUrl))
                return fail("--smtp needs a URL smtp://host[:port] or smtps://host[:port]");
        } else if (arg == "--smtp-user") {
            if (!value(command.smtpUser) || command.smtpUser.empty() ||
                command.smtpUser.find_first_of("\r\n") != std::string::npos)
                return fail("--smtp-user needs a user name");
        } else if (arg == "--notify-unreachable-after") {
            // A missing value and a bad number both end as no value, so one message serves both.
            const auto n = value(v) ? numberIn(v, 1, 100000) : std::nullopt;
            if (!n) return fail("--notify-unreachable-after must be a number of checks from 1 to 100000");
            command.notifyUnreachableAfter = *n;
            tellsUnreachable = true;
        } else if (arg == "--per-host") {
            const auto n = value(v) ? numberIn(v, 0, kMaxEngineChecks) : std::nullopt;
            if (!n) return fail("--per-host must be a number from 0 to " + std::to_string(kMaxEngineChecks));
            command.perHost = *n;
        } else if (arg == "--user-agent") {
            if (!value(command.userAgent) || command.userAgent.empty()) return fail("--user-agent needs a text");
            // It goes into a request header line.
            if (command.userAgent.find_first_of("\r\n") != std::string::npos)
                return fail("--user-agent cannot hold a line break");
        } else if (arg == "--keep-days") {
            // 0 is a real choice here and differs from leaving the option out: the field starts at
            // -1, which recordRun replaces with its default, while 0 keeps everything.
            const auto n = value(v) ? numberIn(v, 0, 100000) : std::nullopt;
            if (!n) return fail("--keep-days must be a number of days (0 keeps everything)");
            command.keepDays = *n;
        } else if (arg == "--render") {
            if (!value(v)) return fail("--render needs never, missing or always");
            auto mode = renderModeFromName(v);
            if (!mode) return fail("--render needs never, missing or always, not \"" + v + "\"");
            command.render = *mode;
        } else if (arg == "--render-tabs") {
            if (!value(renderTabs)) return fail("--render-tabs needs a number");
        } else if (arg == "--browser") {
            if (!value(command.browser) || command.browser.empty()) return fail("--browser needs a program");
        } else if (arg == "--also-own") {
            if (!value(v) || !parseSiteUrl(v, true)) return fail("--also-own needs a URL, not \"" + v + "\"");
            command.alsoOwn.push_back(v);
        } else if (arg == "--anchor") {
            // The trimmed copy serves only to refuse a text of nothing but white space; the anchor
            // is stored with its outer spaces.
            if (!value(v) || trimAsciiSpace(v).empty()) return fail("--anchor needs a text");
            // Line breaks are white space to the comparison, and one a line is how a checker gets them.
            std::replace_if(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
            command.anchors.push_back(v);
        } else if (arg == "--no-robots") {
            command.noRobots = true;
        } else if (arg == "--judge") {
            if (!value(v) || (v != "text" && v != "link")) return fail("--judge needs text or link, not \"" + v + "\"");
            // Only the two accepted words get this far, so anything but "link" is "text".
            command.judge = v == "link" ? Judge::Link : Judge::Text;
        } else if (arg == "--report") {
            // A "-" is accepted here and means standard output; whether an export claims it as
            // well is checked after the loop.
            if (!value(command.reportPath) || command.reportPath.empty()) return fail("--report needs a path");
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is not an option and falls through to the list path. A list file whose
            // name starts with a dash has to be written with a folder in front, such as "./-list".
            return fail("unknown option \"" + arg + "\"");
        } else if (!haveList) {
            command.listPath = arg;
            // A flag of its own, not a test for an empty path, so that a second list is noticed
            // even when the first was an empty word.
            haveList = true;
        } else {
            return fail("more than one list given: \"" + arg + "\"");
        }
    }
    // Together with the next test this leaves exactly one source of rows. check() relies on it: it
    // takes the page when fromPage is set and otherwise loads listPath.
    if (haveList && !command.fromPage.empty()) return fail("a list file and --from-page exclude each other");
    if (!haveList && command.fromPage.empty()) return fail("no list file given");
    if (!threads.empty()) {
        // Checks in this process are cheap; a checker program per row costs a process each, as in the window.
        const int most = command.checkerPath.empty() ? kMaxEngineChecks : kMaxThreads;
        // checkerPath is final by now, so "--threads 500 --checker PATH" and the same options the
        // other way round are both refused, while 500 passes without a checker program.
        const auto n = numberIn(threads, kMinThreads, most);
        if (!n) return fail("--threads must be a number from 1 to " + std::to_string(most) + ", not \"" + threads + "\"");
        command.threads = *n;
    }
    if (!renderTabs.empty()) {
        // The same rule as in numberIn: the whole text must be the number, so 32 passes and both
        // 33 and "4x" are refused.
        int n = 0;
        auto [end, ec] = std::from_chars(renderTabs.data(), renderTabs.data() + renderTabs.size(), n);
        if (ec != std::errc() || end != renderTabs.data() + renderTabs.size() || n < 1 || n > kMaxRenderTabs)
            return fail("--render-tabs must be a number from 1 to " + std::to_string(kMaxRenderTabs) + ", not \"" +
                        renderTabs + "\"");
        command.renderTabs = n;
    }
    if (command.noHistory && !command.historyPath.empty()) return fail("--history and --no-history exclude each other");
    // With noHistory set, recordRun returns before it reaches any notice, so the option would be
    // accepted and then do nothing. The same holds for --mail-to below.
    if (command.noHistory && !command.notifyUrl.empty())
        return fail("--notify needs the history: it tells what changed since the last run");
    const bool mails = !command.mailTo.empty();
    // Both are needed to send anything: one names the server, the other the sender. The user name
    // stays optional, as the URL can hold one.
    if (mails && (command.smtpUrl.empty() || command.mailFrom.empty()))
        return fail("--mail-to needs --smtp and --mail-from");
    // Mail settings without a recipient are refused, not ignored, so a forgotten --mail-to shows
    // up before the run and not as a mail that never comes.
    if (!mails && (!command.smtpUrl.empty() || !command.mailFrom.empty() || !command.smtpUser.empty()))
        return fail("--smtp, --mail-from and --smtp-user go with --mail-to");
    if (command.noHistory && mails)
        return fail("--mail-to needs the history: it tells what changed since the last run");
    // The threshold is used only when a notice is put together, so without a receiver it would
    // have no effect.
    if (tellsUnreachable && command.notifyUrl.empty() && !mails)
        return fail("--notify-unreachable-after needs --notify or --mail-to");
    // Each comparison adds 0 or 1: "--report - --export all=-" gives 2 and is refused, since the
    // two outputs would run into each other in one stream. The plain row lines need no count, as
    // check() leaves them out once an output has claimed the stream.
    int toStandardOutput = command.reportPath == kStandardOutputPath;
    for (const auto& output : command.exports) toStandardOutput += output.second == kStandardOutputPath;
    if (toStandardOutput > 1) return fail("only one --export or --report can write to standard output (-)");
    // The only return that carries a command; the error stays empty and help keeps its default of
    // false.
    return {std::move(command), {}};
}
