// image_module_test.cc - the image module qelDnX2P is loaded once per start of the library,
// kept for every further call, freed at termination, and found again along LIBPATH at the
// next start or when LIBPATH changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "internal_fixture.h"
#include "qeldf.h"
#include "store/qeldnscd_image.h"
#include "qeltest_env.h"

namespace qeldf_test {
namespace {

const std::string kFirst = QELDF_SWAP_STUB_DIR "/first";
const std::string kSecond = QELDF_SWAP_STUB_DIR "/second";

// Whether a file of the folder is mapped into this process now.
bool Mapped(const std::string& folder) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(folder + "/") != std::string::npos;
}

class ImageModuleTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        data_ = env().storeDir() + "/pages.txt";
        qeltest::WriteFile(data_, "PAGES 3\n");
    }
    // The image count of the data file, or -1 when the call fails.
    int Count() {
        uint16_t count = 0;
        return qeldf::CallDnX2P(data_.c_str(), nullptr, &count, nullptr) == 0 ? count : -1;
    }
    std::string data_;
};

TEST_F(ImageModuleTest, LoadedOnceKeptAndFreedAtTermination) {
    qeltest::ScopedVariable libPath("LIBPATH", kFirst);
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(qeldf::LoadedImageModules(), 0) << "nothing is loaded before it is needed";
    EXPECT_FALSE(Mapped(kFirst));
    EXPECT_EQ(Count(), 13);
    EXPECT_EQ(qeldf::LoadedImageModules(), 1);
    EXPECT_TRUE(Mapped(kFirst)) << "the module stays loaded after the call";
    EXPECT_EQ(Count(), 13);
    EXPECT_EQ(qeldf::LoadedImageModules(), 1);
    ASSERT_EQ(qelDfTermFIO(), DF_SUCCESS);
    EXPECT_EQ(qeldf::LoadedImageModules(), 0);
    EXPECT_FALSE(Mapped(kFirst)) << "termination frees the module";
}

// A module swapped through LIBPATH between two starts is the one the second start uses.
TEST_F(ImageModuleTest, EachStartFindsTheModuleOfItsLibPath) {
    {
        qeltest::ScopedVariable libPath("LIBPATH", kFirst);
        ASSERT_EQ(Init(), DF_SUCCESS);
        EXPECT_EQ(Count(), 13);
        ASSERT_EQ(qelDfTermFIO(), DF_SUCCESS);
    }
    qeltest::ScopedVariable libPath("LIBPATH", kSecond);
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(Count(), 23);
    EXPECT_FALSE(Mapped(kFirst));
}

// Within one start: a changed LIBPATH frees the old module and binds the new one; a LIBPATH
// without the module makes the call fail, and a module put back is found again.
TEST_F(ImageModuleTest, ChangedLibPathRebinds) {
    const std::string empty = env().root() + "/nomodules";
    std::filesystem::create_directories(empty);
    qeltest::ScopedVariable libPath("LIBPATH", kFirst);
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(Count(), 13);
    setenv("LIBPATH", kSecond.c_str(), 1);
    EXPECT_EQ(Count(), 23);
    EXPECT_FALSE(Mapped(kFirst));
    setenv("LIBPATH", empty.c_str(), 1);
    EXPECT_EQ(Count(), -1);
    EXPECT_EQ(qeldf::LoadedImageModules(), 0);
    setenv("LIBPATH", kFirst.c_str(), 1);
    EXPECT_EQ(Count(), 13);
}

}  // namespace
}  // namespace qeldf_test
