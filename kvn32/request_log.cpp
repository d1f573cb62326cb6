/*
 * Sends each line to standard output, to an open log file or to both; Write does not escape, so a
 * caller quoting foreign bytes runs them through EscapeLogText first.
 */
#include "request_log.h"

std::string EscapeLogText(const std::string &bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Plain char may be signed; unconverted, a byte such as 0xE9 would give kHex a negative
        // index.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u == '\\') {
            out += "\\\\";
        } else if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
    }
    return out;
}

RequestLog::~RequestLog() {
    if (file_)
        fclose(file_);
}

bool RequestLog::Open(const std::string &path) {
    if (file_)
        fclose(file_);
    file_ = fopen(path.c_str(), "a");
    return file_ != nullptr;
}

void RequestLog::Write(const std::string &line) {
    last_ = line;
    if (echo_) {
        fprintf(stdout, "%s\n", line.c_str());
        fflush(stdout);
    }
    if (file_) {
        fprintf(file_, "%s\n", line.c_str());
        fflush(file_);
    }
}
