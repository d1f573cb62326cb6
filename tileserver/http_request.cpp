/*
 * Parses one HTTP request from the front of a receive buffer and keeps nothing between calls, so a
 * call after NeedMore scans from the start again. It finds the end of the head, checks the request
 * line and headers, and then works out the body length. A malformed head therefore fails without
 * waiting for its body.
 */
#include "http_request.h"

namespace {

// Letters, digits and the punctuation HTTP allows in a token. Space is not among them, so a header
// written "Host : x" fails on its name.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

bool IsToken(const QByteArray &text) {
    if (text.isEmpty()) {
        return false;
    }
    for (char c : text) {
        if (!IsTokenChar(c)) {
            return false;
        }
    }
    return true;
}

// Visible ASCII only: no spaces, controls or bytes above 0x7e.
bool IsTargetText(const QByteArray &text) {
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f) {
            return false;
        }
    }
    return !text.isEmpty();
}

// Tabs and bytes above 0x7f pass. A '\r' in the middle of a value is caught here, since only one
// at the line's end is stripped earlier.
bool HasControlBytes(const QByteArray &text) {
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) {
            return true;
        }
    }
    return false;
}

HttpParseResult Fail(int status) {
    HttpParseResult r;
    r.status = HttpParseStatus::Error;
    r.errorStatus = status;
    return r;
}

// Strips one trailing '\r' from a line split at '\n'.
QByteArray WithoutCr(const QByteArray &line) {
    return line.endsWith('\r') ? line.left(line.size() - 1) : line;
}

}  // namespace

QByteArray HttpRequest::Header(const QByteArray &name) const {
    for (const auto &h : headers) {
        if (h.first == name) {
            return h.second;
        }
    }
    return QByteArray();
}

HttpParseResult ParseHttpRequest(const QByteArray &buffer) {
    // Skipped line ends do not count towards the head limit, but they are part of consumed, which
    // is measured from the start of buffer.
    int start = 0;
    while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n')) {
        ++start;
    }
    // The head ends at the first empty line, "\n\n" or "\n\r\n".
    int headEnd = -1;
    int bodyStart = -1;
    // For "GET / HTTP/1.1\r\n\r\n" the first '\n' is at 15, so headEnd is 15 and bodyStart 18. The
    // '\r' at 14 stays on the line until WithoutCr removes it.
    for (int i = start; i < buffer.size(); ++i) {
        if (buffer[i] != '\n') {
            continue;
        }
        if (i + 1 < buffer.size() && buffer[i + 1] == '\n') {
            headEnd = i;
            bodyStart = i + 2;
            break;
        }
        if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') {
            headEnd = i;
            bodyStart = i + 3;
            break;
        }
    }
    if (headEnd < 0) {
        // An unfinished head over the limit fails at once; otherwise the caller would be told to
        // keep reading for an empty line that may never come.
        return buffer.size() - start > kMaxRequestHeadBytes ? Fail(431) : HttpParseResult{};
    }
    if (headEnd - start > kMaxRequestHeadBytes) {
        return Fail(431);
    }

    const QList<QByteArray> lines = buffer.mid(start, headEnd - start).split('\n');
    const QByteArray requestLine = WithoutCr(lines[0]);
    const QList<QByteArray> parts = requestLine.split(' ');
    // Splitting at single spaces means a doubled space yields an empty extra part and fails the
    // count.
    if (parts.size() != 3 || !IsToken(parts[0]) || !IsTargetText(parts[1])) {
        return Fail(400);
    }
    HttpRequest req;
    req.method = parts[0];
    req.target = parts[1];
    const QByteArray &version = parts[2];
    if (version == "HTTP/1.1") {
        req.minorVersion = 1;
    } else if (version == "HTTP/1.0") {
        req.minorVersion = 0;
    } else if (version.size() == 8 && version.startsWith("HTTP/") && version[6] == '.' &&
               version[5] >= '0' && version[5] <= '9' && version[7] >= '0' && version[7] <= '9') {
        return Fail(505);
    } else {
        return Fail(400);
    }
    if (req.target[0] != '/') {
        return Fail(400);
    }
    const int q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);

    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = WithoutCr(lines[i]);
        if (line.isEmpty() || line[0] == ' ' || line[0] == '\t') {
            return Fail(400);  // obsolete line folding or a stray blank
        }
        const int colon = line.indexOf(':');
        // Covers both a missing colon (-1) and an empty name (0).
        if (colon <= 0) {
            return Fail(400);
        }
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!IsToken(name) || HasControlBytes(value)) {
            return Fail(400);
        }
        req.headers.append({name.toLower(), value});
    }

    // Checked before the length, because Content-Length does not tell where a transfer-coded body
    // ends.
    if (!req.Header("transfer-encoding").isEmpty()) {
        return Fail(501);
    }
    qint64 bodyLength = 0;
    bool seenLength = false;
    for (const auto &h : req.headers) {
        if (h.first != "content-length") {
            continue;
        }
        // Twelve digits stay far below the qint64 limit, so the sum cannot overflow before the
        // size check after the loop.
        if (h.second.isEmpty() || h.second.size() > 12) {
            return Fail(400);
        }
        qint64 n = 0;
        for (char c : h.second) {
            if (c < '0' || c > '9') {
                return Fail(400);
            }
            n = n * 10 + (c - '0');
        }
        // Repeated lengths are accepted only if they agree, since differing ones leave the end of
        // the request ambiguous.
        if (seenLength && n != bodyLength) {
            return Fail(400);
        }
        seenLength = true;
        bodyLength = n;
    }
    if (bodyLength > kMaxRequestBodyBytes) {
        return Fail(413);
    }
    if (buffer.size() - bodyStart < bodyLength) {
        return HttpParseResult{};
    }

    const QByteArray connection = req.Header("connection").toLower();
    const bool saysClose = connection.contains("close");
    const bool saysKeepAlive = connection.contains("keep-alive");
    // HTTP/1.1 stays open unless told to close; HTTP/1.0 closes unless asked to stay open. When
    // both words appear, close wins.
    req.keepAlive = req.minorVersion == 1 ? !saysClose : (saysKeepAlive && !saysClose);

    HttpParseResult r;
    r.status = HttpParseStatus::Ok;
    r.request = req;
    // The cast loses nothing, as bodyLength is at most kMaxRequestBodyBytes here.
    r.consumed = bodyStart + int(bodyLength);
    return r;
}
