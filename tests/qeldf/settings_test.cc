// settings_test.cc - the settings read at start-up: defaults, clamps, and refusals of values
// that do not fit their buffers or a profile that cannot be read.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal_fixture.h"
#include "frame/qeldnscb.h"

namespace {

using namespace qeldf;
using qeldf_test::LibraryTest;

class QeldfSettings : public LibraryTest {};

TEST_F(QeldfSettings, DefaultsWithoutAnyQeldnotesSetting) {
    // Anything the environment already holds under QELDNOTES would hide the built-in defaults
    // checked below.
    env().clearApplication("QELDNOTES");
    ASSERT_EQ(Init(), DF_SUCCESS);
    const Settings& s = Fio().settings;
    EXPECT_EQ(s.maxDocInFolder, 1024);
    EXPECT_EQ(s.maxAttached, 199);
    EXPECT_STREQ(s.folderIdTable, "QELDFLD.NSF");
    EXPECT_STREQ(s.folderTemplate, "QELDNORG.NSF");
    EXPECT_STREQ(s.numImageField, "qelNumOfImages");
    EXPECT_EQ(s.imageMode, 0);
    EXPECT_EQ(s.dataCompress, 0);
    EXPECT_EQ(s.createFolderLocation, 0);
    EXPECT_STREQ(s.dirForStoreDoc, "");
    EXPECT_STREQ(s.dirForRetrieveDoc, "");
    EXPECT_STREQ(s.iconFile, "");
}

// One row of the table: the settings to write, and the checks to run on what Init made of them. A
// key that is not listed is absent for that row.
struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> values;  // QELDNOTES key, value
    std::function<void(const Settings&)> check;
};

