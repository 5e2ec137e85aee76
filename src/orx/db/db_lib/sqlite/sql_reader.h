// SQLite row reader: owns the statement of one SELECT and reads its rows column by column.
#ifndef ORX_DB_DB_LIB_SQLITE_SQL_READER_H_
#define ORX_DB_DB_LIB_SQLITE_SQL_READER_H_

#include "orx/base/orx_export.h"

#include "orx/db/db_impl.h"

struct sqlite3;
struct sqlite3_stmt;

class ORX_API CSqlReader final : public CDBReaderImpl {
public:
    CSqlReader(sqlite3 *handle, sqlite3_stmt *stmt, int column, bool end);

    bool IsValid() override { return m_pStmt != nullptr; }
    void Release() override;
    int Get(ORX_CODEC::COrxBlob *v) override;
    int Get(COrxString *v) override;
    int Get(CDBDateTime *v) override;
    int Get(CDBDate *v) override;
    int Get(CDBTime *v) override;
    int Get(double *v) override;
    int Get(unsigned char *v) override;
    int Get(signed char *v) override;
    int Get(unsigned short *v) override;
    int Get(short *v) override;
    int Get(unsigned int *v) override;
    int Get(int *v) override;
    int Get(unsigned long long *v) override;
    int Get(long long *v) override;
    void Close() override;
    int Fetch() override;

private:
    ~CSqlReader() {}
    // The index of the column to read next, or -1 when no row is current (the statement has
    // ended or the row has no further column); advances the index either way.
    // Hidden, so that the readers inline them: they run for every column of every row.
    __attribute__((visibility("hidden"))) int NextColumn();
    // The text of the next column and its length; false for NULL or no data.
    __attribute__((visibility("hidden"))) bool NextText(const char *&text, int &len);

    sqlite3 *m_pHandle;
    sqlite3_stmt *m_pStmt;
    int m_nColumn;
    int m_nColumns;  // the statement's column count, read after its first step; 0 without a row
    bool m_bEnd;
};

#endif
