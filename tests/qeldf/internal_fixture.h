// internal_fixture.h - fixture of the tests that drive the archive library's internal modules
// (linked statically): a fresh environment and a library state as after loading.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "inotes_fault.h"
#include "qeldf.h"
#include "startup/qeldnint.h"
#include "qelhost_fault.h"
#include "qeltest_env.h"

namespace qeldf_test {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        qeldf::qeldndll(0);
    }
    void TearDown() override {
        qelDfTermFIO();
        NotesFaultReset();
        QelHostFaultClear();
        qeldf::qeldndll(0);
        env_.reset();
    }
    // Starts the library with the console output of start-up swallowed.
    int32_t Init() {
        qeltest::StdoutCapture quiet;
        return qelDfInitFIO();
    }
    qeltest::Environment& env() { return *env_; }

private:
    std::unique_ptr<qeltest::Environment> env_;
};

}  // namespace qeldf_test
