#pragma once

#include <ostream>

#include "app/headless.h"
#include "list/url_list.h"

// Records every row of a finished run that holds a result into the check history, then sends the
// change notice when one is asked for. What fails is told on `err` and changes nothing else: the
// run's rows, outputs and exit status stay as they are.
void recordRun(const CheckCommand& command, const UrlList& list, std::ostream& err);
