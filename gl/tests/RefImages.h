// Reference images of the drawing tests in gl/tests/ref/: compared with per-channel tolerance 8 and
// at most 0.5 % of the pixels off, or written there instead when MIREVO_UPDATE_REFS is set.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "gl/testing/ImageCompare.h"

#ifndef MIREVO_GL_REF_DIR
#define MIREVO_GL_REF_DIR "gl/tests/ref"
#endif

namespace reftest {

inline void ExpectMatchesReference(const gltest::Image& actual, const std::string& name) {
    const std::string path = std::string(MIREVO_GL_REF_DIR) + "/" + name + ".png";
    if (std::getenv("MIREVO_UPDATE_REFS")) {
        ASSERT_TRUE(gltest::WritePng(path, actual)) << path;
        return;
    }
    gltest::Image expected;
    ASSERT_TRUE(gltest::ReadPng(path, expected)) << "missing reference " << path;
    EXPECT_TRUE(gltest::ImagesMatch(actual, expected, 8, 0.005, ::testing::TempDir() + name + "_actual.png"))
        << name << " differs from " << path;
}

} // namespace reftest
