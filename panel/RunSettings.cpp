#include "panel/RunSettings.h"

RunSettings& runSettings() {
    static RunSettings settings;
    return settings;
}
