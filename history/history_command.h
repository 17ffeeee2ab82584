#pragma once

#include <ostream>
#include <string>
#include <vector>

// `Tarnwell history [--history FILE] [--lost] [--unreachable [N]] [--partner TEXT] [--since DAY]`
// or `--prune DAYS`, with the arguments after "history". Prints the pairs as CSV (UTF-8, CR LF) on `out`:
//     partner,own,result,since,previous,checks,outcome,failures
// 0 when listed (an absent default history lists none), 2 on a usage error or a history file that
// cannot be read (the reason on `err`), 1 when `out` cannot be written.
int runHistoryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
