#pragma once

// The application's posted messages (WM_USER + n). Values are fixed: they are what the windows and
// the check workers agree on. 1035 is not used.
enum : int {
    UM_IMPORT_REQUEST = 1026,   // panel -> frame
    UM_IMPORT_RUN = 1027,       // frame -> view
    UM_LIST_LOADED = 1028,      // view -> frame, lParam rows in the list
    UM_IMPORT_ENABLE = 1029,    // frame -> panel
    UM_RUN_START = 1030,        // panel -> frame
    UM_RUN_TICK = 1031,         // frame -> view, lParam free slots
    UM_RUN_FINISHED = 1032,     // view -> frame
    UM_RUN_ENDED = 1033,        // frame -> panel
    UM_THREADS_CHANGED = 1034,  // view -> frame, lParam activeChecks
    UM_EXPORT_REQUEST = 1036,   // panel -> frame, lParam kind
    UM_CHECK_OK = 1037,         // worker -> view, lParam row
    UM_CHECK_FAILED = 1038,     // worker -> view, wParam reason, lParam row
    UM_EXPORT_RUN = 1039,       // frame -> view, lParam kind
    UM_EXPORT_ENABLE = 1040,    // frame -> panel, wParam kind
    UM_EXPORT_DONE = 1041,      // view -> frame, wParam kind, lParam lines written
    UM_PURGE_REQUEST = 1042,    // panel -> frame
    UM_PURGE_RUN = 1043,        // frame -> view
    UM_PURGE_DONE = 1044,       // view -> frame, lParam rows removed
    UM_PURGE_ENABLE = 1045,     // frame -> panel
    UM_DEDUPE_REQUEST = 1046,   // panel -> frame
    UM_DEDUPE = 1047,           // frame -> view: remove; view -> frame: lParam rows removed
    UM_DEDUPE_ENABLE = 1048,    // frame -> panel
    UM_RUN_STOP = 1049,         // panel -> frame
};
