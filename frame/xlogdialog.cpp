#include "xlogdialog.h"

#include <QShowEvent>

#include "ui_xlogdialog.h"
#include "xlogger.h"

XLogDialog::XLogDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_XLogDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
}

XLogDialog::~XLogDialog()
{
    delete ui;
}

void XLogDialog::showEvent(QShowEvent *event)
{
    Q_UNUSED(event);
    // Every show, the first and each one after a close, presents the log as it is now.
    on_btLoadLog_clicked();
}

void XLogDialog::on_btLoadLog_clicked()
{
    XLogger *log = XLogger::instance();
    if (!log)
        return;
    ui->teLog->clear();
    const QStringList lines = log->lines();
    for (const QString &line : lines)
        ui->teLog->append(line);
}

void XLogDialog::on_btClose_clicked()
{
    // Hides only: the frame keeps the dialog for its next request.
    close();
}
