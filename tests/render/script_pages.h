#pragma once

#include <string>
#include <vector>

#include "tests/support/local_server.h"

// Partner pages whose link scripts make, change or remove, served by a LocalServer.
struct ScriptPage {
    const char* name;
    const char* path;
    int rawVerdict;       // the checker's code on the raw HTML
    int renderedVerdict;  // and on the page after its scripts ran
};

// The own URL the pages link to, in its searched form.
inline constexpr const char* kOwnUrl = "mysite.example/";

// Every case, registered on `server` (before start()).
const std::vector<ScriptPage>& scriptPages();
void serveScriptPages(LocalServer& server);
