// Operand lists of the column operations, shared by the facade column, its implementation
// interface and the back ends so that all three keep one order.
#ifndef ORX_DB_DB_TYPES_H_
#define ORX_DB_DB_TYPES_H_

#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/db/db_datetime.h"
#include "orx/base/orx_string.h"

class CDBColumn;

// The date values, pointer then reference.
#define ORX_DB_RUN_DATES(X, F)                                                                      \
    X(F, const CDBDateTime *) X(F, const CDBDateTime &) X(F, const CDBDate *) X(F, const CDBDate &) \
        X(F, const CDBTime *) X(F, const CDBTime &)

// The integer values, pointer then value (const reference for the 64-bit ones).
#define ORX_DB_RUN_INTS(X, F)                                                                   \
    X(F, const unsigned char *) X(F, unsigned char) X(F, const signed char *) X(F, signed char) \
        X(F, const unsigned short *) X(F, unsigned short) X(F, const short *) X(F, short)      \
            X(F, const unsigned int *) X(F, unsigned int) X(F, const int *) X(F, int)          \
                X(F, const unsigned long long *) X(F, const unsigned long long &)              \
                    X(F, const long long *) X(F, const long long &)

// Equality: strings, text, the common run without double, another column.
#define ORX_DB_EQ_FORMS(X, F)                                                               \
    X(F, const COrxString *) X(F, const COrxString &) X(F, const char *) ORX_DB_RUN_DATES(X, F) \
        ORX_DB_RUN_INTS(X, F) X(F, const CDBColumn &)

// Ordering: strings and the common run with double (DOUBLE_REF is the facade's or the
// implementation's form of the double value).
#define ORX_DB_ORD_FORMS(X, F, DOUBLE_VAL)                                         \
    X(F, const COrxString *) X(F, const COrxString &) ORX_DB_RUN_DATES(X, F)       \
        X(F, const double *) X(F, DOUBLE_VAL) ORX_DB_RUN_INTS(X, F)

// Assignment: blob, text, strings and the common run with double.
#define ORX_DB_ASSIGN_FORMS(X, F, DOUBLE_VAL)                                                    \
    X(F, ORX_CODEC::COrxBlob &) X(F, const char *) X(F, const COrxString *) X(F, const COrxString &) \
        ORX_DB_RUN_DATES(X, F) X(F, const double *) X(F, DOUBLE_VAL) ORX_DB_RUN_INTS(X, F)

// Values an insertor takes: the assignment forms without the text.
#define ORX_DB_INSERT_FORMS(X, F, DOUBLE_VAL)                                           \
    X(F, ORX_CODEC::COrxBlob &) X(F, const COrxString *) X(F, const COrxString &)      \
        ORX_DB_RUN_DATES(X, F) X(F, const double *) X(F, DOUBLE_VAL) ORX_DB_RUN_INTS(X, F)

#endif
