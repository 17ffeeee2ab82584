// Cost of extractEvidence on a 1 MB page of the kind partners serve: many links, text, scripts, comments.
// Each variant runs in a child process of its own so that its peak memory can be read.
//   evidence_bench [iterations]
#include <iconv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "evidence/evidence.h"
#include "evidence/extract_internal.h"

namespace {

constexpr std::size_t kPageBytes = 1024 * 1024;
// Must equal the name of one variant in main(); report() compares the text and prints the extra
// line about the page for that variant only.
constexpr const char* kShowEvidenceOf = "extractEvidence, GBK page";

const std::vector<std::string> kWords = {"友情链接", "网站", "首页", "新闻", "关于我们", "联系", "产品", "服务",
                                         "行业",     "资讯", "技术", "文章", "下载",     "论坛", "博客"};

// Builds the page in UTF-8 up to kPageBytes and converts it afterwards if asked. The fixed seed
// gives each variant the same sequence of blocks, so their times compare like with like. The GBK
// page comes out smaller than 1 MB, because a Chinese character takes three bytes in UTF-8 and two
// in GBK.
std::string page(bool declareGbk) {
    std::mt19937 random(1);
    const auto word = [&] { return kWords[random() % kWords.size()]; };
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"" + std::string(declareGbk ? "gbk" : "utf-8") +
                       "\"><title>友情链接</title><style>body{font:14px sans-serif}.nav a{color:#333}</style>"
                       "<script>var _hmt=_hmt||[];(function(){var hm=document.createElement(\"script\");"
                       "hm.src=\"https://hm.example.net/hm.js?abc\";})();</script></head><body>\n";
    for (int i = 0; html.size() < kPageBytes; ++i) {
        // The ranges set the mix: 35% list links, 35% text, 15% boxes, 5% comments with tables, 9%
        // scripts and 1% own links. A draw of 72, for example, makes a box.
        const unsigned kind = random() % 100;
        const std::string n = std::to_string(i);
        if (kind < 35) {
            html += "<li class=\"item\"><a href=\"https://site" + std::to_string(i % 500) + ".example.org/page/" + n +
                    ".html\" target=\"_blank\" title=\"" + word() + "\">" + word() + " " + word() + "</a></li>\n";
        } else if (kind < 70) {
            html += "<p class=\"txt\">";
            // A full-width comma follows the fourth, eighth and twelfth word, a space the others.
            for (int w = 0; w < 12; ++w) html += word() + (w % 4 == 3 ? "，" : " ");
            html += "<span>" + word() + "</span>。</p>\n";
        } else if (kind < 85) {
            html += "<div class=\"box\"><div class=\"hd\"><h3>" + word() +
                    "</h3></div><div class=\"bd\"><img src=\"/img/" + n + ".png\" alt=\"" + word() +
                    "\"><a href=\"/list/" + n + ".html\">" + word() + "</a></div></div>\n";
        } else if (kind < 90) {
            html += "<!-- block " + n + " --><table><tr><td>" + word() + "</td><td><a href=\"http://www.partner" +
                    std::to_string(i % 50) + ".com/\" rel=\"nofollow\">" + word() + "</a></td></tr></table>\n";
        } else if (kind < 99) {
            // The link here sits inside a script string, so to an HTML parser it is script text
            // and not an element.
            html += "<script type=\"text/javascript\">document.write(\"<a href=\\\"http://ad" + n +
                    ".example.com\\\">ad</a>\");</script>\n";
        } else {
            html += "<p>合作伙伴 <a href=\"https://www.Example.com/\" rel=\"NoFollow ugc\">示例 网站</a></p>\n";
        }
    }
    html += "</body></html>";
    if (!declareGbk) return html;
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    // The UTF-8 size is room enough: ASCII stays at one byte and the Chinese text shrinks.
    std::string gbk(html.size(), '\0');
    char* in = html.data();
    char* out = gbk.data();
    std::size_t inLeft = html.size(), outLeft = gbk.size();
    iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    // outLeft is the unused tail: 1000 bytes of room with 200 left gives a string of 800.
    gbk.resize(gbk.size() - outLeft);
    return gbk;
}

struct Variant {
    const char* name;
    bool gbk;
    std::function<void(const EvidenceInput&)> run;
};

void report(const Variant& v, int iterations) {
    EvidenceInput input;
    input.finalStatus = 200;
    input.finalUrl = "http://partner.example.org/links.html";
    input.ownUrl = "example.com";
    input.body = page(v.gbk);
    v.run(input);  // warm up
    std::vector<double> times;
    for (int i = 0; i < iterations; ++i) {
        const auto start = std::chrono::steady_clock::now();
        v.run(input);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Other work on the machine only ever adds time: the median and the best run are the figures to quote.
    std::sort(times.begin(), times.end());
    // Taken from the real body size, so the ms/MB figure stays fair for the shorter GBK page.
    const double mb = static_cast<double>(input.body.size()) / (1024 * 1024);
    rusage usage{};
    // The peak never falls again within a process. It is read before the extra extraction below,
    // which would otherwise count towards it, and it includes building the page.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-34s median %7.2f ms  best %7.2f ms  (%6.2f ms/MB)  peak RSS %6ld KB\n", v.name,
                times[times.size() / 2], times.front(), times[times.size() / 2] / mb, usage.ru_maxrss);
    if (v.name == std::string_view(kShowEvidenceOf)) {
        const Evidence e = extractEvidence(input);
        std::printf("  (the page: %zu own links recorded, %d outbound links, anchor text \"%s\")\n", e.links.size(),
                    e.outboundLinks, e.links.empty() ? "" : e.links[0].anchorText.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 20;
    // The volatile result in the baseline keeps the compiler from dropping a search whose answer
    // is not used; 14 is the length of "absent.example".
    const std::vector<Variant> variants = {
        {"baseline: own URL byte search", false,
         [](const EvidenceInput& in) {
             // The verdict's search runs to the end when the own URL is missing; that is its worst case.
             volatile bool found = memmem(in.body.data(), in.body.size(), "absent.example", 14) != nullptr;
             (void)found;
         }},
        {"extractEvidence, UTF-8 page", false, [](const EvidenceInput& in) { extractEvidence(in); }},
        {"extractEvidence, GBK page", true, [](const EvidenceInput& in) { extractEvidence(in); }},
        {"whole-page gumbo parse, UTF-8", false,
         [](const EvidenceInput& in) { extractEvidence(in, ParseScope::WholePage); }},
        {"whole-page gumbo parse, GBK", true,
         [](const EvidenceInput& in) { extractEvidence(in, ParseScope::WholePage); }},
    };
    std::printf("page %zu bytes, %d iterations each\n", kPageBytes, iterations);
    for (const Variant& v : variants) {
        // Text still buffered at the fork would be copied into the child and printed twice.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            report(v, iterations);
            // _exit() does not flush stdio buffers, so without this the child's report could be
            // lost.
            std::fflush(stdout);
            _exit(0);
        }
        // Waiting here runs the variants one after another, so they do not compete for the
        // processor.
        waitpid(child, nullptr, 0);
    }
    return 0;
}
