// The Basic Setup dialog: its widgets, their layout and texts.
#pragma once

#include <QDialog>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class Ui_configDialog : public QDialog {
    Q_OBJECT

public:
    explicit Ui_configDialog(QWidget *parent = nullptr) : QDialog(parent) {}

    QWidget *layoutWidget;
    QHBoxLayout *hboxLayout;
    QPushButton *okButton;
    QPushButton *cancelButton;
    QLineEdit *trackExpireTime;
    QLineEdit *retryCount;
    QLineEdit *retryInterval;
    QLineEdit *ISFIlter;
    QLineEdit *JPEGInterval;
    QLineEdit *JPEGFileName;
    QCheckBox *noTracks;
    QCheckBox *addCurrentView;
    QLabel *label;
    QLabel *label_2;
    QLabel *label_3;
    QLabel *label_4;
    QLabel *label_5;
    QLabel *label_10;
    QLabel *label_11;
    QLineEdit *statusMsg;
    QCheckBox *suppressNoPosn;
    QCheckBox *useLocalTime;
    QCheckBox *distKM;
    QCheckBox *createJPEG;

    void setupUi(QDialog *configDialog);
    void retranslateUi(QDialog *configDialog);
};

// The dialog last built by Setup; nullptr until the first.
extern Ui_configDialog *configDialog;

// Fills the fields from the options.
void FillConfigDialog(Ui_configDialog *d);

// Reads the fields into the options, in the dialog's order; a number field that is not a
// number gives 0. Returns nothing; the caller sends the filter and saves.
void ReadConfigDialog(const Ui_configDialog *d);
