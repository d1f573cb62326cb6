// The host's directory values as the OS keeps them for the current user.
#pragma once

#include <optional>
#include <string>

struct HostDirectoryValues {
    bool keyOpened = false;
    std::optional<std::string> kvnDirectory;        // "KVN Directory"
    std::optional<std::string> configFileLocation;  // "Config File Location"
};

// Creates the host's key when absent, then reads its two values (each cut to 259 bytes).
HostDirectoryValues ReadHostDirectoryValues();

// Expands %NAME% references from the environment; unknown names stay as written.
// The result is cut to 259 bytes.
std::string ExpandEnvironmentReferences(const std::string &value);
