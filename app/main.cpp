#include <cstring>

#include "app/CSandelApp.h"
#include "app/headless.h"

int main(int argc, char** argv) {
    // The check command runs without any display: no GUI platform is loaded.
    if (argc > 1 && std::strcmp(argv[1], "check") == 0) return runCheckCommand(argc, argv);
    CSandelApp app(argc, argv);
    if (!app.InitInstance()) return 1;
    return app.exec();
}
