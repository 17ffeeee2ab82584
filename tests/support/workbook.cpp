/*
 * Runs a Python script through the shell and returns what it prints.
 */
#include "tests/support/workbook.h"

#include <cstdio>

std::string readWorkbook(const std::string& path) {
    const std::string command = "python3 '" READ_WORKBOOK_SCRIPT "' '" + path + "'";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Text already read is dropped unless the script exits with 0.
    return ::pclose(pipe) == 0 ? out : std::string();
}
