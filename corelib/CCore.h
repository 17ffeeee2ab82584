#pragma once

#include <map>
#include <string>
#include <string_view>

// The core library both programs link: the settings store, the program's folder and two text utilities.
// Settings live in one small text file under $XDG_CONFIG_HOME/Tarnwell/ (default ~/.config/Tarnwell/).
class CCore {
public:
    CCore() = default;

    // Makes sure the settings folder and file exist and loads what is saved. A missing or damaged
    // file reads as empty text, 0 and false.
    void autoFileConfig();

    std::string getConfigStr(const std::string& key) const;
    int getConfigInt(const std::string& key) const;
    bool getConfigB(const std::string& key) const;

    // Each save rewrites the file through a temporary file and a rename, so a crash mid-save
    // leaves the previous file whole.
    void saveConfigStr(const std::string& key, const std::string& value);
    void saveConfigInt(const std::string& key, int value);
    void saveConfigB(const std::string& key, bool value);

    // A modal chooser for text files; the chosen path, or empty text on cancel. Defined on the GUI
    // side (corelib_gui), so the checker never links widgets.
    std::string fileTxtOpen();

    // The running program's folder, ending in "/".
    static std::string getAppPath();
    // Plain decimal text, "-" before negatives.
    static std::string getStrInt(int value);
    // Field `index` (from 0) of `text` cut at every `separator`; empty when there are fewer fields
    // or the index is negative.
    static std::string getFg(std::string_view text, char separator, int index);

    // The settings file this instance reads and writes.
    static std::string configFilePath();

private:
    void save();

    std::map<std::string, std::string> m_values;
    bool m_loaded = false;
};
