#include "app/CSandelApp.h"

int main(int argc, char** argv) {
    CSandelApp app(argc, argv);
    if (!app.InitInstance()) return 1;
    return app.exec();
}
