/*
 * Drives EngineCase from QtTest's hooks: each case gets a fresh working directory and an empty
 * record before initRecord(). After it, cleanupRecord() runs, the record ends and the directory
 * goes.
 */
#include "enginetest.h"

#include "support/enginecase.h"
#include "support/testsupport.h"

#include <QMetaObject>
#include <QTest>

EngineTest::EngineTest(QObject *parent)
    : QObject(parent)
{
}

EngineTest::~EngineTest() = default;

bool EngineTest::isServer()
{
    return EngineCase::isServer();
}

void EngineTest::initTestCase_data()
{
    // Declared as slots, the hooks would be found by meta-object lookup and run as tests, so the
    // test case fails here instead.
    for (const char *hook : {"initRecord()", "cleanupRecord()"}) {
        if (metaObject()->indexOfMethod(hook) >= 0)
            QFAIL(qPrintable(QStringLiteral("%1 is declared as a slot; declare it under private:").arg(hook)));
    }
    EngineCase::addRows();
}

void EngineTest::init()
{
    // Made current first: on SQLite the record emptied is ./database.db.
    workDir = std::make_unique<ScopedWorkDir>();
    QVERIFY(workDir->isValid());
    QFETCH_GLOBAL(int, engine);
    QString problem;
    QVERIFY2(EngineCase::beginEmpty(engine, &problem), qPrintable(problem));
    initRecord();
}

void EngineTest::cleanup()
{
    cleanupRecord();
    EngineCase::end();
    // The directory is removed last, after end() has closed the connections that use database.db
    // inside it.
    workDir.reset();
}

bool EngineTest::startOverInNewDirectory()
{
    cleanup();
    workDir = std::make_unique<ScopedWorkDir>();
    return workDir->isValid();
}
