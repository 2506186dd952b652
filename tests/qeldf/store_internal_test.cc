// store_internal_test.cc - internal routines of the store sequence through the static build:
// the import filter lookup in the "EDITIMP" lines of NOTES.INI and the filter fields it
// fills, the access kinds of CheckDbAccess, and temporary files by directory kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "folder_test_util.h"
#include "inotes.h"
#include "qeldf.h"
#include "startup/qeldnint.h"
#include "folders/qeldnsd0_access.h"
#include "store/qeldnsd0.h"
#include "store/qeldnsdd.h"
#include "qeltest_env.h"

namespace {

using namespace qeldf;
using qeldf_test::OpenDb;

// These tests call the routines themselves, without initialising the library: they write the
// NOTES.INI lines or settings a routine reads, and make the StoreState, database or lock it works
// on. Each test gets an environment of its own, and the Notes session is started inside it.
class QeldfStoreInternal : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        NotesInit();
    }
    void TearDown() override {
        // The session uses the environment's files, so it has to end before the environment is
        // dropped.
        NotesTerm();
        env_.reset();
    }
    // Appends lines (each written with the given line end) to the environment's NOTES.INI.
    void AddIniLines(const std::vector<std::string>& lines, const std::string& end = "\n") {
        std::string text = qeltest::ReadFile(env_->notesIni());
        // If the last line had no line end, the first added line would be joined to it and its
        // "EDITIMP" entry would not be found.
        if (!text.empty() && text.back() != '\n') text += "\n";
        for (const auto& l : lines) text += l + end;
        qeltest::WriteFile(env_->notesIni(), text);
    }
    std::string Lookup(const char* extension, int32_t* result) {
        // The buffer starts as "?", so an empty name in a result shows that the routine cleared it
        // and did not just leave it alone.
        char name[kIniModuleNameSize] = "?";
        *result = setImportDllName(extension, name, sizeof name);
        return name;
    }
    std::unique_ptr<qeltest::Environment> env_;
};

