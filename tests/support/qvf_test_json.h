// JSON helpers of the message catalogue tests: a record's text, a round trip through a fresh
// record, golden rows, filled records, python3's json module as an independent reader, and the
// interface log switched on for decode-failure lines.
#ifndef TESTS_SUPPORT_QVF_TEST_JSON_H_
#define TESTS_SUPPORT_QVF_TEST_JSON_H_

#include "orx/log/orx_log_impl.h"
#include "qvf/message/qvf_record.h"
#include "support/orx_test_workroot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orxtest {

template <class T> std::string Json(const T &rec)
{
    COrxString text;
    EXPECT_EQ(EncodeMsgToJson(rec, text), 0);
    return std::string(text.c_str(), text.length());
}

template <class T> int Decode(T &rec, const std::string &text)
{
    return DecodeJsonToMsg(rec, text.c_str(), static_cast<unsigned>(text.size()));
}

// Encodes, decodes into a fresh record and encodes again: the two texts must agree.
template <class T> std::string JsonRoundTrip(const T &rec)
{
    std::string first = Json(rec);
    T back;
    EXPECT_EQ(Decode(back, first), 0) << first;
    EXPECT_EQ(Json(back), first);
    return first;
}

// Raises the interface log to ERROR while alive, so its lines reach a LogCapture.
class InterfaceLogOn {
public:
    InterfaceLogOn()
    {
        if (COrxLogGate *gate = OrxLogGateGet()) {
            m_nSaved = gate->GetGrade(ORX_LOG_INTERFACE);
            gate->SetGrade(ORX_LOG_INTERFACE, LOG_GRADE_ERROR);
        }
    }
    ~InterfaceLogOn()
    {
        if (COrxLogGate *gate = OrxLogGateGet())
            gate->SetGrade(ORX_LOG_INTERFACE, m_nSaved);
    }
    InterfaceLogOn(const InterfaceLogOn &) = delete;
    InterfaceLogOn &operator=(const InterfaceLogOn &) = delete;

private:
    int m_nSaved = 0;
};

// Runs the RUN log at INFO while alive, so INFO lines reach a LogCapture.
class RunLogInfo {
public:
    RunLogInfo()
    {
        if (COrxLogGate *gate = OrxLogGateGet()) {
            m_nSaved = gate->GetGrade(ORX_LOG_RUN);
            gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_INFO);
        }
    }
    ~RunLogInfo()
    {
        if (COrxLogGate *gate = OrxLogGateGet())
            gate->SetGrade(ORX_LOG_RUN, m_nSaved);
    }

    RunLogInfo(const RunLogInfo &) = delete;
    RunLogInfo &operator=(const RunLogInfo &) = delete;

private:
    int m_nSaved = 0;
};

// One row of a golden table: what a record writes, byte for byte.
struct GoldenCase {
    const char *name;
    std::function<std::string()> encode;
    std::string text;
};

inline void ExpectGolden(const std::vector<GoldenCase> &cases)
{
    for (const GoldenCase &c : cases)
        EXPECT_EQ(c.encode(), c.text) << c.name;
}

// python3 parses every text and, keeping key order, writes it back identically.
inline void ExpectPythonKeepsTexts(const std::vector<GoldenCase> &cases)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string file = dir / "texts.jsonl";
    {
        std::ofstream out(file, std::ios::binary);
        for (const GoldenCase &c : cases)
            out << c.encode() << '\n';
    }
    const std::string script = dir / "check.py";
    {
        std::ofstream out(script);
        out << "import json, sys\n"
               "bad = 0\n"
               "with open(sys.argv[1], encoding='utf-8') as f:\n"
               "    for n, line in enumerate(f.read().split('\\n')[:-1]):\n"
               "        back = json.dumps(json.loads(line), separators=(',', ':'), ensure_ascii=False)\n"
               "        if back != line:\n"
               "            print('line', n, 'differs:', back); bad += 1\n"
               "sys.exit(1 if bad else 0)\n";
    }
    const std::string cmd = "python3 " + script + " " + file;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// Gives every JSON member of a record a value of its kind: texts "v1", "v2"..., numbers 1, 2...
// by position, one element in each list, optionals present or absent as asked, date-times
// 2024-03-05 09:07:00. Golden rows then show every key, its kind and its place.
class FillVisitor {
public:
    explicit FillVisitor(bool withOptionals) : m_bOptionals(withOptionals) {}

    template <std::size_t N, class T> void operator()(const char (&)[N], T &m) { Fill(m); }
    template <class T> void BinaryOnly(T &) {}

private:
    template <class T, std::enable_if_t<std::is_arithmetic<T>::value && !std::is_same<T, bool>::value, int> = 0>
    void Fill(T &m)
    {
        m = static_cast<T>(++m_nNext);
    }
    void Fill(bool &m) { m = (++m_nNext % 2) != 0; }
    void Fill(COrxString &m) { m = ("v" + std::to_string(++m_nNext)).c_str(); }
    void Fill(ORX_CODEC::COrxDateTime &m)
    {
        ++m_nNext;
        m.m_year = 2024;
        m.m_month = 3;
        m.m_day = 5;
        m.m_hour = 9;
        m.m_minute = 7;
        m.m_second = 0;
    }
    template <class T> void Fill(std::vector<T> &m)
    {
        m.assign(1, T());
        Fill(m[0]);
    }
    template <class T> void Fill(COrxOptional<T> &m)
    {
        m.Reset();
        if (!m_bOptionals)
            return;
        Fill(m.m_value);
        m.m_bPresent = true;
    }
    template <class R, std::enable_if_t<QVF_MSG::detail::IsRecord<R>::value, int> = 0> void Fill(R &m)
    {
        m.QvfFields(*this);
    }

    bool m_bOptionals;
    int m_nNext = 0;
};

template <class T> T Filled(bool withOptionals)
{
    T rec;
    FillVisitor v(withOptionals);
    rec.QvfFields(v);
    return rec;
}

// A golden row of a record with every member filled, round-tripped through a fresh record.
template <class T> GoldenCase FilledRow(const char *name, bool withOptionals, std::string text)
{
    return {name, [withOptionals] { return JsonRoundTrip(Filled<T>(withOptionals)); }, std::move(text)};
}

} // namespace orxtest

#endif // TESTS_SUPPORT_QVF_TEST_JSON_H_
