// The facade's ownership rules over a back end that counts its releases.
#include "orx/db/db_impl.h"
#include "orx/db/orx_db.h"

#include <gtest/gtest.h>

namespace {

// The Release of each back end below raises this just before the object deletes itself, so it
// counts objects given back. It lives as long as the process, so a test that checks it sets it to
// 0 first.
int g_released = 0;

// The builders it hands out are default-made facades with no back end. InsertID answers 7 because
// a facade without a connection answers 0, so a 7 proves that the call was passed on.
class CountingConnection final : public CDBConnectionImpl {
public:
    bool IsValid() override { return true; }
    CDBSelector Selector() override { return CDBSelector(); }
    CDBInsertor Insertor() override { return CDBInsertor(); }
    CDBDeleter Deleter() override { return CDBDeleter(); }
    CDBUpdater Updater() override { return CDBUpdater(); }
    CDBStoredProcedure StoredProcedure(const COrxString &) override { return CDBStoredProcedure(); }
    void Release() override
    {
        ++g_released;
        // The object must come from new, and no member may be touched after this statement.
        delete this;
    }
    int BeginTrans() override { return 0; }
    int RollBackTrans() override { return 0; }
    int CommitTrans() override { return 0; }
    bool IsInTrans() override { return false; }
    int SqlExecute(const char *) override { return 0; }
    uint64_t InsertID(const char *) override { return 7; }
};

class CountingTable final : public CDBTableImpl {
public:
    CountingTable() : CDBTableImpl("T") {}
    void Release() override
    {
        ++g_released;
        delete this;
    }
    CDBColumn operator[](const COrxString &) override { return CDBColumn(); }
    CDBColumn operator[](const char *) override { return CDBColumn(); }
};

class CountingDatabase final : public CDatabaseImpl {
public:
    // A new object per call, owned by the returned facade, so each Connect adds one release to the
    // later totals.
    CDBConnection Connect() override { return CDBConnection(new CountingConnection); }
    bool IsValid() override { return true; }
    CDBTable Table(const COrxString &) override { return CDBTable(new CountingTable); }
    void Release() override
    {
        ++g_released;
        delete this;
    }
};

class CountingProcedure final : public CDBStoredProcedureImpl {
public:
    bool IsValid() override { return true; }
    CDBReader Reader() override { return CDBReader(); }
    // Differs from the -1 of a facade that holds no procedure.
    int Execute() override { return 3; }
    void Release() override
    {
        ++g_released;
        delete this;
    }
};

} // namespace

TEST(DBFacade, ObjectsWithoutBackEndFailQuietly)
{
    CDBConnection c;
    EXPECT_FALSE(c.IsValid());
    EXPECT_FALSE(c.Selector().IsValid());
    EXPECT_FALSE(c.Insertor().IsValid());
    EXPECT_EQ(c.BeginTrans(), -1);
    EXPECT_EQ(c.CommitTrans(), -1);
    EXPECT_EQ(c.SqlExecute("SELECT 1"), -1);
    EXPECT_EQ(c.InsertID(""), 0u);

    COrxDatabase db;
    EXPECT_FALSE(db.IsValid());
    CDBTable t = db.Table("T");
    EXPECT_FALSE(t.IsValid());
    CDBColumn col = t["A"];
    EXPECT_TRUE(col.GetColumnName().empty());
    // An operator on a column without a back end still returns an object, with empty text.
    EXPECT_STREQ((col == 1).GetText().c_str(), "");
    EXPECT_STREQ(col.assign(1).GetText().c_str(), "");

    CDBSelector sel;
    sel << col;
    EXPECT_EQ(sel.AddTableName("T"), -1);
    CDBReader r = sel.Reader();
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.GetStatus(), -1);
    EXPECT_EQ(r(), -1);
    int v = 4;
    // The variable keeps its 4, because no back end is there to write to it.
    r >> v;
    EXPECT_EQ(v, 4);

    CDBInsertor ins;
    EXPECT_EQ(ins.SetTableName("T"), -1);
    EXPECT_EQ((ins << 1).Execute(), -1);
    CDBUpdater up;
    // Starts non-empty so that the check shows GetTableName clearing its argument.
    COrxString name("x");
    up.GetTableName(name);
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(up.Execute(), -1);
    EXPECT_EQ(CDBDeleter().Execute(), -1);
}

TEST(DBFacade, OwnershipMovesAndEachBackEndObjectIsReleasedOnce)
{
    g_released = 0;
    {
        COrxDatabase db;
        db.SetDatabaseImpl(new CountingDatabase);
        db.SetDatabaseImpl(new CountingDatabase);
        EXPECT_EQ(g_released, 1) << "replacing the back end releases the old one";

        CDBConnection c = db.Connect();
        EXPECT_TRUE(c.IsValid());
        EXPECT_EQ(c.InsertID(""), 7u);
        // An early release empties the facade, so its destructor has nothing left to give back and
        // the object counts once.
        c.Release();
        EXPECT_FALSE(c.IsValid());
        EXPECT_EQ(g_released, 2);

        CDBConnection moved = db.Connect();
        CDBConnection target = db.Connect();
        target = std::move(moved);
        EXPECT_EQ(g_released, 3) << "the target's own object goes first";
        EXPECT_FALSE(moved.IsValid());
        EXPECT_TRUE(target.IsValid());

        CDBTable a = db.Table("A");
        CDBTable b = db.Table("B");
        // Plain assignment takes from its source as a move does: b gives up its own table, raising
        // the count to 4, then holds the one a had.
        b = a;
        EXPECT_EQ(g_released, 4);
        EXPECT_FALSE(a.IsValid());
        EXPECT_TRUE(b.IsValid());

        CDBStoredProcedure p(new CountingProcedure);
        // The copy constructor transfers too. Afterwards p answers -1 like an empty facade, while
        // q reaches the object and gets 3.
        CDBStoredProcedure q(p);
        EXPECT_FALSE(p.IsValid());
        EXPECT_EQ(p.Execute(), -1);
        EXPECT_EQ(q.Execute(), 3);
    }
    // database, connection, table and procedure left: one release each.
    EXPECT_EQ(g_released, 8);
}

TEST(DBFacade, SelectorCopyMovesItsBackEndObject)
{
    // A selector made by hand over a minimal back end.
    class Sel final : public CDBSelectorImpl {
    public:
        bool IsValid() override { return true; }
        CDBReader Reader() override { return CDBReader(); }
        void Release() override
        {
            ++g_released;
            delete this;
        }
        void AppendLimit(COrxString &sql) override { sql += " LIMIT"; }
    };
    g_released = 0;
    {
        CDBSelector a(new Sel);
        CDBSelector b(a);
        EXPECT_FALSE(a.IsValid());
        EXPECT_TRUE(b.IsValid());
        // The same call tells the two apart: -1 from the emptied selector, 0 from the one that now
        // holds the object.
        EXPECT_EQ(a.Distinct(), -1);
        EXPECT_EQ(b.Distinct(), 0);
    }
    // Two selectors were destroyed but one object existed, so a count of 1 shows that the emptied
    // one released nothing.
    EXPECT_EQ(g_released, 1);
}
