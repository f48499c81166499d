// Loading the TLS module: the program's own is used; a module of another version, one from before
// the version was carried, and a library that is no TLS module are refused with the reason, and
// nothing of them is called (the stand-ins abort when their engine is asked for).
#include "platform/tls/TlsEngine.h"

#include <QTest>

class TestTlsModule : public QObject {
    Q_OBJECT

private slots:
    void programsOwnModule()
    {
        QString problem;
        TlsEngine *engine = LoadTlsModule(QStringLiteral(QUENBY_TLS_MODULE_PATH), &problem);
        QVERIFY2(engine, qPrintable(problem));
        int trusted = -1;
        QVERIFY(engine->StartClient(QStringLiteral("localhost"), {}, &trusted));
        QCOMPARE(trusted, 0);
    }

    void othersRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("problem");
        const QString version = QString::number(kTlsModuleVersion);
        const QString newer = QStringLiteral(QUENBY_NEWER_TLS_MODULE_PATH);
        QTest::newRow("another version") << newer
                                         << QStringLiteral(
                                                "the TLS module %1 is of version %2, where this program needs "
                                                "version %3: install the module that came with the program")
                                                .arg(newer, QString::number(kTlsModuleVersion + 1), version);
        const QString older = QStringLiteral(QUENBY_UNVERSIONED_TLS_MODULE_PATH);
        QTest::newRow("from before the version")
            << older
            << QStringLiteral("the TLS module %1 is of version 1, where this program "
                              "needs version %2: install the module that came with "
                              "the program")
                   .arg(older, version);
        const QString stranger = QStringLiteral(QUENBY_NOT_A_TLS_MODULE_PATH);
        QTest::newRow("no TLS module") << stranger << QStringLiteral("%1 is not Quenby's TLS module").arg(stranger);
        QTest::newRow("no library") << QStringLiteral(QUENBY_SOURCE_DIR "/README.md")
                                    << QStringLiteral("the TLS module could not be loaded: ");
    }
    void othersRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, problem);
        QString found;
        QCOMPARE(LoadTlsModule(file, &found), nullptr);
        QVERIFY2(found.startsWith(problem), qPrintable(found));
    }
};

QTEST_GUILESS_MAIN(TestTlsModule)
#include "test_tls_module.moc"