TEST_F(QeldfSettings, ClampsAndChecksOfEachSetting) {
    // MaxAttached is taken from 1 to 199, and 0, -5 and 200 all give 199. Numbers are read up to
    // the first character that is no digit, so "12x" gives 12, while "abc" gives the default 1024.
    // The switches do not clamp to the nearest value: ImageMode 2 and CreateFolderLocation 7 give
    // 0, not 1.
    const std::vector<Case> cases = {
        {"MaxAttached 0", {{"MaxAttached", "0"}}, [](auto& s) { EXPECT_EQ(s.maxAttached, 199); }},
        {"MaxAttached 199", {{"MaxAttached", "199"}}, [](auto& s) { EXPECT_EQ(s.maxAttached, 199); }},
        {"MaxAttached 200", {{"MaxAttached", "200"}}, [](auto& s) { EXPECT_EQ(s.maxAttached, 199); }},
        {"MaxAttached 1", {{"MaxAttached", "1"}}, [](auto& s) { EXPECT_EQ(s.maxAttached, 1); }},
        {"MaxAttached -5", {{"MaxAttached", "-5"}}, [](auto& s) { EXPECT_EQ(s.maxAttached, 199); }},
        {"MaxDocInFolder abc", {{"MaxDocInFolder", "abc"}},
         [](auto& s) { EXPECT_EQ(s.maxDocInFolder, 1024); }},
        {"MaxDocInFolder 5", {{"MaxDocInFolder", "5"}},
         [](auto& s) { EXPECT_EQ(s.maxDocInFolder, 5); }},
        {"MaxDocInFolder 12x", {{"MaxDocInFolder", "12x"}},
         [](auto& s) { EXPECT_EQ(s.maxDocInFolder, 12); }},
        {"ImageMode 2", {{"ImageMode", "2"}}, [](auto& s) { EXPECT_EQ(s.imageMode, 0); }},
        {"both 1", {{"ImageMode", "1"}, {"DataCompress", "1"}},
         [](auto& s) {
             EXPECT_EQ(s.imageMode, 1);
             EXPECT_EQ(s.dataCompress, 1);
         }},
        {"compress 0 image 1", {{"ImageMode", "1"}, {"DataCompress", "0"}},
         [](auto& s) {
             // Image mode stays on with compression off, so the two settings must not be tied
             // together.
             EXPECT_EQ(s.imageMode, 1);
             EXPECT_EQ(s.dataCompress, 0);
         }},
        {"CreateFolderLocation 1", {{"CreateFolderLocation", "1"}},
         [](auto& s) { EXPECT_EQ(s.createFolderLocation, 1); }},
        {"CreateFolderLocation 7", {{"CreateFolderLocation", "7"}},
         [](auto& s) { EXPECT_EQ(s.createFolderLocation, 0); }},
        {"names", {{"FolderIDTable", "ids.nsf"}, {"FolderTemplate", "tmpl.nsf"},
                   {"NumImageField", "Pages"}, {"ICONFile", "/icons/a.ico"}},
         [](auto& s) {
             EXPECT_STREQ(s.folderIdTable, "ids.nsf");
             EXPECT_STREQ(s.folderTemplate, "tmpl.nsf");
             EXPECT_STREQ(s.numImageField, "Pages");
             EXPECT_STREQ(s.iconFile, "/icons/a.ico");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a key from an earlier row, such as MaxAttached, would still be set in the
        // later ones.
        env().clearApplication("QELDNOTES");
        for (const auto& [key, value] : c.values) env().setSetting("QELDNOTES", key, value);
        ASSERT_EQ(Init(), DF_SUCCESS);
        c.check(Fio().settings);
        // The next row's Init would otherwise find the library initialised and leave this row's
        // values in place.
        qelDfTermFIO();
    }
}

TEST_F(QeldfSettings, QeldocSettingsAndTheExportProfilePath) {
    // Trailing text is dropped here as well: "3x" is read as 3.
    env().setSetting("QELDOC", "NumOfExHandle", "3x");
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(Fio().settings.numOfExHandle, 3);
    EXPECT_EQ(std::string(Fio().settings.exportHandleDir), env().exportDir() + "/QELDSCB.INI");
    qelDfTermFIO();
    // A null value takes the setting away, so the next Init falls back to 0.
    env().setSetting("QELDOC", "NumOfExHandle", nullptr);
    // The directory now ends in a slash, and the joined path must still have just one before
    // QELDSCB.INI.
    env().setSetting("QELDOC", "ExportHandleDir", (env().exportDir() + "/").c_str());
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(Fio().settings.numOfExHandle, 0);
    EXPECT_EQ(std::string(Fio().settings.exportHandleDir), env().exportDir() + "/QELDSCB.INI");
}

TEST_F(QeldfSettings, SettingsAreReadOncePerInit) {
    env().setSetting("QELDNOTES", "MaxAttached", "7");
    ASSERT_EQ(Init(), DF_SUCCESS);
    // The profile now says 8 while the library still holds 7; only the Init after qelDfTermFIO may
    // pick the 8 up.
    env().setSetting("QELDNOTES", "MaxAttached", "8");
    EXPECT_EQ(Init(), DF_SUCCESS);  // already initialised: nothing changes
    EXPECT_EQ(Fio().settings.maxAttached, 7);
    qelDfTermFIO();
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(Fio().settings.maxAttached, 8);
}

// Each key is tried with the longest value that fits and then with one byte more. For
// NumOfExHandle nine digits pass and ten are refused.
TEST_F(QeldfSettings, ValuesTooLongForTheirBuffersAreRefused) {
    struct Long {
        const char* app;
        const char* key;
        size_t length;  // shortest refused length
    };
    const Long cases[] = {
        {"QELDOC", "ExportHandleDir", 512}, {"QELDOC", "NumOfExHandle", 10},
        {"QELDNOTES", "MaxDocInFolder", 11}, {"QELDNOTES", "DirForStoreDoc", 512},
        {"QELDNOTES", "DirForRetrieveDoc", 512}, {"QELDNOTES", "FolderIDTable", 525},
        {"QELDNOTES", "NumImageField", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.app) + " " + c.key);
        // Ones serve as a name and as a number: the longest MaxDocInFolder here is 1111111111,
        // which still fits 32 bits.
        std::string fits(c.length - 1, '1');
        std::string tooLong(c.length, '1');
        if (std::string(c.key).find("Dir") != std::string::npos) {
            // A directory that fits: a real one padded with "/./" steps to the length.
            fits = env().storeDir();
            while (fits.size() + 2 <= c.length - 1) fits += "/.";
            // The loop adds two bytes at a time, so it can stop one short. With a limit of 511, a
            // path of even length stops at 510 and this slash makes 511; tooLong then has 512.
            if (fits.size() < c.length - 1) fits += "/";
            tooLong = fits + "/";
        }
        // Only the accepted value is replaced; tooLong keeps its 512 bytes from the padded store
        // directory.
        if (std::string(c.key) == "ExportHandleDir") {
            fits = env().exportDir();  // room is needed for "/QELDSCB.INI" too
        }
        env().setSetting(c.app, c.key, fits.c_str());
        {
            qeltest::StdoutCapture quiet;
            EXPECT_EQ(qelDfInitFIO(), DF_SUCCESS);
        }
        qelDfTermFIO();
        env().setSetting(c.app, c.key, tooLong.c_str());
        qeltest::StdoutCapture out;
        EXPECT_EQ(qelDfInitFIO(), DF_PROFILE_ERROR);
        EXPECT_NE(out.finish().find("is too long."), std::string::npos);
        // A refused start must leave the library uninitialised and hold nothing, or the next row
        // would not begin afresh.
        EXPECT_FALSE(Fio().initialised);
        EXPECT_EQ(ScbLiveCount(), 0);
        // The overlong value has to go, so that the next row can fail only through its own key.
        env().setSetting(c.app, c.key, nullptr);
    }
    // The first row removed ExportHandleDir, so it is set again; this Init also shows that the
    // refusals do not block a later start.
    env().setSetting("QELDOC", "ExportHandleDir", env().exportDir().c_str());
    ASSERT_EQ(Init(), DF_SUCCESS);
}

// The padded directory has 504 or 505 bytes and would fit its 512-byte limit alone. "/QELDSCB.INI"
// adds 12 more, which makes 516 or 517.
TEST_F(QeldfSettings, ExportDirectoryWithoutRoomForTheProfileNameIsRefused) {
    std::string dir = env().exportDir();
    while (dir.size() + 2 <= 505) dir += "/.";
    env().setSetting("QELDOC", "ExportHandleDir", dir.c_str());
    EXPECT_EQ(Init(), DF_PROFILE_ERROR);
}

TEST_F(QeldfSettings, DamagedSettingsProfileIsRefused) {
    // The first line is well formed, but the section name on the second lacks its closing bracket.
    qeltest::WriteFile(env().profile(), "#QELPROFILE 1\n[\"QELDOC\"\n");
    EXPECT_EQ(Init(), DF_PROFILE_ERROR);
    EXPECT_FALSE(Fio().initialised);
}

}  // namespace
