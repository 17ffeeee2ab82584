// judge_pages [FOLDER] | --save FOLDER: holds the link evidence to a headless browser over the generated pages or a
// folder of saved ones (see readPageFolder) and prints where they part; --save writes the generated pages out.
#include <iostream>
#include <string>

#include "tests/judge/judge_pages.h"

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "-h" || first == "--help" || argc > 3 || (first == "--save" && argc != 3)) {
        std::cerr << "usage: judge-pages [FOLDER]   compare the generated pages, or the .html files in FOLDER\n"
                     "       judge-pages --save FOLDER   write the generated pages to FOLDER\n";
        return 2;
    }
    std::string error;
    if (first == "--save") {
        if (!writePageFolder(argv[2], generatedPages(), error)) {
            std::cerr << error << "\n";
            return 2;
        }
        return 0;
    }
    const std::vector<JudgePage> pages = first.empty() ? generatedPages() : readPageFolder(first, error);
    if (!error.empty()) {
        std::cerr << error << "\n";
        return 2;
    }
    const JudgeRun run = judgePages(pages);
    if (!run.error.empty()) {
        std::cerr << run.error << "\n";
        return 2;
    }
    for (const Disagreement& d : run.disagreements) std::cout << describe(d) << "\n";
    std::cout << run.pages << " pages, " << run.disagreements.size() << " disagreements\n";
    return run.disagreements.empty() ? 0 : 1;
}
