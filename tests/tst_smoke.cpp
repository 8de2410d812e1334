/*
 * Passes as soon as the test binary links and runs.
 */
#include <QtTest>

class TestSmoke : public QObject
{
    Q_OBJECT
private slots:
    void builds() { QVERIFY(true); }
};

// Creates a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSmoke)
#include "tst_smoke.moc"
