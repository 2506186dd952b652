// record_test.cc - the record a trace call writes: every field, where it goes (the file,
// standard error by default and as fallback), and how the text is cut and made one line.
#include "qelf4log.h"

#include "record.h"
#include "trace_test_env.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include <unistd.h>

namespace {

using qelf4log_test::Fields;
using qelf4log_test::Lines;
using qelf4log_test::ReadFile;
using qelf4log_test::StderrCapture;
using qelf4log_test::TraceTest;

// "YYYY-MM-DD hh:mm:ss.uuuuuu+zzzz": 'd' in the template stands for a digit, 's' for a sign.
bool IsRecordTime(const std::string &t) {
    // Digits are checked by position, not by value, so a month of 99 would pass. The form has 31
    // characters, 26 up to the microseconds and 5 for the zone.
    const std::string form = "dddd-dd-dd dd:dd:dd.dddddd" "sdddd";
    // Must come before the loop, which indexes both strings with the same i.
    if (t.size() != form.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char f = form[i];
        const char c = t[i];
        // Chooses the test by the template character: a digit for 'd', plus or minus for 's', and
        // otherwise the very same character.
        if (f == 'd' ? (c < '0' || c > '9') : f == 's' ? (c != '+' && c != '-') : c != f)
            return false;
    }
    return true;
}

// Checks every field of one record line written by this process.
void ExpectRecord(const std::string &line, const std::string &level, const std::string &function,
                  const std::string &source, const std::string &lineNo, const std::string &text) {
    const auto f = Fields(line);
    // A failure here leaves this helper, which protects the indexing below, but the calling test
    // carries on with its next statement.
    ASSERT_EQ(f.size(), 8u) << line;
    EXPECT_TRUE(IsRecordTime(f[0])) << f[0];
    EXPECT_EQ(f[1], "pid " + std::to_string(::getpid()));
    EXPECT_EQ(f[2], level);
    EXPECT_EQ(f[3], "FIO");
    EXPECT_EQ(f[4], function);
    EXPECT_EQ(f[5], source);
    EXPECT_EQ(f[6], lineNo);
    EXPECT_EQ(f[7], text);
}

TEST_F(TraceTest, RecordGoesToTheFileWithAllFields) {
    const auto log = dir_ / "trace.log";
    levels_.Set("2,3,4");
    file_.Set(log.c_str());
    // Taken before the first record, so that together with the later reading it brackets the time
    // in the record.
    const time_t before = ::time(nullptr);
    EXPECT_EQ(qelf_trace(2, "FIO", 0, "CreateFolder", "qeldnfld.cc", 118, 256,
                         "CreateFolder() fails to open the template DB."),
              0);
    EXPECT_EQ(qelf_trace(3, "FIO", 0, "StoreDoc", "qeldnsd0.cc", 7, 256, "StoreDoc()"), 0);
    const auto lines = Lines(ReadFile(log));
    ASSERT_EQ(lines.size(), 2u);
    ExpectRecord(lines[0], "2", "CreateFolder", "qeldnfld.cc", "118",
                 "CreateFolder() fails to open the template DB.");
    ExpectRecord(lines[1], "3", "StoreDoc", "qeldnsd0.cc", "7", "StoreDoc()");

    // The time is the local time of the call, to the second.
    struct tm local {};
    ASSERT_NE(localtime_r(&before, &local), nullptr);
    char expectMinute[32];
    std::strftime(expectMinute, sizeof expectMinute, "%Y-%m-%d %H:%M", &local);
    const time_t after = ::time(nullptr);
    // Compares the time only if both readings fall in the same minute. With readings at 59 and 61
    // seconds, 59 / 60 is 0 and 61 / 60 is 1, so the check is skipped, as the record could belong
    // to either minute.
    if (after / 60 == before / 60) {
        // The first 16 characters are the date, a blank, and hours and minutes.
        EXPECT_EQ(lines[0].substr(0, 16), expectMinute);
    }
}

TEST_F(TraceTest, RecordsAreAppendedToWhatTheFileHolds) {
    const auto log = dir_ / "trace.log";
    { std::ofstream(log) << "earlier line\n"; }
    levels_.Set("2");
    file_.Set(log.c_str());
    ASSERT_EQ(qelf_trace(2, "FIO", 0, "f", "s.cc", 1, 256, "one"), 0);
    qelf4log::ResetForTests();  // a new process opening the same file
    ASSERT_EQ(qelf_trace(2, "FIO", 0, "f", "s.cc", 2, 256, "two"), 0);
    const auto lines = Lines(ReadFile(log));
    // Opening with truncation would lose the earlier line, and the second opening would lose "one"
    // as well.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(Fields(lines[1]).at(7), "one");
    EXPECT_EQ(Fields(lines[2]).at(7), "two");
}

TEST_F(TraceTest, StandardErrorByDefault) {
    levels_.Set("3");
    // Declared outside the block because it is checked after the capture object is gone.
    std::string captured;
    {
        StderrCapture capture(dir_ / "stderr.txt");
        EXPECT_EQ(qelf_trace(3, "FIO", 0, "RetrieveDoc", "qeldnsd2.cc", 40, 256, "RetrieveDoc()"),
                  0);
        captured = capture.Stop();
    }
    const auto lines = Lines(captured);
    ASSERT_EQ(lines.size(), 1u);
    ExpectRecord(lines[0], "3", "RetrieveDoc", "qeldnsd2.cc", "40", "RetrieveDoc()");
}

TEST_F(TraceTest, EmptyFileSettingMeansStandardError) {
    levels_.Set("3");
    // Sets the variable to an empty value, unlike the fixture, which leaves it unset; both must
    // lead to standard error.
    file_.Set("");
    StderrCapture capture(dir_ / "stderr.txt");
    EXPECT_EQ(qelf_trace(3, "FIO", 0, "f", "s.cc", 5, 256, "to stderr"), 0);
    // Stop() puts descriptor 2 back before it reads the file. The destructor calls it again, which
    // is harmless because the saved descriptor is then -1.
    const auto lines = Lines(capture.Stop());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Fields(lines[0]).at(7), "to stderr");
}

