#pragma once

#include "list/url_list.h"

// Removes every row whose partner URL (byte for byte) already stands in a row above it, so the
// topmost of each group survives with all its cells. Numbers and ids are kept. Returns rows removed.
int removeDuplicateRows(UrlList& list);

// Removes every row whose result is neither empty (pending) nor "OK". Returns rows removed.
int removeInvalidRows(UrlList& list);
