#include "aboutmedlg.h"

#include "ui_aboutmedlg.h"

AboutMeDlg::AboutMeDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_AboutMeDlg)
{
    // The picture lives in a static library, whose resource nothing else would register.
    // Registering it again is harmless.
    Q_INIT_RESOURCE(kestrum);
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    ui->lb2->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

AboutMeDlg::~AboutMeDlg()
{
    delete ui;
}
