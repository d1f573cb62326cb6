#include <windows.h>

#include <vector>

#include "host_directory_values.h"

static const char kHostKey[] = "SOFTWARE\\Dorwick\\KVN32";
constexpr DWORD kBufferSize = 260;

// The text of a string value up to its NUL, cut to 259 bytes; nothing when the value is
// missing or not a string.
static std::optional<std::string> ReadValue(HKEY key, const char *name) {
    std::vector<char> buf(kBufferSize);
    DWORD type = 0;
    DWORD size = kBufferSize;
    LONG rc =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buf.data()), &size);
    if (rc == ERROR_MORE_DATA) {
        // Longer than the buffer: read it whole, then cut it like any other long value.
        buf.resize(size);
        rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buf.data()),
                              &size);
    }
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    std::string text(buf.data(), size < buf.size() ? size : buf.size());
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    if (text.size() > kBufferSize - 1)
        text.resize(kBufferSize - 1);
    return text;
}

HostDirectoryValues ReadHostDirectoryValues() {
    HostDirectoryValues out;
    // The key exists from the first start on, even where the host was never installed.
    HKEY created = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kHostKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &created, &disposition) == ERROR_SUCCESS)
        RegCloseKey(created);

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kHostKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    out.keyOpened = true;
    out.kvnDirectory = ReadValue(key, "KVN Directory");
    out.configFileLocation = ReadValue(key, "Config File Location");
    RegCloseKey(key);
    return out;
}

std::string ExpandEnvironmentReferences(const std::string &value) {
    std::vector<char> buf(kBufferSize);
    DWORD needed = ExpandEnvironmentStringsA(value.c_str(), buf.data(), kBufferSize);
    if (needed > kBufferSize) {
        buf.resize(needed);
        needed = ExpandEnvironmentStringsA(value.c_str(), buf.data(), needed);
    }
    if (needed == 0 || needed > buf.size())
        return value.substr(0, kBufferSize - 1);
    std::string out(buf.data());
    if (out.size() > kBufferSize - 1)
        out.resize(kBufferSize - 1);
    return out;
}
