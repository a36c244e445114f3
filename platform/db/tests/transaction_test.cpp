/*
 * Tests how Transaction commits, rolls back and nests, what checkFile reports for bad files, and
 * how opening behaves while a file is locked. The transaction tests share one open Database and
 * count the rows of Styles after each scope ends. In the lock tests a second connection takes the
 * file exclusively and a thread commits it after a delay, while the main thread is inside the call
 * under test.
 */
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "db_fixture.h"

namespace zk::db {
namespace {

using test::DbFiles;

class TransactionTest : public DbFiles {
 protected:
  void SetUp() override {
    DbFiles::SetUp();
    db.open(styles, Database::Kind::Styles);
  }
  // Counts through the same connection that writes, so rows of a transaction still open are
  // included.
  long styleCount() {
    Recordset rs(db, "[Styles]");
    rs.open();
    return rs.recordCount();
  }
  void addStyle(int id) {
    db.execute({"INSERT INTO Styles(StyleID, Name) VALUES (?, 'x')", {Value(std::int64_t{id})}});
  }
  Database db;
};

TEST_F(TransactionTest, CommitKeepsAndAnUncommittedOneRollsBack) {
  {
    // The block ends the life of tx before the checks that follow it.
    Transaction tx(db);
    EXPECT_TRUE(tx.owns());
    EXPECT_TRUE(db.inTransaction());
    addStyle(1);
    tx.Commit();
    EXPECT_FALSE(tx.owns());
  }
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(styleCount(), 1);

  try {
    Transaction tx(db);
    addStyle(2);
    addStyle(2);  // the key again: the error leaves the transaction uncommitted
    tx.Commit();
    ADD_FAILURE() << "the second row was taken";
  } catch (const Error&) {}
  EXPECT_FALSE(db.inTransaction());
  // The first insert of style 2 had succeeded and was rolled back with the failed one, which
  // leaves style 1 from the block above.
  EXPECT_EQ(styleCount(), 1);
}

TEST_F(TransactionTest, AnInnerOneJoinsAndEndsNothing) {
  {
    Transaction outer(db);
    addStyle(1);
    {
      Transaction inner(db);
      EXPECT_FALSE(inner.owns());
      addStyle(2);
      inner.Commit();
    }
    {
      Transaction inner(db);  // dropped uncommitted: the outer one goes on
      addStyle(3);
    }
    EXPECT_TRUE(db.inTransaction());
    // Style 3 is still there: dropping an inner transaction doesn't undo its own rows. They stand
    // or fall with the outer one.
    EXPECT_EQ(styleCount(), 3);
  }
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(styleCount(), 0);  // the outer one was not committed
}

TEST_F(TransactionTest, AClosedDatabaseHasNone) {
  db.close();
  EXPECT_FALSE(db.inTransaction());
  // The braces matter: as a statement, Transaction(db) would declare a variable named db instead
  // of using the member.
  EXPECT_THROW(Transaction{db}, Error);
}

TEST_F(DbFiles, FileCheckNamesTheFileAndWhatIsWrong) {
  constexpr const char* kTables[] = {"Styles", "Patterns"};
  EXPECT_NO_THROW(checkFile(styles, "styles database", kTables));

  // Returns the error text, or "no error" when nothing is thrown, so a check that wrongly passes
  // shows up as a mismatch.
  const auto message = [&](const std::filesystem::path& p, std::span<const char* const> tables) {
    try {
      checkFile(p, "styles database", tables);
    } catch (const Error& e) { return std::string(e.what()); }
    return std::string("no error");
  };
  const std::string named = "The styles database " + styles.string();
  constexpr const char* kMissing[] = {"Styles", "Nowhere"};
  EXPECT_EQ(message(styles, kMissing), named + " lacks the table \"Nowhere\".");
  // rfind with position 0 tests for a prefix; the reason inside the parentheses is left open.
  EXPECT_EQ(message(dir / "absent.db", kTables)
                .rfind("The styles database " + (dir / "absent.db").string() + " cannot be opened (", 0),
            0u);

  {
    // in together with out keeps the existing content, where out alone would empty the file. The
    // first 4096 bytes, header included, stay intact, so the damage lies behind a valid header.
    std::fstream f(styles, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    const std::string junk(4096, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  EXPECT_NE(message(styles, kTables).find(named + " is damaged ("), std::string::npos);

  const auto text = dir / "text.db";
  std::ofstream(text) << "not a database at all, but long enough to have a header of sixteen bytes";
  EXPECT_EQ(message(text, kTables).rfind("The styles database " + text.string() + " cannot be read (", 0), 0u);
}

TEST_F(DbFiles, FileCheckWaitsForAWriterThatHoldsTheFileBriefly) {
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(styles.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // With a rollback journal an exclusive lock shuts out readers too; in WAL mode they could read
  // on and nothing would have to wait.
  ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  });
  constexpr const char* kTables[] = {"Styles"};
  EXPECT_NO_THROW(checkFile(styles, "styles database", kTables));
  // The thread uses writer, so it must end before the connection is closed.
  release.join();
  sqlite3_close_v2(writer);
}

// Opening while another process holds the file for longer than one busy wait: the open waits as
// a transaction's start does, for either file of the pair.
TEST_F(DbFiles, OpeningWaitsForAWriterThatHoldsTheFileLongerThanOneBusyWait) {
  for (bool attach : {false, true}) {
    SCOPED_TRACE(attach ? "attached" : "opened");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(user.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::thread release([writer] {
      // Half as long again as one busy wait: a timeout of 1000 ms would give a lock of 1500 ms, so
      // a single wait runs out before the commit.
      std::this_thread::sleep_for(std::chrono::milliseconds(kBusyTimeoutMs * 3 / 2));
      sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    });
    Database db;
    if (attach) {
      db.open(styles, Database::Kind::Styles);
      EXPECT_NO_THROW(db.attachUser(user));
    } else {
      EXPECT_NO_THROW(db.open(user, Database::Kind::UserBanks));
    }
    release.join();
    db.close();
    sqlite3_close_v2(writer);
  }
}

}  // namespace
}  // namespace zk::db
