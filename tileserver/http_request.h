#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// One parsed HTTP/1.x request head.
struct HttpRequest {
    QByteArray method;
    QByteArray target;                             // as sent, e.g. "/_fault?mode=html"
    QByteArray path;                               // target up to '?'
    QByteArray query;                              // after '?', without it; empty when absent
    int minorVersion = 1;                          // 0 for HTTP/1.0, 1 for HTTP/1.1
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased, values trimmed
    bool keepAlive = true;                         // from the version and the Connection header

    // The value of the first header with this lower-case name; empty when absent.
    QByteArray Header(const QByteArray &name) const;
};

enum class HttpParseStatus {
    NeedMore,  // no complete request yet
    Ok,        // request parsed; consumed says how many bytes it took, body included
    Error,     // malformed or unsupported; errorStatus says which HTTP status to answer
};

struct HttpParseResult {
    HttpParseStatus status = HttpParseStatus::NeedMore;
    HttpRequest request;
    int consumed = 0;
    int errorStatus = 0;  // 400, 413, 431, 501 or 505 when status is Error
};

// Limits for what one request may be.
constexpr int kMaxRequestHeadBytes = 16 * 1024;
constexpr int kMaxRequestBodyBytes = 64 * 1024;

// Parses the first request at the start of buffer. Accepts CRLF or bare LF line ends and skips
// empty lines before the request line. A request body (Content-Length) is consumed and ignored;
// Transfer-Encoding on a request is not supported (501). After Error the connection should close,
// since the request's end cannot be trusted.
HttpParseResult ParseHttpRequest(const QByteArray &buffer);
