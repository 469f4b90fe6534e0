#pragma once

#include <QLabel>

class QMouseEvent;

// A status-bar label that reports a press of the left mouse button.
class XStatusBarLabel : public QLabel
{
    Q_OBJECT

public:
    explicit XStatusBarLabel(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

Q_SIGNALS:
    void sign_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
