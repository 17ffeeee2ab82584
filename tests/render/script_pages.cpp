/*
 * Holds the table of partner pages with the verdicts expected before and after their scripts run,
 * and registers the pages on a local server. The table and the registrations are joined by path
 * alone, so a case needs an entry in both. The server also carries helper pages outside the table,
 * for state left in a tab and for pages that never come to rest.
 */
#include "tests/render/script_pages.h"

#include <chrono>
#include <thread>

namespace {

const char* const kLink = R"(<a href="http://mysite.example/">My Site</a>)";

// The script comes after the body, so it finds the elements of the body already parsed.
std::string page(const std::string& body, const std::string& script = {}) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body><h1>Friends</h1>" + body +
           (script.empty() ? "" : "<script>" + script + "</script>") + "</body></html>";
}

// Defines addLink() without calling it; each page chooses when. The address is put together from
// two pieces, so the raw HTML does not contain it whole.
const std::string kAppend =
    "function addLink(){var a=document.createElement('a');a.href='http://mysite.'+'example/';a.textContent='My Site';"
    "document.body.appendChild(a);}";

}  // namespace

const std::vector<ScriptPage>& scriptPages() {
    // Verdicts are 1 for a link found, -3 for nofollow and -1 for no link: link_removed goes from
    // 1 to -1 when its script takes the paragraph away. Some tests refer to entries by index, so
    // the order counts.
    static const std::vector<ScriptPage> pages = {
        {"plain", "/plain", 1, 1},
        {"none", "/none", -1, -1},
        {"timer", "/timer", -1, 1},
        {"fetch", "/fetch", -1, 1},
        {"document_write", "/write", -1, 1},
        {"shadow_root", "/shadow", -1, 1},
        {"nofollow_added", "/nofollow", 1, -3},
        {"link_removed", "/removed", 1, -1},
        {"dialogs", "/dialogs", -1, 1},
        {"navigation", "/navigate", -1, 1},
        {"popup", "/popup", -1, 1},
        {"unread_body", "/unread", -1, 1},
    };
    return pages;
}

void serveScriptPages(LocalServer& server) {
    server.page("/plain", page(kLink));
    server.page("/none", page("<p>no link here</p>"));
    server.page("/timer", page("", kAppend + "setTimeout(addLink, 300);"));
    server.page("/data.json", R"({"href":"http://mysite.example/"})", 200, "application/json");
    server.page("/fetch", page("", kAppend + "fetch('/data.json').then(r=>r.json()).then(()=>addLink());"));
    server.page("/write", page("", "document.write('<a href=\"http://mysite.' + 'example/\">My Site</a>');"));
    server.page("/shadow", page("<partner-links></partner-links>",
                                "customElements.define('partner-links',class extends HTMLElement{connectedCallback(){"
                                "this.attachShadow({mode:'open'}).innerHTML='<a href=\"http://mysite.' + "
                                "'example/\">My Site</a>';}});"));
    server.page("/nofollow", page(std::string("<p>") + kLink + "</p>",
                                  "document.querySelector('a').setAttribute('rel','nofollow');"));
    server.page("/removed", page(std::string("<p id=p>") + kLink + "</p>", "document.getElementById('p').remove();"));
    server.page("/dialogs", page("", kAppend + "alert('hi');if(confirm('ok?')){}prompt('name?');addLink();"));
    // The page has no link of its own; the verdict comes from /plain, where it ends up after 50
    // ms.
    server.page("/navigate", page("", "setTimeout(()=>{location.href='/plain';},50);"));
    server.page("/popup", page("", kAppend + "window.open('/none');addLink();"));
    // A response whose body never ends: the page asks for it, never reads it, and is done.
    server.http().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        // One byte every 100 ms until the client goes away; returning false then ends the
        // response.
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            sink.write("x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return sink.is_writable();
        });
    });
    server.page("/unread", page("", kAppend + "fetch('/endless').then(()=>addLink());"));
    // State a page leaves behind, while it loads or as it leaves (its pagehide handler takes its time,
    // so that storage cleared as the page is asked to leave is written again after), and a page that
    // shows its link only when it finds none.
    const std::string write =
        "document.cookie='k=1; max-age=600';localStorage.setItem('k','1');"
        "sessionStorage.setItem('k','1');";
    server.page("/leave-state",
                page("", write + "addEventListener('beforeunload',e=>{e.preventDefault();e.returnValue='';});"));
    server.page(
        "/leave-on-hide",
        page("", "addEventListener('pagehide',()=>{const end=Date.now()+300;while(Date.now()<end){}" + write + "});"));
    // A cookie or a single key left in either storage is enough to keep the link away.
    server.page("/find-state",
                page("", kAppend + "if(!document.cookie&&!localStorage.length&&!sessionStorage.length)addLink();"));
    // A script that never yields, and a page whose requests never stop.
    server.page("/spin", page("", "setTimeout(()=>{for(;;){}},100);"));
    // Its link is in the HTML, so the page can be judged although a request every 100 ms keeps it
    // from settling.
    server.page("/busy", page(kLink, "setInterval(()=>fetch('/data.json'),100);"));
}
