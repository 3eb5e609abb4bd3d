// One instance per user: a second start of the program ends at once,
// without a window and without a word.
#include <QProcess>
#include <QtTest>

#include "app/SingleInstance.h"

class InstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void secondStartEndsAtOnce() {
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    app::TSingleInstance first(runtime.path());
    QVERIFY(first.Acquire());
    QVERIFY(first.LockPath().endsWith("/OmbrelDataBurner.lock"));
    QVERIFY(QFile::exists(first.LockPath()));

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    second.start(OMBREL_APP_PATH, {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());

    // Within one process too, the lock is held once.
    app::TSingleInstance again(runtime.path());
    QVERIFY(!again.Acquire());
  }

  void lockLeftByAnEndedProgramIsTakenOver() {
    QTemporaryDir runtime;
    {
      app::TSingleInstance ended(runtime.path());
      QVERIFY(ended.Acquire());
    }
    app::TSingleInstance next(runtime.path());
    QVERIFY(next.Acquire());
  }
};

QTEST_MAIN(InstanceTest)
#include "instance_test.moc"
