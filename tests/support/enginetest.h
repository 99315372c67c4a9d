#ifndef ENGINETEST_H
#define ENGINETEST_H

#include <QObject>

#include <memory>

class ScopedWorkDir;

// The base of a QtTest class whose every test function runs once per engine
// (EngineCase's rows "SQLite" and "PostgreSQL"). Before each case a new
// temporary directory is current and DatabaseTarget::current() is an empty
// record of the row's engine; after it, the class's own cleanup runs, every
// named connection is removed, SQLite's database.db is the target again and
// the directory is gone.
//
//   class tst_Something : public EngineTest
//   {
//       Q_OBJECT
//
//   private slots:
//       void somethingStored();
//
//   private:
//       void initRecord() override;    // e.g. open a DataBase, add rows
//       void cleanupRecord() override; // close what initRecord() opened
//   };
//
// init(), cleanup() and initTestCase_data() are this class's and final, so a
// test class cannot replace them by mistake. The hooks are plain functions:
// declared as slots they would run as tests of their own, and the test case
// fails at its start instead.
class EngineTest : public QObject
{
    Q_OBJECT

protected:
    explicit EngineTest(QObject *parent = nullptr);
    ~EngineTest() override;

    // Once the empty record is current, before each test function.
    virtual void initRecord() {}
    // After each test function whose init passed, before the connections
    // are removed.
    virtual void cleanupRecord() {}

    // Whether the case runs on the PostgreSQL server.
    static bool isServer();

    // For a test that writes a database.db of its own (one of an earlier
    // version): cleanupRecord(), the connections removed, SQLite's
    // database.db the target, and a new empty directory current; false when
    // no directory could be made. The cleanup after the test runs as after
    // any other.
    [[nodiscard]] bool startOverInNewDirectory();

private slots:
    virtual void initTestCase_data() final;
    virtual void init() final;
    virtual void cleanup() final;

private:
    std::unique_ptr<ScopedWorkDir> workDir;
};

#endif // ENGINETEST_H
