// The main window's form, menus, status bar, slot order, title and closing.
#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include "app/options.h"
#include "app/settings.h"
#include "app/vozedidaz.h"
#include "map/map_view.h"
#include "tests/support/fake_host.h"
#include "tests/support/region_fixture.h"

// Drives one real main window, built over a fixture host region, through its object names, menu
// actions and meta-object. The window and the region are made once in initTestCase and shared by
// the cases, which Qt Test runs in the order they are declared. A case that changes shared state,
// such as the window's size, PATH or g_options, therefore puts it back for those that follow, and
// the case that closes the window stands last.
class TestMainWindow : public QObject {
    Q_OBJECT

public slots:
    // Public, because Qt Test runs private slots as test cases. QDesktopServices calls it by name
    // once it is registered as the handler for a scheme.
    void openUrl(const QUrl &url) { opened_ << url; }

private:
    QList<QUrl> opened_;

    // Working directory and config home of the process for the whole run.
    QTemporaryDir dir_;
    RegionFixture *region_ = nullptr;
    VoZEDIDAZ *window_ = nullptr;

private slots:
    // The environment, the working directory and the stale label values must all be in place
    // before the window is constructed, because it reads its surroundings and attaches to the
    // region from then on.
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        region_ = new RegionFixture;
        // Left by an earlier run: each names the other's label of that run. Taken as they
        // are, G0ABC would build the first label and G0XYZ would then show it as its own.
        region_->writer().AddStation("G0ABC")->labelImage = 2;
        region_->writer().AddStation("G0XYZ")->labelImage = 1;
        window_ = new VoZEDIDAZ;
    }
    void cleanupTestCase() {
        // The window goes first, while the region it was built over still exists.
        delete window_;
        delete region_;
    }

    void titleAndForm() {
        QCOMPARE(window_->windowTitle(), QString("VoZEDIDAZ Version 0.0.0.6"));
        QCOMPARE(window_->objectName(), QString("VoZEDIDAZClass"));
        QVERIFY(window_->findChild<QWidget *>("centralWidget"));
        QScrollArea *area = window_->findChild<QScrollArea *>("scrollArea");
        QVERIFY(area);
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(area->widget()->objectName(), QString("scrollAreaWidgetContents"));
        QCOMPARE(area->widget()->geometry(), QRect(0, 0, 2048, 2048));
        QWidget *map = window_->findChild<QWidget *>("mapLabel");
        QVERIFY(map);
        QCOMPARE(map->geometry(), QRect(0, 0, 2048, 2048));
        // Without tracking, Qt delivers move events to a widget only while a mouse button is held.
        QVERIFY(map->hasMouseTracking());
        QVERIFY(window_->findChild<QToolBar *>("mainToolBar"));
        QCOMPARE(window_->geometry(), QRect(100, 100, 788, 788));
    }

    // The fixture stored 2 for G0ABC and 1 for G0XYZ, so finding 1 and 2 here cannot be the result
    // of keeping the old values.
    void labelImagesEmptiedAtAttach() {
        // The slots now hold the labels this process built on its first draw, in list order.
        QCOMPARE(region_->writer().FindStation("G0ABC")->labelImage, 1u);
        QCOMPARE(region_->writer().FindStation("G0XYZ")->labelImage, 2u);
    }

    void menusInOrder() {
        QStringList top;
        for (QAction *a : window_->menuBar()->actions()) top << a->text();
        // A failed QCOMPARE returns from the case, so the indexes 5 and 6 below are used only once
        // the top level is known to hold seven entries in this order.
        QCOMPARE(top, QStringList({"&Basic Setup", "&Messages", "&Stations", "Zoom &In", "Zoom &Out",
                                   "&Actions", "&Help"}));
        QStringList actions, help;
        for (QAction *a : window_->menuBar()->actions()[5]->menu()->actions()) actions << a->text();
        for (QAction *a : window_->menuBar()->actions()[6]->menu()->actions()) help << a->text();
        QCOMPARE(actions, QStringList({"Send Beacons", "Add current Map view to IS Filter", "Home"}));
        QCOMPARE(help, QStringList({"Online Help", "About"}));
    }

    void beaconMenuReachesHost() {
        // Zeroed first, so that the count of 1 stands for this one trigger alone.
        g_beaconsToHost = 0;
        window_->menuBar()->actions()[5]->menu()->actions()[0]->trigger();
        QCOMPARE(g_beaconsToHost, 1);
    }

    void statusFieldsInOrder() {
        // Permanent widgets are laid out left to right in the order they were added.
        QList<QLabel *> labels = window_->statusBar()->findChildren<QLabel *>();
        // Wide enough to spread the labels out, and activate() applies the layout at once, without
        // waiting for the event loop. Both are needed before the x positions are compared.
        window_->resize(1400, 700);
        window_->statusBar()->layout()->activate();
        // findChildren returns the labels in object tree order, which need not be the order on
        // screen.
        std::sort(labels.begin(), labels.end(),
                  [](QLabel *a, QLabel *b) { return a->geometry().x() < b->geometry().x(); });
        QStringList ordered;
        for (QLabel *l : labels)
            if (!l->objectName().isEmpty()) ordered << l->objectName();
        // The host's state on the left, in the status bar's normal area, then the five fields.
        QCOMPARE(ordered, QStringList({"hostStateLabel", "positionLabel", "stationCountLabel",
                                       "zoomLabel", "tileQueueLabel", "attributionLabel"}));
        QVERIFY(window_->findChild<QLabel *>("hostStateLabel")->text().isEmpty());
        // After the sort the last label is the rightmost one.
        QVERIFY(labels.last()->text().contains("OpenStreetMap"));
        QVERIFY(labels.last()->text().contains("OpenMapTiles"));
        window_->setGeometry(100, 100, 788, 788);
    }

    // Pins the order, the access and the exact signatures of the window's slots. The signatures
    // are in Qt's normalised form, without spaces or parameter names, so adding, moving or
    // retyping a slot means changing this list too.
    void slotsInDeclarationOrder() {
        const QStringList expected = {
            "stnDoubleClicked(int,int)", "itemClicked(int,int)", "VBarChanged(int)",
            "HBarChanged(int)", "MyTimer2()", "MyTimer()", "ZoomIn()", "ZoomOut()", "Setup()",
            "myaccept()", "myreject()", "Messages()", "clearTX()", "clearRX()",
            "cellDoubleClicked(int,int)", "stateChanged(int)", "returnPressed()", "Stations()",
            "callClicked(int,int)", "sendBeacon()", "FilterView()", "Home()", "OnlineHelp()",
            "About()"};
        const QMetaObject *mo = &VoZEDIDAZ::staticMetaObject;
        QStringList found;
        // Starting at methodOffset() leaves out the methods inherited from the base classes.
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() == QMetaMethod::Slot) {
                QCOMPARE(m.access(), QMetaMethod::Private);
                found << QString::fromLatin1(m.methodSignature());
            }
        }
        QCOMPARE(found, expected);
    }

    void onlineHelpOpensTheShippedPage() {
        // From here on, file URLs that are opened through QDesktopServices go to openUrl instead
        // of a browser.
        QDesktopServices::setUrlHandler("file", this, "openUrl");
        const QString dir = QCoreApplication::applicationDirPath() + "/help";
        QVERIFY(QDir().mkpath(dir));
        QFile page(dir + "/index.html");
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html>guide</html>");
        page.close();
        // canonicalFilePath() resolves symbolic links and gives an empty string for a missing
        // file, so the page has to be written before this.
        const QUrl shipped = QUrl::fromLocalFile(QFileInfo(page).canonicalFilePath());
        g_options.helpUrl.clear();
        QMetaObject::invokeMethod(window_, "OnlineHelp");
        // This page is never created: a configured page is passed on even if no such file exists.
        g_options.helpUrl = dir + "/other.html";
        QMetaObject::invokeMethod(window_, "OnlineHelp");
        // The handler and the help directory are removed before the comparisons, since a failed
        // one would return and leave them behind.
        QDesktopServices::unsetUrlHandler("file");
        QDir(dir).removeRecursively();
        QCOMPARE(opened_.size(), 2);
        QCOMPARE(opened_[0], shipped);
        QCOMPARE(opened_[1].toLocalFile(), dir + "/other.html");
    }

    // Without a browser (no launcher on the PATH) a box names the guide's file.
    void onlineHelpWithoutBrowserNamesTheGuide_data() {
        QTest::addColumn<QString>("helpUrl");
        QTest::addColumn<QString>("named");
        const QString shipped = QCoreApplication::applicationDirPath() + "/help/index.html";
        QTest::newRow("the shipped guide") << QString() << shipped;
        QTest::newRow("a page of the settings file") << QString("http://127.0.0.1:9/guide.html")
                                                     << QString("http://127.0.0.1:9/guide.html");
    }
    // PATH points to an empty directory, so no launcher can be found and OnlineHelp falls back to
    // a modal box. That box blocks the call, so a timer running in the box's own event loop reads
    // its text and closes it.
    void onlineHelpWithoutBrowserNamesTheGuide() {
        QFETCH(QString, helpUrl);
        QFETCH(QString, named);
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toUtf8());
        g_options.helpUrl = helpUrl;
        QString text;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            // Until the box is up there is no modal message box to cast to, and the next tick, 20
            // ms later, tries again.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                box->accept();
            }
        });
        poll.start(20);
        QMetaObject::invokeMethod(window_, "OnlineHelp");  // returns when the box is closed
        poll.stop();
        // Restored before the check, which may return early.
        qputenv("PATH", path);
        g_options.helpUrl.clear();
        QVERIFY2(text.contains(named), qPrintable(text));
    }

    void closeWritesAllKeys() {
        // With the old file gone, the keys counted below can only come from closing the window.
        QFile::remove(SettingsFileName());
        window_->close();
        QSettings s(SettingsFileName(), QSettings::IniFormat);
        QCOMPARE(s.allKeys().size(), 28);
        QCOMPARE(s.value("WindowWidth").toInt(), window_->geometry().width());
        QCOMPARE(s.value("Split").toInt(), 100);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
