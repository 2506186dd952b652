// store_codes_test.cc - DF_HOTSPOT_ERROR through the exported store: a folder that shows its
// attachments as icons, with an icon file ("ICONFile") that is no picture, cannot give a file
// its hotspot; the store ends with 345 and no document, attachment or temporary file stays.
#include <gtest/gtest.h>

#include <string>

#include "store_test_util.h"

namespace {

using namespace qeldf_test;

// Every case stores one TIFF into folder 0, whose image mode (not 1) shows attachments as
// icons; the case decides what the "ICONFile" setting names.
class HotspotCodes : public StoreFixture {
protected:
    // Stores the TIFF in one segment; the result of that qelDfStoreData. Afterwards checks
    // that nothing of the store stays and that its handle is gone.
    int32_t StoreTiffAsIcon() {
        int32_t h = 0;
        {
            qeltest::StdoutCapture quiet;
            int32_t folder = 0;
            EXPECT_EQ(qelDfStoreDoc(&folder, &h, QELDF_DOCTYPE_BLOCKS, 0, 0, "Ann", 3, "x", 1),
                      DF_SUCCESS);
            QelDfDdd d = Ddd(QELDF_FORMAT_TIF);
            EXPECT_EQ(qelDfStoreDDD(h, 0, 0, &d), DF_SUCCESS);
        }
        const std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string(300, '\x55');
        int32_t noteId = 0;
        qeltest::StdoutCapture console;
        const int32_t rc = qelDfStoreData(h, 1, 1, 1, tiff.data(),
                                          static_cast<int32_t>(tiff.size()), &noteId);
        const std::string text = console.finish();
        EXPECT_EQ(noteId, 0) << text;
        EXPECT_EQ(CountDocuments(FolderDb()), 0) << "no document is saved";
        EXPECT_TRUE(FilesIn(env().storeDir()).empty()) << "no temporary file stays";
        int32_t again = 0;
        EXPECT_EQ(qelDfStoreData(h, 0, 0, 1, nullptr, 0, &again), DF_INVALID_HANDLE)
            << "the failure ended the store";
        return rc;
    }
};

class BrokenIcon : public HotspotCodes {
protected:
    void Configure(qeltest::Environment& env) override {
        const std::string icon = env.root() + "/icon.bmp";
        qeltest::WriteFile(icon, "IC this is no bitmap at all");
        env.setSetting("QELDNOTES", "ICONFile", icon.c_str());
    }
};

class MissingIcon : public HotspotCodes {
protected:
    void Configure(qeltest::Environment& env) override {
        env.setSetting("QELDNOTES", "ICONFile", (env.root() + "/no-such-icon.bmp").c_str());
    }
};

TEST_F(BrokenIcon, IconThatIsNoPictureGives345) {
    EXPECT_EQ(StoreTiffAsIcon(), DF_HOTSPOT_ERROR);
}

TEST_F(MissingIcon, IconFileThatIsMissingGives345) {
    EXPECT_EQ(StoreTiffAsIcon(), DF_HOTSPOT_ERROR);
}

}  // namespace
