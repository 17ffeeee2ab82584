#pragma once

#include <memory>
#include <ostream>

#include "app/headless.h"
#include "list/url_list.h"

// A finished run's recording into the check history. Every row that holds a result is handed to a
// thread of the recording's own, which writes the checks and then closes the file, so that the
// command's outputs and its teardown go on meanwhile. What fails is told on `err` and changes
// nothing else: the run's rows, outputs and exit status stay as they are.
class RunRecording {
public:
    // Opens the history (nothing with --no-history) and hands over the rows. Reads `list` only here.
    RunRecording(const CheckCommand& command, const UrlList& list, std::ostream& err);
    // Waits until the file is closed.
    ~RunRecording();
    RunRecording(const RunRecording&) = delete;
    RunRecording& operator=(const RunRecording&) = delete;

    // Waits until every check is written, tells what failed, then sends the change notice when one
    // is asked for. The file may still be closing.
    void finish(const UrlList& list, std::ostream& err);

private:
    struct Writer;
    const CheckCommand& m_command;
    std::unique_ptr<Writer> m_writer;
};
