// Storage, start-up failures and option mistakes (migrations and seeding run in every other test).
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "server/command_line.h"
#include "server/storage/migrations.h"
#include "server/storage/sqlite_storage.h"
#include "server_fixture.h"

namespace servertest {
namespace {

namespace storage = storeserver::storage;

// The storage layer alike on both backends.
using Storage = ::testing::TestWithParam<Backend>;

INSTANTIATE_TEST_SUITE_P(Backends, Storage, kBothBackends, backendName);

TEST_P(Storage, BadReadsAndFailedStatementsThrowAndAnUncommittedWriteIsRolledBack) {
  if (const std::string why = backendMissing(GetParam()); !why.empty()) GTEST_SKIP() << why;
  const TempDir dir;
  const TestDatabase database(GetParam(), dir.path(), TestDatabase::Contents::Empty);
  auto db = openDatabase(database.name());
  const auto rows = db->query("SELECT NULL, 'x', ?, 'it''s ?' AS \"odd?\", COUNT(*), SUM(?) FROM (SELECT 1) one",
                              {std::int64_t(-3), std::int64_t(1) << 40});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(storage::integerAt(rows[0], 2), -3);
  EXPECT_EQ(storage::textAt(rows[0], 3), "it's ?") << "a quoted question mark taken for a parameter";
  EXPECT_EQ(storage::integerAt(rows[0], 4), 1);
  EXPECT_EQ(storage::integerAt(rows[0], 5), std::int64_t(1) << 40) << "a sum of whole numbers is a whole number";
  EXPECT_THROW(storage::integerAt(rows[0], 0), storage::Error) << "NULL read as a number";
  EXPECT_THROW(storage::integerAt(rows[0], 1), storage::Error) << "a text read as a number";
  EXPECT_THROW(storage::textAt(rows[0], 2), storage::Error) << "a number read as a text";
  EXPECT_THROW(db->query("SELECT 0.5"), storage::Error) << "a fraction read at all";
  EXPECT_THROW(db->query("SELECT nothing FROM nowhere"), storage::Error);
  EXPECT_THROW(db->execute("SELECT 1; SELECT 2"), storage::Error) << "a second statement ignored";
  EXPECT_THROW(db->query("SELECT ?", {}), storage::Error) << "a parameter left without a value";
  EXPECT_EQ(db->query("SELECT 1").size(), 1u) << "a failure left the connection unusable";

  storage::migrate(*db);
  storage::migrate(*openDatabase(database.name()));  // a second server finds the schema current
  EXPECT_EQ(storage::integerAt(db->query("SELECT version FROM schema_version").at(0), 0),
            storage::currentSchemaVersion());
  try {
    storage::Transaction tx(*db, storage::TxMode::Write);
    db->execute("INSERT INTO stores (store_num, name) VALUES (?, ?)", {std::int64_t(1), std::string("One")});
    db->execute("INSERT INTO stores (store_num, name) VALUES (?, ?)", {std::int64_t(1), std::string("Twice")});
    ADD_FAILURE() << "a second store 1 was accepted";
  } catch (const storage::Error& e) {
    std::string reason = e.what();
    std::transform(reason.begin(), reason.end(), reason.begin(), ::tolower);
    EXPECT_NE(reason.find("unique"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(db->query("SELECT store_num FROM stores").empty()) << "the first insert was kept";
}

// PostgreSQL drops the whole transaction after a failed statement: the commit must not report success.
using PostgresStorage = ::testing::TestWithParam<Backend>;
INSTANTIATE_TEST_SUITE_P(Backends, PostgresStorage, ::testing::Values(Backend::Postgres), backendName);

TEST_P(PostgresStorage, AFailedStartOrStatementLeavesNoTransactionToCommit) {
  if (const std::string why = backendMissing(Backend::Postgres); !why.empty()) GTEST_SKIP() << why;
  const PostgresDatabase database;
  auto db = openDatabase(database.uri());
  // A start locking a table the empty database lacks fails at its first read and leaves no transaction behind.
  EXPECT_THROW(
      {
        const storage::Transaction start(*db, storage::TxMode::Retryable);
        db->query("SELECT 1");
      },
      storage::Error);
  EXPECT_NO_THROW(storage::Transaction(*db, storage::TxMode::Read).commit()) << "the failed start stayed open";
  storage::migrate(*db);
  storage::Transaction broken(*db, storage::TxMode::Write);
  db->execute("INSERT INTO stores (store_num, name) VALUES (2, 'Two')");
  EXPECT_THROW(db->execute("INSERT INTO students (student_id, name) VALUES (?, 'Too long')", {std::string(21, '7')}),
               storage::Error)
      << "a student ID wider than its record";
  EXPECT_THROW(broken.commit(), storage::Error);
  EXPECT_TRUE(openDatabase(database.uri())->query("SELECT store_num FROM stores").empty())
      << "half a failed write was kept";
}

// Two connections to a fresh SQLite file with one table: one writes, the other reads.
class SqliteLog : public ::testing::Test {
 protected:
  void SetUp() override { writer->execute("CREATE TABLE pages (n INTEGER PRIMARY KEY, text TEXT NOT NULL)"); }
  const TempDir dir;
  const TestDatabase database{Backend::Sqlite, dir.path(), TestDatabase::Contents::Empty};
  std::unique_ptr<storage::Connection> writer = openDatabase(database.name());
  std::unique_ptr<storage::Connection> reader = openDatabase(database.name());
};

// The log's writes are gathered until SQLite syncs or names them in its shared index.
TEST_F(SqliteLog, ALargeTransactionAndACommitWithoutSyncAreWholeForAnotherConnection) {
  // Far past the page cache, so pages spill to the log before the commit, in
  // slices of whole multiples of 128 KiB among others.
  {
    storage::Transaction tx(*writer, storage::TxMode::Write);
    for (std::int64_t n = 0; n < 20000; ++n)
      writer->execute("INSERT INTO pages VALUES (?, ?)", {n, std::string(900, 'p')});
    tx.commit();
  }
  EXPECT_EQ(storage::integerAt(reader->query("SELECT COUNT(*), SUM(length(text)) FROM pages").at(0), 1), 20000 * 900);
  // Without a sync at the commit, the frames must still be in the log before
  // another connection can find them.
  writer->execute("PRAGMA synchronous=OFF");
  for (std::int64_t n = 20000; n < 20050; ++n) {
    writer->execute("INSERT INTO pages VALUES (?, ?)", {n, std::string(3000, 'q')});
    const auto rows = reader->query("SELECT length(text) FROM pages WHERE n = ?", {n});
    ASSERT_EQ(rows.size(), 1u) << "row " << n << " committed but not found by another connection";
    EXPECT_EQ(storage::integerAt(rows[0], 0), 3000);
  }
}

// A write lock held past the busy timeout is told apart from other failures, so that beginning is tried again.
TEST_F(SqliteLog, AWriteLockHeldPastTheBusyTimeoutIsBusyAndReadsGoOn) {
  std::string error;
  const auto impatient = storage::openSqlite(database.name(), error, std::chrono::milliseconds(1));
  ASSERT_TRUE(impatient) << error;
  storage::Transaction held(*writer, storage::TxMode::Write);
  EXPECT_THROW(impatient->begin(storage::TxMode::Write), storage::Busy);
  EXPECT_TRUE(impatient->query("SELECT n FROM pages").empty());
}

// Where commits do not wait for the disk (synchronous below FULL), a commit
// whose log cannot be written fails, and no other connection finds it.
TEST_F(SqliteLog, ACommitThatCannotReachTheLogFailsWholeWithoutASyncAtTheCommit) {
  writer->execute("PRAGMA synchronous=NORMAL");
  writer->execute("INSERT INTO pages VALUES (1, 'kept')");

  // A file may grow no further than the log is now (the failed write is
  // answered with an error instead of the signal).
  const auto grown = std::filesystem::file_size(database.name() + "-wal");
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit limit{}, old{};
  getrlimit(RLIMIT_FSIZE, &old);
  limit = old;
  limit.rlim_cur = rlim_t(grown);
  setrlimit(RLIMIT_FSIZE, &limit);
  const bool refused = [&] {
    try {
      writer->execute("INSERT INTO pages VALUES (2, ?)", {std::string(20000, 'x')});
      return false;
    } catch (const storage::Error&) {
      return true;
    }
  }();
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &before, nullptr);

  EXPECT_TRUE(refused) << "a commit whose log could not be written was reported kept";
  const auto first = [&](const char* sql) { return storage::textAt(reader->query(sql).at(0), 0); };
  EXPECT_EQ(first("SELECT group_concat(text) FROM pages"), "kept")
      << "another connection found a commit the log does not hold";
  writer->execute("INSERT INTO pages VALUES (3, 'after')");
  EXPECT_EQ(first("SELECT group_concat(text) FROM pages"), "kept,after");
  EXPECT_EQ(first("PRAGMA integrity_check"), "ok");
}

TEST(StoreServerStart, APortInUseANewerDatabaseOrPlainHttpToOtherHostsIsASentence) {
  TempDir dir;
  storeserver::ServerOptions o;
  o.port = 0;
  o.ioThreads = o.workerThreads = 1;
  o.databasePath = (dir.path() / "store.db").string();
  std::string error;
  auto first = storeserver::StoreServer::start(o, error);
  ASSERT_TRUE(first) << error;
  o.port = first->port();
  EXPECT_FALSE(storeserver::StoreServer::start(o, error));
  EXPECT_TRUE(error.starts_with("Cannot listen on 127.0.0.1:" + std::to_string(o.port) + ": ")) << error;
  first.reset();

  o.port = 0;
  o.address = "0.0.0.0";
  EXPECT_FALSE(storeserver::StoreServer::start(o, error)) << "plain HTTP to every network, unasked";
  EXPECT_TRUE(error.starts_with("Serving plain HTTP on 0.0.0.0 would send the clerks' passwords")) << error;
  o.allowPlainHttp = true;
  EXPECT_TRUE(storeserver::StoreServer::start(o, error)) << error;
  o.address = "127.0.0.1";
  openDatabase(o.databasePath)->execute("UPDATE schema_version SET version = 99");
  EXPECT_FALSE(storeserver::StoreServer::start(o, error)) << "started on a database from a newer version";
  EXPECT_NE(error.find("schema version 99, newer than"), std::string::npos) << error;
}

// However its password is written, a database address is shown with the password masked; one
// whose password libpq would read as another part is refused with how to write it.
TEST(StoreServerStart, ADatabasePasswordIsNeverShown) {
  const std::pair<std::string, std::string> cases[] = {
      {"postgresql://storeserver:k7/Qx+9mZ@wL@127.0.0.1:1/store",
       "Cannot connect to the database postgresql://storeserver:***@127.0.0.1:1/store: its password holds / or @"},
      {"postgresql://storeserver:k7%2FQx%40wL@127.0.0.1:1/store",
       "Cannot connect to the database postgresql://storeserver:***@127.0.0.1:1/store: "},
      {"postgresql://storeserver@127.0.0.1:1/store?password=k7Qx&connect_timeout=5",
       "Cannot connect to the database postgresql://storeserver@127.0.0.1:1/store?password=***&connect_timeout=5: "},
      // A failover pair: both hosts, the one taking writes chosen.
      {"postgresql://storeserver:k7%2FQx%40wL@127.0.0.1:1,127.0.0.1:2/store?target_session_attrs=read-write",
       "Cannot connect to the database postgresql://storeserver:***@127.0.0.1:1,127.0.0.1:2/store"
       "?target_session_attrs=read-write: "},
  };
  for (const auto& [uri, expected] : cases) {
    std::string error;
    EXPECT_FALSE(storeserver::storage::openDatabase(uri, error)) << uri;
    EXPECT_TRUE(error.starts_with(expected)) << error;
    for (const char* part : {"k7", "Qx", "wL"}) EXPECT_EQ(error.find(part), std::string::npos) << error;
  }
}

TEST(CommandLine, MistakesAreNamed) {
  TempDir dir;
  const std::string config = (dir.path() / "bad.conf").string();
  std::ofstream(config) << "port = 80\nthreads = 2\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--port", "65536"}, "\"port\" must be a port number"},
      {{"--workers", "0"}, "\"workers\" must be a number from 1"},
      {{"--port"}, "Option --port needs a value."},
      {{"--config"}, "Option --config needs a value."},
      {{"--verison"}, "Unknown option \"verison\"."},
      {{"copy"}, "copy needs the new database to copy the store into"},
      {{"--config", config}, config + " line 2: Unknown option \"threads\"."},
      {{"--config", (dir.path() / "none.conf").string()}, "Cannot read the configuration file"},
      {{"backup"}, "backup needs the file to write the copy to"},
      {{"backup", "--database", "store.db"}, "backup needs the file to write the copy to"},
      {{"--port", "80", "backup", "copy.db"}, "Unexpected argument \"backup\"."},
      {{"--tls-cert="}, "\"tls-cert\" must be a certificate file"},
      {{"--trusted-balancers", "10.0.8.0/24,10.0.9.1/24"}, "(\"10.0.9.1/24\" is none)"},
  };
  for (const auto& [args, expected] : cases) {
    std::string error;
    EXPECT_FALSE(storeserver::parseCommandLine(args, error)) << args[0];
    EXPECT_NE(error.find(expected), std::string::npos) << args[0] << " -> " << error;
  }
}

}  // namespace
}  // namespace servertest
