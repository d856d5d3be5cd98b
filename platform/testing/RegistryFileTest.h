// Test fixture for code that keeps its state in the registry file: a fresh folder holding
// registry.reg, and nothing of the registry in memory before or after the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Registry.h"
#include "platform/testing/TempDir.h"

namespace plattest {

class RegistryFileTest : public ::testing::Test {
protected:
    explicit RegistryFileTest(const std::string& prefix) : tmp_(prefix) {}
    void SetUp() override {
        ASSERT_FALSE(tmp_.Path().empty());
        dir_ = tmp_.Path();
        file_ = dir_ / "registry.reg";
        plat::RegistryReset();
    }
    void TearDown() override {
        plat::RegistryReset();
    }
    // A fresh process: forget everything in memory and load the file again.
    void Reopen() {
        plat::RegistryReset();
        plat::RegistryOpenFile(file_.string());
    }

    TempDir tmp_;
    std::filesystem::path dir_, file_;
};

} // namespace plattest
