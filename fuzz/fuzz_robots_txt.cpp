// robots.txt as a partner server sends it: read in one piece or in two, the file says the same to every
// crawler about the path on its first line, and a page is only ever closed by a rule.
#include "evidence/robots_txt.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view file = bytesOf(data, size);
    const std::string_view path = takeLine(file);
    const RobotsRules whole = parseRobotsTxt(file);
    RobotsReader reader;
    const std::size_t cut = file.empty() ? 0 : (path.size() * 7919) % (file.size() + 1);
    reader.feed(file.substr(0, cut));
    reader.feed(file.substr(cut));
    const RobotsRules pieces = reader.finish();
    for (const std::string_view agent : kRobotsAgents) {
        const RobotsDecision once = whole.decide(agent, path);
        const RobotsDecision twice = pieces.decide(agent, path);
        require(once.allowed == twice.allowed && once.rule == twice.rule);
        require(once.allowed || !once.rule.empty());
    }
    return 0;
}
