#pragma once

#include <ostream>

#include "app/headless.h"
#include "list/url_list.h"

// After the raw run: the rows the command's render mode asks for, rendered in a headless browser and
// judged again. Without a browser the raw results stand and `err` says what to install. Ends early
// (rows keep their raw result) when `interruptFd` becomes readable. False when interrupted.
bool renderRows(const CheckCommand& command, UrlList& list, int interruptFd, std::ostream& err);
