#include "xstatusbarlabel.h"

#include <QMouseEvent>

XStatusBarLabel::XStatusBarLabel(QWidget *parent, Qt::WindowFlags f)
    : QLabel(parent, f)
{
}

void XStatusBarLabel::mousePressEvent(QMouseEvent *event)
{
    // The base is left out for every button, so no press travels on to the status bar.
    if (event->button() == Qt::LeftButton)
        emit sign_clicked();
}