TEST_F(QeldfStoreInternal, ImportFilterLookup) {
    // The CR LF line ends matter: ".PRN" is the last field of its line and must match without the
    // carriage return. The last line lists .TXT a second time to show that the first match wins.
    AddIniLines({
        "EDITIMP1=ASCII Text,0,_ITEXT,,.TXT,.PRN",
        "EDITIMP2=PCX Image,0,_IPCX,,.PCX,.DCX",
        "EDITIMP3=Word,0,_W4W,,.W4W,.DOC",
        "editimp4=Lower,0,_ILOWER,,.LOW",
        "EDITIMP5=Long,0,_ITOOLONGNAME,,.LNG",
        "EDITIMP6=Second TXT,0,_ISECOND,,.TXT",
    }, "\r\n");
    struct Case {
        const char* extension;
        int32_t result;
        const char* module;
    };
    // Result 0 means that a line lists the extension, and -2 that none does. The module name comes
    // back as written in the line, even the long one.
    const Case cases[] = {
        {"TXT", 0, "_ITEXT"},   // the first line that lists it
        {"PRN", 0, "_ITEXT"},   // the last field of a CR LF line matches
        {"DCX", 0, "_IPCX"},
        {"DOC", 0, "_W4W"},
        {"W4W", -2, ""},        // the field after _W4W is not an extension
        {"LOW", -2, ""},        // "EDITIMP" with case
        {"txt", -2, ""},        // extensions with case
        {"TIF", -2, ""},
        {"LNG", 0, "_ITOOLONGNAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        // Starting from 1, which no row expects, shows that the lookup sets the result in each
        // case.
        int32_t result = 1;
        EXPECT_EQ(Lookup(c.extension, &result), c.module);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(QeldfStoreInternal, LookupWithoutNotesIniIsMinusOne) {
    std::filesystem::remove(env_->notesIni());
    int32_t result = 0;
    EXPECT_EQ(Lookup("TXT", &result), "");
    // A missing NOTES.INI has its own code, distinct from the -2 for an extension that is not
    // listed.
    EXPECT_EQ(result, -1);
}

TEST_F(QeldfStoreInternal, FilterFieldsTakeTheLoadableNameAndNeverOverrun) {
    AddIniLines({"EDITIMP1=PCX Image,0,_IPCX,,.PCX", "EDITIMP2=Tiff,0,_ITIFF,,.TIF",
                 "EDITIMP3=Long,0,_IBMPIMAGE,,.BMP", "EDITIMP4=Just,0,_IBMPIMG,,.MET"});
    struct Case {
        int32_t format;
        const char* filter;
    };
    // The loadable name has an "I" in place of the leading underscore: "_ITIFF" becomes "IITIFF".
    // A name that is too long leaves the field empty and is not cut.
    const Case cases[] = {
        {QELDF_FORMAT_TIF, "IITIFF"},
        {QELDF_FORMAT_BMP, ""},          // "_IBMPIMAGE" is 9 characters: no host module name
        {QELDF_FORMAT_MET, "IIBMPIMG"},  // 8 characters fit
        {QELDF_FORMAT_WMF, ""},          // no filter listed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        StoreState s;
        // With the field full of x, an empty string afterwards proves that StoreDDD wrote to it
        // even when it found no filter.
        std::memset(s.cd.importFilter, 'x', sizeof s.cd.importFilter);
        QelDfDdd d{};
        d.dataFormat = c.format;
        ASSERT_EQ(StoreDDD(s, &d), DF_SUCCESS);
        EXPECT_STREQ(s.cd.importFilter, c.filter);
        // The PCX filter is looked up for every descriptor, whatever its format; it comes from the
        // "_IPCX" line.
        EXPECT_STREQ(s.cd.pcxImportFilter, "IIPCX");
        EXPECT_EQ(std::memcmp(s.cd.ddd, &d, sizeof d), 0);
    }
    StoreState s;
    EXPECT_EQ(StoreDDD(s, nullptr), DF_DOCUMENT_NOT_FOUND);
}

TEST_F(QeldfStoreInternal, AccessKinds) {
    struct Case {
        uint16_t level, flags;
        int32_t read, change, create, remove;
    };
    // The last four columns are the answers for read, change, create and delete. A depositor may
    // create but not read, and a reader the reverse. A flag takes away only its own right: the
    // editor without deletion keeps the other three.
    const Case cases[] = {
        {NOTES_ACCESS_NONE, 0, 0, 0, 0, 0},
        {NOTES_ACCESS_DEPOSITOR, 0, 0, 0, 1, 0},
        {NOTES_ACCESS_READER, 0, 1, 0, 0, 0},
        {NOTES_ACCESS_AUTHOR, 0, 1, 1, 1, 1},
        {NOTES_ACCESS_EDITOR, NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS, 1, 1, 1, 0},
        {NOTES_ACCESS_MANAGER, NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS, 1, 1, 0, 1},
    };
    const std::string path = env_->dataDir() + "/access.nsf";
    ASSERT_EQ(NSFDbCreate(path.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    OpenDb db(path);
    ASSERT_TRUE(db.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " flags " << c.flags);
        // The level is set for the user the environment runs as, because CheckDbAccess answers for
        // the current user.
        ASSERT_EQ(NSFDbACLSet(db.get(), env_->options().userName.c_str(), c.level, c.flags),
                  NOTES_OK);
        EXPECT_EQ(CheckDbAccess(db.get(), kAccessRead), c.read);
        EXPECT_EQ(CheckDbAccess(db.get(), kAccessChange), c.change);
        EXPECT_EQ(CheckDbAccess(db.get(), kAccessCreate), c.create);
        EXPECT_EQ(CheckDbAccess(db.get(), kAccessDelete), c.remove);
        // 5 is not one of the access kinds, and the answer is 0 even at manager level.
        EXPECT_EQ(CheckDbAccess(db.get(), 5), 0);
    }
}

TEST_F(QeldfStoreInternal, TemporaryFilesByDirectoryKind) {
    // This is a reference to the library's shared settings, so a copy is kept and put back at the
    // end.
    Settings& settings = Fio().settings;
    const Settings saved = settings;
    // The three settings differ in form: a directory without a final slash, one with it, and the
    // full path of the export profile. Each must give its directory, one slash and the file name.
    std::snprintf(settings.dirForStoreDoc, sizeof settings.dirForStoreDoc, "%s",
                  env_->storeDir().c_str());
    std::snprintf(settings.dirForRetrieveDoc, sizeof settings.dirForRetrieveDoc, "%s/",
                  env_->retrieveDir().c_str());
    std::snprintf(settings.exportHandleDir, sizeof settings.exportHandleDir, "%s/QELDSCB.INI",
                  env_->exportDir().c_str());
    struct Case {
        int32_t kind;
        const char* prefix;
        std::string expected;
    };
    const Case cases[] = {
        {kTempDirStore, "QELT", env_->storeDir() + "/QELT0000.TMP"},
        {kTempDirRetrieve, "QELD", env_->retrieveDir() + "/QELD0000.TMP"},
        {kTempDirExport, "QELC", env_->exportDir() + "/QELC0000.TMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        char name[kTempNameSize] = "";
        TempFileLock lock;
        // The call returns 1 on success and hands the new file over to the lock, which holds it
        // until remove() deletes it.
        ASSERT_EQ(qelCreateTempFile(c.prefix, name, c.kind, &lock), 1);
        EXPECT_EQ(std::string(name), c.expected);
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(TempFileIsHeld(name));
        EXPECT_TRUE(lock.remove());
        EXPECT_FALSE(qeltest::FileExists(name));
    }
    // The "x" lets the check below see that a refused kind empties the name.
    char name[kTempNameSize] = "x";
    TempFileLock lock;
    EXPECT_EQ(qelCreateTempFile("QELT", name, 4, &lock), 0);
    EXPECT_STREQ(name, "");
    // A directory that does not exist gives up at once.
    EXPECT_EQ(CreateTempFile((env_->root() + "/missing").c_str(), "QELT", name, &lock), 0);
    EXPECT_FALSE(lock.held());
    settings = saved;
}

}  // namespace
