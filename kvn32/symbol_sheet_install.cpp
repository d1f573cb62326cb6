/*
 * Puts a symbol sheet into a host directory, drawn by an external tool if that works and otherwise
 * by a built-in painter of plain coloured blocks. InstallSymbolSheet tries RunTool first and falls
 * back to PlaceholderSymbolSheet, so a missing or failing tool is not an error. Either way the
 * target file is replaced as a whole.
 */
#include "symbol_sheet_install.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <cstdio>

static constexpr int kColumns = 16;
static constexpr int kRows = 12;
static constexpr int kCell = 21;
static constexpr int kInset = 3;
static constexpr int kBlock = 16;

QImage PlaceholderSymbolSheet() {
    QImage sheet(kColumns * kCell, kRows * kCell, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    for (int row = 0; row < kRows; ++row) {
        const bool alternate = row >= kRows / 2;
        for (int column = 0; column < kColumns; ++column) {
            // The index restarts at the lower half, so row 7, column 2 gives 1 * 16 + 2 = 18 and
            // hue 18 * 37 % 360 = 306. As 37 shares no factor with 360, the 96 cells of a half all
            // get different hues.
            const int index = (row % (kRows / 2)) * kColumns + column;
            const QColor fill =
                QColor::fromHsv((index * 37) % 360, alternate ? 120 : 230, alternate ? 170 : 220);
            const QColor edge = alternate ? QColor(40, 40, 40) : QColor(0, 0, 120);
            const int x0 = column * kCell + kInset;
            const int y0 = row * kCell + kInset;
            for (int y = 0; y < kBlock; ++y) {
                // The cast relies on Format_RGB32 storing each pixel as one 32-bit QRgb.
                QRgb *line = reinterpret_cast<QRgb *>(sheet.scanLine(y0 + y)) + x0;
                for (int x = 0; x < kBlock; ++x) {
                    const bool border = x == 0 || y == 0 || x == kBlock - 1 || y == kBlock - 1;
                    line[x] = (border ? edge : fill).rgb();
                }
            }
        }
    }
    return sheet;
}

QString BuiltSymbolTool() {
    // Installed, the tool lies beside the host; in a build tree, where the build put it.
    if (QCoreApplication::instance()) {
        // applicationDirPath needs an application object, hence the check before it.
        const QString beside = QCoreApplication::applicationDirPath() + "/kvn32-symbols";
        if (QFileInfo(beside).isExecutable()) return beside;
    }
#ifdef VZ_SYMBOLS_TOOL
    return QStringLiteral(VZ_SYMBOLS_TOOL);
#else
    return QString();
#endif
}

// Runs the tool to write a sheet at path; false when it is missing, fails or writes nothing.
static bool RunTool(const QString &tool, const QString &path) {
    if (tool.isEmpty() || !QFileInfo(tool).isExecutable())
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(tool, {path});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    // A clean exit is not enough: the file must also load as an image.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && !QImage(path).isNull();
}

bool InstallSymbolSheet(const QString &hostDir, const QString &tool, QString *error) {
    const QString dir = QDir(hostDir).filePath("VUVERER");
    if (!QDir().mkpath(dir)) {
        *error = "cannot create " + dir;
        return false;
    }
    const QString target = QDir(dir).filePath("Symbols.png");
    // Drawn in the target's own directory, since rename cannot cross file systems; a leftover from
    // an earlier run is removed first so that it cannot pass for new output.
    const QString drawn = target + ".new.png";
    QFile::remove(drawn);
    // rename() replaces the old sheet in one step.
    if (RunTool(tool, drawn) && std::rename(QFile::encodeName(drawn).constData(),
                                            QFile::encodeName(target).constData()) == 0)
        return true;
    QFile::remove(drawn);
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves an existing sheet as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || !PlaceholderSymbolSheet().save(&out, "PNG") ||
        !out.commit()) {
        *error = "cannot write " + target;
        return false;
    }
    return true;
}
