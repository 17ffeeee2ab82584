/*
 * Maps the HTTP library's result code to the outcome a check reports. TLS codes are sorted out
 * first, then a switch handles the rest. Where one code covers several causes, the transfer's
 * flags or the start of the error text decide between them.
 */
#include "checker/failure_outcome.h"

#include <string_view>

namespace {

// Local trouble, such as an unreadable CA file or a missing crypto engine, counts as TLS just like
// a rejected peer certificate.
bool isTls(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

}  // namespace

// A null `errorText` is read as empty, so a timeout then can't become Stalled, nor an unsupported
// protocol BadReply.
Outcome failureOutcome(CURLcode code, const Transfer& t, const char* errorText) {
    if (isTls(code)) return {OutcomeKind::Tls};
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return {OutcomeKind::DnsNotFound};
        case CURLE_COULDNT_CONNECT:
            return {OutcomeKind::Refused};
        case CURLE_OPERATION_TIMEDOUT:
            // Both flags matter: a transfer still awaiting its connection but already marked
            // outOfTime skips this line and ends as TimedOut, unless the text says it was too
            // slow.
            if (t.awaitingConnection && !t.outOfTime) return {OutcomeKind::ConnectTimeout};
            // The low-speed limit and the total time end with the same code; only the text differs.
            if (std::string_view(errorText ? errorText : "").starts_with("Operation too slow"))
                return {OutcomeKind::Stalled};
            return {OutcomeKind::TimedOut};
        case CURLE_TOO_MANY_REDIRECTS:
            return {OutcomeKind::TooManyRedirects};
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_OUT_OF_MEMORY:
            // A write that failed without a stop of our own: headers past their limit, no memory.
            return {OutcomeKind::TooLarge};
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Also what a reply without an HTTP status line ends with.
            if (std::string_view(errorText ? errorText : "").find("HTTP/0.9") != std::string_view::npos)
                return {OutcomeKind::BadReply};
            return {OutcomeKind::BadUrl};
        case CURLE_URL_MALFORMAT:
            return {OutcomeKind::BadUrl};
        // The exchange broke off while sending or receiving, or ended with no reply or a shorter
        // body than announced.
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return {OutcomeKind::Reset};
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return {OutcomeKind::BadReply};
        // Catches every code not named above, so a code new to the library gives Error until it
        // gets its own case.
        default:
            return {OutcomeKind::Error};
    }
}
