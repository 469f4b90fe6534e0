#include "kestrummain.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QThreadPool>

#include "cfgsort.h"
#include "kestrum.h"
#include "pathtext.h"
#include "xinfostream.h"
#include "xlogger.h"

int kestrumMain(int &argc, char **argv, const std::function<void(Kestrum &)> &shown)
{
    const QString settingsFile = QStringLiteral("./kestrum.cfg");

    // The log comes first so that it also records what the application object reports.
    XLogger::createInstance(0);
    qInstallMessageHandler(messageHandler);

    QApplication app(argc, argv);

    // A missing or broken settings file leaves the defaults. One that is there but did not
    // load is left alone at exit: saving would put the defaults over what the user had.
    // exists() follows links, so a link to a missing file is still created at exit.
    CfgSort *settings = CfgSort::createInstance(0);
    const bool keepFile = settings->loadFile(settingsFile) != 0 && QFileInfo::exists(settingsFile);
    if (keepFile)
        infoLog() << "设置文件读取失败，退出时不会覆盖。文件=" << QFileInfo(settingsFile).absoluteFilePath();

    Kestrum window(nullptr);
    window.show();

    // The application object has taken its own options out of argv, which now lines up with
    // arguments(); on Unix the argument's text names the file only when it holds its bytes.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 2) {
        if (PathText::holds(argv[1]))
            window.openPath(arguments.at(1));
        else
            window.refusePath(argv[1]);
    }
    if (shown)
        shown(window);

    const int exitCode = app.exec();

    // A run that closing the window stopped may still be finishing its project; it reads the
    // settings and writes to the log until it returns.
    QThreadPool::globalInstance()->waitForDone();
    if (!keepFile)
        settings->saveFile(settingsFile);
    CfgSort::destroyInstance();
    XLogger::destroyInstance();
    return exitCode;
}
