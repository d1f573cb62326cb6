/*
 * Reports an error to standard error, then to either a log file or a blocking message box.
 */
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "error_box.h"

void ShowErrorBox(const char *text) {
    fprintf(stderr, "VUVERER: %s\n", text);
    const char *log = getenv("VZ_ERRORBOX_LOG");
    if (log && *log) {
        QFile f(QString::fromLocal8Bit(log));
        if (f.open(QIODevice::Append)) {
            f.write(text);
            f.write("\n--\n");
        }
        // Returns even if the log could not be opened, so no box blocks.
        return;
    }
    QMessageBox box(QMessageBox::Critical, "VUVERER", QString::fromLocal8Bit(text),
                    QMessageBox::Ok);
    box.exec();
}
