// The Basic Setup dialog against the real main window: what it shows, OK, Cancel.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "app/options.h"
#include "app/settings.h"
#include "app/vozedidaz.h"
#include "setup/config_dialog.h"
#include "tests/support/fake_host.h"
#include "tests/support/region_fixture.h"

// Drives the Basic Setup dialog through the real main window, whose slots are invoked by name, and
// checks the three places its fields can end up: g_options, the settings file and the messages
// recorded in g_sentToHost. One window serves all tests, and g_options is not reset between them,
// so a test sets the options it depends on. The host region has to exist before the window and
// outlive it.
class TestSetupDialog : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    RegionFixture *region_ = nullptr;
    VoZEDIDAZ *window_ = nullptr;

    // The slot runs before invokeMethod returns, as both are in one thread, so configDialog
    // already points to the dialog now open, whether new or shown before.
    Ui_configDialog *open() {
        QMetaObject::invokeMethod(window_, "Setup");
        return configDialog;
    }

private slots:
    void initTestCase() {
        // Set before the window is built, so that settings kept under the user's configuration or
        // the current directory go to the temporary one.
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        region_ = new RegionFixture;
        window_ = new VoZEDIDAZ;
    }
    void cleanupTestCase() {
        // Reverse order of creation: the window goes while its region still exists.
        delete window_;
        delete region_;
    }
    void init() {
        g_sentToHost.clear();
        // With the file gone before each test, finding it afterwards proves that this test's
        // dialog saved it.
        QFile::remove(SettingsFileName());
    }

    void widgetsNamedPlacedAndTitled() {
        Ui_configDialog *d = open();
        QCOMPARE(d->objectName(), QString("configDialog"));
        QCOMPARE(d->windowTitle(), QString("VUVERER Basic Setup"));
        QCOMPARE(d->size(), QSize(715, 394));
        QCOMPARE(d->parentWidget(), static_cast<QWidget *>(window_));
        // findChild matches the object name exactly, capitals included; under another spelling it
        // returns null and the test crashes here instead of failing.
        QCOMPARE(d->findChild<QLineEdit *>("ISFIlter")->geometry(), QRect(92, 100, 395, 20));
        QCOMPARE(d->findChild<QCheckBox *>("suppressNoPosn")->text(),
                 QString("Supress Stations with zero Lat/Lon"));
        QCOMPARE(d->findChild<QWidget *>("layoutWidget")->geometry(), QRect(142, 334, 351, 33));
        QCOMPARE(d->okButton->text(), QString("OK"));
        QCOMPARE(d->cancelButton->text(), QString("Cancel"));
        d->close();
    }

    void showsCurrentOptions() {
        strcpy(g_options.ISFilter, "r/51/0/100");
        g_options.trackExpireTime = 1440;
        g_options.km = 1;
        Ui_configDialog *d = open();
        QCOMPARE(d->ISFIlter->text(), QString("r/51/0/100"));
        QCOMPARE(d->trackExpireTime->text(), QString("1440"));
        // Not set by this test: 4 is the value the options already hold.
        QCOMPARE(d->retryCount->text(), QString("4"));
        QVERIFY(d->distKM->isChecked());
        QVERIFY(d->statusMsg->text().isEmpty());
        d->close();
    }

    void okReadsSendsAndSaves() {
        strcpy(g_options.ISFilter, "");
        Ui_configDialog *d = open();
        d->ISFIlter->setText("m/50");
        // Text that is not a number is read as 0, checked below; the dialog still closes and saves
        // the other fields.
        d->trackExpireTime->setText("abc");
        d->JPEGInterval->setText("60");
        d->addCurrentView->setChecked(true);
        QTest::mouseClick(d->okButton, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(g_options.trackExpireTime, 0);
        QCOMPARE(g_options.JPEGInterval, 60);
        QCOMPARE(g_options.addViewToFilter, 1);
        // The filter goes without the area, whatever the option says.
        QCOMPARE(g_sentToHost.size(), 1);
        QCOMPARE(g_sentToHost[0].first, QByteArray("filter m/50"));
        // Read through a new QSettings on the file, so the check covers what was stored and not
        // just g_options.
        QSettings s(SettingsFileName(), QSettings::IniFormat);
        QCOMPARE(s.value("ISFilter").toString(), QString("m/50"));
        QCOMPARE(s.value("JPEGInterval").toInt(), 60);
    }

    void emptyFilterSendsNothing() {
        Ui_configDialog *d = open();
        d->ISFIlter->clear();
        QTest::mouseClick(d->okButton, Qt::LeftButton);
        QVERIFY(g_sentToHost.isEmpty());
        // An empty filter holds back only the message; the settings are saved all the same.
        QVERIFY(QFile::exists(SettingsFileName()));
    }

    void cancelChangesAndSavesNothing() {
        g_options.JPEGInterval = 300;
        Ui_configDialog *d = open();
        d->JPEGInterval->setText("5");
        QTest::mouseClick(d->cancelButton, Qt::LeftButton);
        // The 5 typed into the field must not reach g_options, which changes on OK and not while
        // typing.
        QCOMPARE(g_options.JPEGInterval, 300);
        QVERIFY(!QFile::exists(SettingsFileName()));
        QVERIFY(g_sentToHost.isEmpty());
    }

    // OK reads the dialog last built: asking again while one is open must not build another,
    // or OK in the first would send and save the second's fields.
    void oneDialogAtATime() {
        Ui_configDialog *first = open();
        first->ISFIlter->setText("m/1 WANTED");
        QCOMPARE(open(), first);
        QVERIFY(first->isVisible());
        const QList<Ui_configDialog *> all = window_->findChildren<Ui_configDialog *>();
        // Counts visible dialogs only, because closed ones from earlier tests may still be
        // children of the window.
        QCOMPARE(int(std::count_if(all.begin(), all.end(),
                                   [](Ui_configDialog *d) { return d->isVisible(); })),
                 1);
        QTest::mouseClick(first->okButton, Qt::LeftButton);
        QCOMPARE(g_sentToHost.size(), 1);
        QCOMPARE(g_sentToHost[0].first, QByteArray("filter m/1 WANTED"));
        // Closed, it is never shown again: the next request builds a new one.
        Ui_configDialog *next = open();
        QVERIFY(next != first);
        // The new dialog is filled from g_options, where OK in the first one stored this text.
        QCOMPARE(next->ISFIlter->text(), QString("m/1 WANTED"));
        next->close();
    }

    void filterViewSendsAreaAlways() {
        strcpy(g_options.ISFilter, "");
        g_options.addViewToFilter = 0;
        QMetaObject::invokeMethod(window_, "FilterView");
        QCOMPARE(g_sentToHost.size(), 1);
        // The area goes out although addViewToFilter is 0. The two spaces come from the empty
        // filter text: one ends the command word, one begins the area. The numbers are left
        // unchecked, as they depend on the window's view.
        QVERIFY(g_sentToHost[0].first.startsWith("filter  a/"));
        QCOMPARE(g_sentToHost[0].second, QByteArray("SERVER"));
    }
};

QTEST_MAIN(TestSetupDialog)
#include "test_setup_dialog.moc"
