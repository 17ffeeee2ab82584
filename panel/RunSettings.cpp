#include "panel/RunSettings.h"

#include "corelib/text.h"

RunSettings& runSettings() {
    static RunSettings settings;
    return settings;
}

std::string checkerPathIn(const std::string& appDir) { return appDir + "Ostrel"; }

std::string ignoreKeysFrom(std::string_view typed) { return lowerAscii(std::string(typed)); }
