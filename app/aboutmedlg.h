#pragma once

#include <QDialog>

class Ui_AboutMeDlg;

// The About dialog: title and version, picture, home page, backup warning and history.
class AboutMeDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AboutMeDlg(QWidget *parent = nullptr);
    ~AboutMeDlg() override;

private:
    Ui_AboutMeDlg *ui;
};
