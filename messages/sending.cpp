#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include "host/kvn32_api.h"
#include "messages.h"
#include "messages_window.h"
#include "platform/error_box.h"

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
    // Space around the addressee is no part of it; an addressee of spaces is none.
    const QString addressee = w->toBox->currentText().trimmed().toUpper();
    if (addressee.isEmpty()) {
        g_showMessageBox("To Call Missing");
        return;
    }
    const QString text = w->textLine->text();
    if (text.isEmpty()) {
        g_showMessageBox("Message Text Missing");
        return;
    }
    const QByteArray text8 = text.toLocal8Bit();
    const QByteArray addressee8 = addressee.toLocal8Bit();
    // The host would cut or change what APRS cannot carry, and the sent list would not show
    // what went on air: refuse it, and leave both fields as typed to be corrected.
    const QString refusal = MessageRefusal(addressee, text8);
    if (!refusal.isEmpty()) {
        ShowErrorBox(refusal.toLocal8Bit().constData());
        return;
    }
    if (!addresseeList.contains(addressee, Qt::CaseSensitive))
        addresseeList.append(addressee);
    APISendAPRSMessage(text8.constData(), addressee8.constData());
    w->textLine->clear();
}
