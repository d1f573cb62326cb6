// The host's log of the requests it served: one line per request on standard output and,
// when opened, in a log file.
#pragma once

#include <cstdio>
#include <string>

// Bytes as a log shows them: printable ASCII as is, a backslash doubled, every other byte
// as \xNN, so that a line can never be split or forged by the text it quotes.
std::string EscapeLogText(const std::string &bytes);

class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog &) = delete;
    RequestLog &operator=(const RequestLog &) = delete;

    // Appends to the file at path from now on; false when it cannot be opened.
    bool Open(const std::string &path);
    // When false, lines go only to the file (tests of the host logic keep stdout quiet).
    void SetEcho(bool echo) { echo_ = echo; }

    // Writes one line (a newline is added) and flushes it.
    void Write(const std::string &line);
    // The last line written, for tests.
    const std::string &last() const { return last_; }

private:
    FILE *file_ = nullptr;
    bool echo_ = true;
    std::string last_;
};
