/*
 * Reads the host's two directory values through QSettings and expands %NAME% references in
 * strings. Reading first makes sure the settings file exists, then opens it; keyOpened stays false
 * if that fails, and both values stay empty.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdlib>

#include "host_directory_values.h"

// The host's key lives in the user's configuration as Dorwick/KVN32.conf.
static QString KeyFileName() {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Dorwick", "KVN32");
    return s.fileName();
}

// An absent value gives nullopt, while a present but empty one gives an empty string.
static std::optional<std::string> ReadValue(QSettings &s, const char *name) {
    const QVariant v = s.value(name);
    if (!v.isValid()) return std::nullopt;
    std::string text = v.toString().toLocal8Bit().toStdString();
    if (text.size() > 259) text.resize(259);
    return text;
}

HostDirectoryValues ReadHostDirectoryValues() {
    HostDirectoryValues out;
    const QString file = KeyFileName();
    if (!QFileInfo::exists(file)) {
        // QSettings writes no file until a value is set, so an empty one is made here.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        f.open(QIODevice::WriteOnly);
    }
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Dorwick", "KVN32");
    if (s.status() != QSettings::NoError || !QFileInfo(file).isReadable()) return out;
    out.keyOpened = true;
    out.kvnDirectory = ReadValue(s, "KVN Directory");
    out.configFileLocation = ReadValue(s, "Config File Location");
    return out;
}

std::string ExpandEnvironmentReferences(const std::string &value) {
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        const size_t open = value.find('%', i);
        if (open == std::string::npos) {
            out.append(value, i, std::string::npos);
            break;
        }
        const size_t close = value.find('%', open + 1);
        if (close == std::string::npos) {
            out.append(value, i, std::string::npos);
            break;
        }
        out.append(value, i, open - i);
        const std::string name = value.substr(open + 1, close - open - 1);
        const char *env = name.empty() ? nullptr : getenv(name.c_str());
        if (env) {
            out += env;
            i = close + 1;
        } else {
            // Unknown names stay as written; the closing % may open the next reference.
            out.append(value, open, close - open);
            // With A unset and B=x, "%A%B%" first yields "%A" and resumes at the second %, which
            // opens %B%: the result is "%Ax".
            i = close;
        }
    }
    if (out.size() > 259) out.resize(259);
    return out;
}
