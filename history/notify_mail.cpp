/*
 * Composes a notice as a MIME message and hands it to an SMTP server through libcurl. noticeMail
 * builds the whole text in memory, with the subject and both parts in base64, and sendNoticeMail
 * streams that text through a read callback while a debug callback picks up the server's refusals.
 * Both put the addresses in as given, so validMailAddress belongs before either of them. smtpParts
 * is the one place that decides which server URLs are accepted, and the check, the naming and the
 * sending all go through it.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "corelib/curl_handles.h"
#include "corelib/url.h"
#include "history/cell_text.h"
#include "history/notify.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time as one 24-bit number and cuts it into four 6-bit indexes. A short
// last group is filled with zero bits and padded: "M" alone is 0x4D0000, which gives indexes 19
// and 16 and so "TQ==".
std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        // The cast keeps a byte above 0x7F from being sign-extended, which would set the bits of
        // the bytes before it.
        for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n input bytes need n + 1 characters; the remaining places become "=".
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kBase64[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// A body part's base64 in lines of 76, as RFC 2045 wants them.
std::string base64Lines(std::string_view bytes) {
    const std::string text = base64(bytes);
    std::string out;
    // The last line ends in CR LF too, so the boundary that follows starts on a line of its own.
    // 60 bytes make 80 characters: a line of 76 and one of 4.
    for (std::size_t i = 0; i < text.size(); i += 76) out += text.substr(i, 76) + "\r\n";
    return out;
}

// An RFC 2047 header value: encoded words of at most 75 characters, cut between UTF-8 characters
// (a word must decode on its own), folded onto continuation lines.
std::string encodedWords(std::string_view text) {
    constexpr std::size_t kChunk = 39;  // 52 base64 characters: a "Subject: " line stays within 78
    std::string out;
    while (!text.empty()) {
        // If the first byte left out is a continuation byte (10xxxxxx), the cut moves back to the
        // start of its character. With the two bytes of "·" at 38 and 39, this word takes 38 bytes
        // and the next one begins with the "·".
        std::size_t n = std::min(kChunk, text.size());
        while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        // The space after the line break marks a continuation line; without it the next word would
        // be read as a new header. Decoders drop the white space between two encoded words, so
        // none appears in the subject.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64(text.substr(0, n)) + "?=";
        text.remove_prefix(n);
    }
    return out;
}

// The day and month names come from fixed tables, so the locale cannot change them. The time is
// broken down as UTC to match the literal "+0000": 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
std::string rfc5322Date(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

const char* changeWord(Change change) {
    switch (change) {
        case Change::Lost:
            return "lost";
        case Change::Regained:
            return "regained";
        case Change::New:
            return "new";
        case Change::Unreachable:
            return "unreachable";
        default:
            return "changed";
    }
}

// Kinds without a change are left out: two lost and three new pairs give "Tarnwell: 2 lost · 3
// new". The "·" is not ASCII, which is one reason the subject goes through encodedWords.
std::string subjectOf(const std::vector<PairChange>& changes, bool firstRun) {
    std::size_t counts[4] = {};
    for (const PairChange& change : changes) {
        if (change.change == Change::Lost) ++counts[0];
        if (change.change == Change::Regained) ++counts[1];
        if (change.change == Change::New) ++counts[2];
        if (change.change == Change::Unreachable) ++counts[3];
    }
    if (firstRun) return "Tarnwell: first check of " + std::to_string(changes.size()) + " partners";
    // Same order as the indexes of `counts` above; change both together.
    static const char* const names[] = {"lost", "regained", "new", "unreachable"};
    std::string subject = "Tarnwell: ";
    bool first = true;
    for (int i = 0; i < 4; ++i) {
        if (!counts[i]) continue;
        subject += (first ? "" : " · ") + std::to_string(counts[i]) + " " + names[i];
        first = false;
    }
    return subject;
}

// "lost: http://a.example/links → my.example: Not found (was OK)"
std::string changeLine(const PairChange& change) {
    // The cells are bytes in whatever encoding they came in, while the mail part is declared as
    // UTF-8, so each goes through utf8Text.
    std::string line = std::string(changeWord(change.change)) + ": " + utf8Text(change.partner) + " → " +
                       utf8Text(change.own) + ": " + utf8Text(change.result);
    if (change.previous) line += " (was " + utf8Text(*change.previous) + ")";
    if (change.change == Change::Unreachable && change.failures > 1)
        line += ", " + std::to_string(change.failures) + " checks in a row";
    return line;
}

// Lines of the message body; a bare CR or LF inside a cell would break them.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::optional<UrlParts> smtpParts(std::string_view url) {
    auto parts = parseUrl(url);
    if (!parts || (parts->scheme != "smtp" && parts->scheme != "smtps") || parts->host.empty()) return std::nullopt;
    return parts;
}

// The URL without its user: credentials go to libcurl as options, never through a URL it may echo.
std::string serverUrl(const UrlParts& parts) {
    // Only an IPv6 address has a colon in its host. It gets its brackets back, or its last group
    // would read as a port: host "::1" with port 465 becomes "[::1]:465".
    const bool v6 = parts.host.find(':') != std::string::npos;
    return parts.scheme + "://" + (v6 ? "[" + parts.host + "]" : parts.host) +
           (parts.port.empty() ? "" : ":" + parts.port);
}

// The part of the message not yet sent. It is a view, so the message must stay in place until the
// transfer is over.
struct Upload {
    std::string_view rest;
};

size_t readMessage(char* buffer, size_t size, size_t count, void* data) {
    auto* upload = static_cast<Upload*>(data);
    // libcurl offers a buffer of size * count bytes and calls again until this returns 0, which
    // happens once `rest` is empty and ends the upload.
    const size_t n = std::min(size * count, upload->rest.size());
    std::memcpy(buffer, upload->rest.data(), n);
    upload->rest.remove_prefix(n);
    return n;
}

// The server's replies arrive as "header" lines.
int keepReply(CURL*, curl_infotype type, char* data, size_t size, void* out) {
    if (type != CURLINFO_HEADER_IN) return 0;
    // libcurl does not end `data` with a null byte, so the length has to be given.
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The last refusal; a QUIT's "221" after it says nothing.
    if (!line.empty() && (line[0] == '4' || line[0] == '5')) *static_cast<std::string*>(out) = line;
    return 0;
}

}  // namespace

bool validMailAddress(std::string_view address) {
    // "a@b" passes; "@b", "a@" and "a@b@c" do not. Semicolons, quotes and tabs are refused as
    // well, since the address goes unquoted into the headers.
    const std::size_t at = address.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < address.size() &&
           address.find('@', at + 1) == std::string_view::npos &&
           address.find_first_of("\r\n\t <>,;\"") == std::string_view::npos;
}

bool validSmtpUrl(std::string_view url) {
    return url.find_first_of("\r\n") == std::string_view::npos && smtpParts(url).has_value();
}

std::string mailServer(const std::string& smtpUrl) {
    const auto parts = smtpParts(smtpUrl);
    // Gives a phrase instead of failing, so a caller can put the result into a message whatever
    // the URL is.
    return parts ? parts->host : std::string("the mail server (an unreadable URL)");
}

std::string noticeMail(const std::vector<PairChange>& changes, bool firstRun, const MailNotice& mail,
                       const std::string& reportCsv, std::int64_t date) {
    // "=_" never occurs in base64 nor in the headers above a part, so no content can end a part early.
    const std::string boundary = "=_tarnwell_" + std::to_string(date);
    std::string to;
    // Each address after the first goes on a continuation line of its own, which keeps the header
    // lines short however many recipients there are.
    for (const std::string& address : mail.to) to += (to.empty() ? "" : ",\r\n ") + address;
    std::string text = notifySummary(changes, firstRun) + "\r\n\r\n";
    for (const PairChange& change : changes) text += oneLine(changeLine(change)) + "\r\n";
    text += "\r\nThe report of every row is attached (CSV).\r\n";
    // The empty line after each group of headers ends it. Base64 keeps both bodies to short ASCII
    // lines, whatever the cells or the report hold. The last boundary carries a closing "--" that
    // tells readers no part follows.
    return "From: " + mail.from + "\r\nTo: " + to + "\r\nSubject: " + encodedWords(subjectOf(changes, firstRun)) +
           "\r\nDate: " + rfc5322Date(date) + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" +
           boundary + "\"\r\n\r\n--" + boundary +
           "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64Lines(text) + "--" + boundary +
           "\r\nContent-Type: text/csv; charset=UTF-8; name=\"tarnwell-report.csv\"\r\n"
           "Content-Disposition: attachment; filename=\"tarnwell-report.csv\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           base64Lines(reportCsv) + "--" + boundary + "--\r\n";
}

Failure sendNoticeMail(const MailNotice& mail, const std::string& message, const NotifyLimits& limits) {
    const auto parts = smtpParts(mail.smtpUrl);
    if (!parts) return "the notice mail was not sent: the SMTP URL is not smtp:// or smtps:// with a host.";
    const std::string url = serverUrl(*parts);
    const std::string user = mail.user.empty() ? parts->user : mail.user;
    const std::string from = "<" + mail.from + ">";
    EasyHandle curl(curl_easy_init());
    SlistHandle recipients;
    for (const std::string& address : mail.to) {
        // The first append creates the list and later ones return the same head. So the handle
        // takes it only once: resetting it to the pointer it already owns would free the list in
        // use. When an append fails, the list so far still belongs to the handle.
        curl_slist* head = curl_slist_append(recipients.get(), ("<" + address + ">").c_str());
        if (!head) return "the notice mail could not be prepared (out of memory).";
        if (!recipients) recipients.reset(head);
    }
    if (!curl || !recipients) return "the notice mail could not be prepared (out of memory).";
    char errorText[CURL_ERROR_SIZE] = {};
    std::string reply;
    Upload upload{message};
    // A server that stops answering mid-message ends the send well before the total limit.
    const long stallSeconds = std::max(1L, limits.totalMs / 3000);
    // With the default total of 30000 ms, stallSeconds is 10, a third of the limit in seconds. It
    // is at least 1 because 0 would switch the low-speed check off.
    CURL* c = curl.get();
    // The chain stops at the first option libcurl refuses, and nothing is sent then.
    // CURLOPT_VERBOSE is needed for keepReply: libcurl calls the debug function only when it is
    // on. The recipient list is not copied by libcurl, so it has to outlive the transfer.
    bool ok = curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY)) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.totalMs) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK &&
              // Also bounds the QUIT that closing the handle sends after a timeout (else two minutes).
              curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallSeconds) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size())) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_READDATA, &upload) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, keepReply) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_DEBUGDATA, &reply) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_VERBOSE, 1L) == CURLE_OK;
    // Without a user no credentials are set, and the mail goes out without AUTH.
    if (ok && !user.empty()) {
        ok = curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str()) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_PASSWORD, mail.password.c_str()) == CURLE_OK;
    }
    if (!ok) return "the notice mail could not be prepared for " + parts->host + ".";
    const CURLcode code = curl_easy_perform(c);
    // Success covers all recipients: libcurl by default fails the transfer when the server refuses
    // any one of them.
    if (code == CURLE_OK) return std::nullopt;
    // A refusal's own words ("550 5.1.1 no such user") say more than libcurl's summary of them.
    if (!reply.empty()) return "the notice mail was not sent: " + reply;
    // errorText starts out empty and may stay so, in which case libcurl's general text for the
    // code is used.
    return "the notice mail was not sent: " + parts->host + ": " + (*errorText ? errorText : curl_easy_strerror(code)) +
           ".";
}
