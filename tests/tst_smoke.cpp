/*
 * A single always-passing test, showing the test harness builds and runs.
 */
#include <QtTest>
class tst_smoke : public QObject { Q_OBJECT private Q_SLOTS: void t() { QVERIFY(true); } };
QTEST_GUILESS_MAIN(tst_smoke)
#include "tst_smoke.moc"
