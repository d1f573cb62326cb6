/*
 * Builds the settings dialog in code and moves values between its fields and g_options. Setup
 * creates the object and calls setupUi first, because the constructor leaves the widget pointers
 * unset. FillConfigDialog then loads the options into the fields, and ReadConfigDialog stores them
 * back once OK is pressed. Those two work on the same pairs of field and option, so a setting
 * added to one belongs in the other.
 */
#include "config_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/options.h"

// Still points at the dialog after it is closed, which is why Setup tests isVisible as well as
// null.
Ui_configDialog *configDialog = nullptr;

// The parent owns the widget and deletes it; x and y are pixels from the parent's top-left corner.
template <class W>
static W *Make(QWidget *parent, const char *name, int x, int y, int w, int h) {
    W *widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(QRect(x, y, w, h));
    return widget;
}

void Ui_configDialog::setupUi(QDialog *d) {
    if (d->objectName().isEmpty()) d->setObjectName("configDialog");
    d->resize(715, 394);
    // Only the two buttons are under a layout, inside this 351 x 33 box; the other widgets keep
    // fixed positions when the dialog is resized.
    layoutWidget = Make<QWidget>(d, "layoutWidget", 142, 334, 351, 33);
    hboxLayout = new QHBoxLayout(layoutWidget);
    hboxLayout->setSpacing(6);
    hboxLayout->setObjectName("hboxLayout");
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    okButton = new QPushButton(layoutWidget);
    okButton->setObjectName("okButton");
    hboxLayout->addWidget(okButton);
    cancelButton = new QPushButton(layoutWidget);
    cancelButton->setObjectName("cancelButton");
    hboxLayout->addWidget(cancelButton);

    trackExpireTime = Make<QLineEdit>(d, "trackExpireTime", 130, 28, 45, 20);
    retryCount = Make<QLineEdit>(d, "retryCount", 128, 60, 49, 20);
    retryInterval = Make<QLineEdit>(d, "retryInterval", 326, 60, 31, 20);
    ISFIlter = Make<QLineEdit>(d, "ISFIlter", 92, 100, 395, 20);
    JPEGInterval = Make<QLineEdit>(d, "JPEGInterval", 308, 220, 47, 20);
    JPEGFileName = Make<QLineEdit>(d, "JPEGFileName", 146, 260, 459, 20);
    noTracks = Make<QCheckBox>(d, "noTracks", 206, 28, 147, 20);
    addCurrentView = Make<QCheckBox>(d, "addCurrentView", 502, 100, 205, 20);
    label = Make<QLabel>(d, "label", 20, 28, 113, 20);
    label_2 = Make<QLabel>(d, "label_2", 20, 60, 109, 20);
    label_3 = Make<QLabel>(d, "label_3", 206, 60, 117, 20);
    label_4 = Make<QLabel>(d, "label_4", 20, 100, 47, 20);
    label_5 = Make<QLabel>(d, "label_5", 20, 140, 79, 20);
    label_10 = Make<QLabel>(d, "label_10", 178, 220, 101, 20);
    label_11 = Make<QLabel>(d, "label_11", 20, 262, 109, 20);
    statusMsg = Make<QLineEdit>(d, "statusMsg", 92, 140, 497, 20);
    suppressNoPosn = Make<QCheckBox>(d, "suppressNoPosn", 20, 180, 237, 20);
    useLocalTime = Make<QCheckBox>(d, "useLocalTime", 260, 180, 125, 20);
    distKM = Make<QCheckBox>(d, "distKM", 396, 180, 169, 20);
    createJPEG = Make<QCheckBox>(d, "createJPEG", 20, 220, 159, 20);

    retranslateUi(d);
    // Connected before Setup adds myaccept to the same button, so accept runs first and the fields
    // are read from a dialog already hidden; hiding keeps their contents.
    QObject::connect(okButton, SIGNAL(clicked()), d, SLOT(accept()));
    QObject::connect(cancelButton, SIGNAL(clicked()), d, SLOT(reject()));
    // Looks for slots named on_, object name, signal name; the dialog declares none, so this adds
    // no connection.
    QMetaObject::connectSlotsByName(d);
}