TEST_F(TraceTest, UnopenableFileFallsBackToStandardErrorAndSaysSo) {
    levels_.Set("2");
    // The parent folder is not created, so opening the file fails even where creating files is
    // allowed.
    const auto bad = dir_ / "no-such-folder" / "trace.log";
    file_.Set(bad.c_str());
    StderrCapture capture(dir_ / "stderr.txt");
    // The result is 0 because the record was still written, though to standard error.
    EXPECT_EQ(qelf_trace(2, "FIO", 0, "f", "s.cc", 9, 256, "kept"), 0);
    EXPECT_EQ(qelf_trace(2, "FIO", 0, "f", "s.cc", 10, 256, "kept too"), 0);
    const auto lines = Lines(capture.Stop());
    // The note comes with the first record and is not repeated for the second, hence three lines
    // and not four.
    ASSERT_EQ(lines.size(), 3u);  // one note, then both records
    EXPECT_NE(lines[0].find("cannot open QELF4LOG_FILE"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(bad.string()), std::string::npos);
    EXPECT_EQ(Fields(lines[1]).at(7), "kept");
    EXPECT_EQ(Fields(lines[2]).at(7), "kept too");
}

TEST_F(TraceTest, FailedWriteIsReported) {
    // On Linux this device opens normally but fails each write as if the disk were full. That
    // tests a failing write, which returns -1, apart from a failing open, which falls back.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    levels_.Set("2");
    file_.Set("/dev/full");
    EXPECT_EQ(qelf_trace(2, "FIO", 0, "f", "s.cc", 1, 256, "lost"), -1);
}

TEST_F(TraceTest, NullStringsAndSeparatorsInNames) {
    const auto log = dir_ / "trace.log";
    levels_.Set("4");
    file_.Set(log.c_str());
    // Null names become "-", so the fields keep their places, while a null text becomes an empty
    // last field. The negative line number is printed with its sign.
    EXPECT_EQ(qelf_trace(4, nullptr, 0, nullptr, nullptr, -3, 256, nullptr), 0);
    // A bar, newline or tab inside a name turns into '_'. Otherwise "a|b\nc" would add a field and
    // break the record into two lines.
    EXPECT_EQ(qelf_trace(4, "F|O", 0, "a|b\nc", "s\t.cc", 0, 256, "x|y"), 0);
    const auto lines = Lines(ReadFile(log));
    ASSERT_EQ(lines.size(), 2u);
    auto f = Fields(lines[0]);
    EXPECT_EQ(f.at(3), "-");
    EXPECT_EQ(f.at(4), "-");
    EXPECT_EQ(f.at(5), "-");
    EXPECT_EQ(f.at(6), "-3");
    EXPECT_EQ(f.at(7), "");
    f = Fields(lines[1]);
    EXPECT_EQ(f.at(3), "F_O");
    EXPECT_EQ(f.at(4), "a_b_c");
    EXPECT_EQ(f.at(5), "s_.cc");
    EXPECT_EQ(f.at(7), "x|y");  // the text is the last field and keeps its bars
}

// One row of the text table: the input, the limit in bytes and the text expected in the last
// field. A limit of zero or less means reading up to the terminating zero.
struct TextCase {
    const char *name;
    std::string text;  // handed over as text.data(); may hold no terminating zero in range
    int32_t limit;
    std::string expect;
};

TEST(RecordText, CutAndMadeOneLine) {
    // Must stay longer than QELF4LOG_TEXT_CAP, or the two cap rows would expect more characters
    // than the input has.
    const std::string longText(5000, 'q');
    // A cut inside a UTF-8 character moves back to its start: "ab" plus a four-byte character is 6
    // bytes, so a limit of 5 leaves "ab" and 6 keeps everything. Some literals are written in
    // pieces because a hex escape takes in every hex digit after it; "\x01" followed directly by b
    // would be read as one number.
    const TextCase cases[] = {
        {"plain", "hello", 256, "hello"},
        {"newline shown", "a\nb", 256, "a\\nb"},
        {"carriage return shown", "a\r\nb", 256, "a\\r\\nb"},
        {"other control bytes", std::string("a\x01" "b\x7f" "c"), 256, "a?b?c"},
        {"tab kept", "a\tb", 256, "a\tb"},
        {"cut at the limit", "abcdefgh", 5, "abcde"},
        {"limit 0 means up to the zero", "abcdefgh", 0, "abcdefgh"},
        {"negative limit means up to the zero", "abc", -7, "abc"},
        {"two-byte character not split", "a\xC3\xA9", 2, "a"},
        {"two-byte character whole", "a\xC3\xA9", 3, "a\xC3\xA9"},
        {"three-byte character not split", "\xE2\x82\xAC" "x", 2, ""},
        {"four-byte character not split", "ab\xF0\x9F\x98\x80", 5, "ab"},
        {"four-byte character whole", "ab\xF0\x9F\x98\x80", 6, "ab\xF0\x9F\x98\x80"},
        {"cap of the library", longText, 0, std::string(QELF4LOG_TEXT_CAP, 'q')},
        {"cap beats a larger limit", longText, 100000, std::string(QELF4LOG_TEXT_CAP, 'q')},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        qelf4log::RecordFields fields;
        fields.level = 4;
        fields.component = "FIO";
        fields.text = c.text.c_str();
        fields.textLimit = c.limit;
        const std::string line = qelf4log::FormatRecord(fields);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n');
        // The first newline found must be the last character, which proves there is no other one
        // in the record.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "record must be one line";
        // The newline is removed first, since the last field runs to the end of the string.
        EXPECT_EQ(Fields(line.substr(0, line.size() - 1)).at(7), c.expect);
    }
}

// A text buffer with no terminating zero within the limit is read no further than the limit
// (AddressSanitizer would report the overrun).
TEST(RecordText, UnterminatedBufferReadOnlyUpToLimit) {
    // Exactly four bytes on the heap with no zero, so reading a fifth would leave the allocation.
    auto *buffer = new char[4]{'w', 'x', 'y', 'z'};
    // With no zero found, the length equals the limit, whether that is the whole buffer or part of
    // it.
    EXPECT_EQ(qelf4log::TextLength(buffer, 4), 4u);
    EXPECT_EQ(qelf4log::TextLength(buffer, 2), 2u);
    qelf4log::RecordFields fields;
    fields.text = buffer;
    fields.textLimit = 4;
    const std::string line = qelf4log::FormatRecord(fields);
    EXPECT_EQ(Fields(line.substr(0, line.size() - 1)).at(7), "wxyz");
    // The buffer must live until here because fields.text points into it while the record is
    // formatted.
    delete[] buffer;
}

}  // namespace
