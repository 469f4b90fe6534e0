#pragma once

#include <QDialog>

class QShowEvent;
class Ui_XLogDialog;

// A non-modal view of the in-memory log, oldest line first. It shows a snapshot taken at
// each show and at each press of its reload button; it does not follow the log by itself.
class XLogDialog : public QDialog
{
    Q_OBJECT

public:
    explicit XLogDialog(QWidget *parent = nullptr);
    ~XLogDialog() override;

protected:
    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void on_btLoadLog_clicked();
    void on_btClose_clicked();

private:
    Ui_XLogDialog *ui;
};
