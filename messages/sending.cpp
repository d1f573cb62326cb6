#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include "host/kvn32_api.h"
#include "messages.h"
#include "messages_window.h"

void ShowPlainMessageBox(const QString &text) {
    QMessageBox box;
    box.setIcon(QMessageBox::NoIcon);
    box.setText(text);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

MessageBoxHook g_showMessageBox = ShowPlainMessageBox;

void SendComposedMessage() {
    messageDialog *w = g_messages.window;
    if (!w)
        return;
    const QString addressee = w->toBox->currentText().toUpper();
    if (addressee.isEmpty()) {
        g_showMessageBox("To Call Missing");
        return;
    }
    const QString text = w->textLine->text();
    if (text.isEmpty()) {
        g_showMessageBox("Message Text Missing");
        return;
    }
    if (!addresseeList.contains(addressee, Qt::CaseSensitive))
        addresseeList.append(addressee);
    const QByteArray text8 = text.toLocal8Bit();
    const QByteArray addressee8 = addressee.toLocal8Bit();
    APISendAPRSMessage(text8.constData(), addressee8.constData());
    w->textLine->clear();
}
