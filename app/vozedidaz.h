// The main window: the map, menus and status bar, the timers, and every slot through which
// menus, dialogs, scroll bars and timers reach the subsystems.
#pragma once

#include <QMainWindow>
#include <QPixmap>

class QCloseEvent;
class QResizeEvent;
class QTimer;

class VoZEDIDAZ : public QMainWindow {
    Q_OBJECT

public:
    explicit VoZEDIDAZ(QWidget *parent = nullptr);
    ~VoZEDIDAZ() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void stnDoubleClicked(int row, int col);
    void itemClicked(int row, int col);
    void VBarChanged(int val);
    void HBarChanged(int val);
    void MyTimer2();
    void MyTimer();
    void ZoomIn();
    void ZoomOut();
    void Setup();
    void myaccept();
    void myreject();
    void Messages();
    void clearTX();
    void clearRX();
    void cellDoubleClicked(int row, int col);
    void stateChanged(int);
    void returnPressed();
    void Stations();
    void callClicked(int row, int column);
    void sendBeacon();
    void FilterView();
    void Home();
    void OnlineHelp();
    void About();

private:
    void setupForm();
    void buildMenus();
    void buildStatusBar();

    QPixmap MapImage;
    QPixmap MapTiles;  // the tiles of MapImage without the stations
    QPixmap missingTile_;
    QPixmap outsideTile_;
    QTimer *tickTimer_ = nullptr;
};

// The main window that receives the dialogs' signals (set by its constructor).
extern VoZEDIDAZ *g_mainWindow;

// Takes the main window's client geometry into the options and the view, then saves the
// settings file.
void SaveWindowSettings(QWidget *window);

// The version shown in the title and the about box.
constexpr const char *kVersion = "0.0.0.6";