void Ui_configDialog::retranslateUi(QDialog *d) {
    // "configDialog" is the context that translation files must use; with no match, translate
    // returns the English text.
    auto tr = [](const char *text) { return QCoreApplication::translate("configDialog", text); };
    d->setWindowTitle(tr("VUVERER Basic Setup"));
    okButton->setText(tr("OK"));
    cancelButton->setText(tr("Cancel"));
    noTracks->setText(tr("Default to no tracks"));
    addCurrentView->setText(tr("Add current view to filter string"));
    label->setText(tr("Track Expire Time"));
    label_2->setText(tr("Msg Retry Count"));
    label_3->setText(tr("Msg Retry Interval"));
    label_4->setText(tr("IS Filter"));
    label_5->setText(tr("Status Msg"));
    label_10->setText(tr("Interval (Seconds)"));
    label_11->setText(tr("JPEG File Name"));
    suppressNoPosn->setText(tr("Supress Stations with zero Lat/Lon"));
    useLocalTime->setText(tr("Use Local Time"));
    distKM->setText(tr("Distance in Kilometers"));
    createJPEG->setText(tr("Create JPEG of display"));
}

void FillConfigDialog(Ui_configDialog *d) {
    const Options &o = g_options;
    d->ISFIlter->setText(QString::fromUtf8(o.ISFilter));
    d->retryCount->setText(QString::number(o.retryCount));
    d->retryInterval->setText(QString::number(o.retryInterval));
    d->trackExpireTime->setText(QString::number(o.trackExpireTime));
    // Any nonzero option ticks its box, and reading it back stores 1: a 2 becomes 1 after OK.
    d->createJPEG->setChecked(o.createJPEG != 0);
    d->JPEGFileName->setText(QString::fromUtf8(o.JPEGFileName));
    d->JPEGInterval->setText(QString::number(o.JPEGInterval));
    d->suppressNoPosn->setChecked(o.suppressNoPosn != 0);
    d->noTracks->setChecked(o.noTracks != 0);
    d->addCurrentView->setChecked(o.addViewToFilter != 0);
    d->useLocalTime->setChecked(o.localTime != 0);
    d->distKM->setChecked(o.km != 0);
}

// The whole text must be a decimal int: "12" gives 12, "12a" and "5000000000" (too large) give 0,
// and "-5" passes as -5.
static int Number(const QLineEdit *e) {
    bool ok = false;
    const int n = e->text().toInt(&ok, 10);
    return ok ? n : 0;
}

// Called from myaccept only; myreject does nothing, so Cancel leaves the options as they were.
void ReadConfigDialog(const Ui_configDialog *d) {
    Options &o = g_options;
    CopyUtf8(o.ISFilter, d->ISFIlter->text().toUtf8());
    o.retryCount = Number(d->retryCount);
    o.retryInterval = Number(d->retryInterval);
    o.trackExpireTime = Number(d->trackExpireTime);
    o.createJPEG = d->createJPEG->isChecked() ? 1 : 0;
    CopyUtf8(o.JPEGFileName, d->JPEGFileName->text().toUtf8());
    o.JPEGInterval = Number(d->JPEGInterval);
    o.suppressNoPosn = d->suppressNoPosn->isChecked() ? 1 : 0;
    o.noTracks = d->noTracks->isChecked() ? 1 : 0;
    // FilterStep reads this when its countdown ends, so a change also decides a countdown already
    // running.
    o.addViewToFilter = d->addCurrentView->isChecked() ? 1 : 0;
    o.localTime = d->useLocalTime->isChecked() ? 1 : 0;
    o.km = d->distKM->isChecked() ? 1 : 0;
}
