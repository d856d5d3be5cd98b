// A fresh unit with the update and OEM-data drivers of the virtual unit, for the installer's tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices/update/UpdateARMInstaller.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "sim/OemDataDriver.h"
#include "sim/drivers/UpdDriver.h"

// Gives each test a fresh temporary unit with the OEM-data and update drivers registered, and
// gathers log lines so a test can search them. The unit is created first because the OEM-data
// driver takes its state path from it. The log hook writes into the fixture's own list, so it is
// set last in SetUp and removed first in TearDown.
class UpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseRealClock();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        m_oem = RegisterOemDataDriver(m_unit->Host("state"));
        m_upd = sim::RegisterUpdDriver();
        plat::SetLogHook([this](const std::string& l) { m_log.push_back(l); });
    }
    void TearDown() override {
        plat::SetLogHook(nullptr);
        m_unit.reset();
    }
    void WriteHost(const std::string& rel, const std::vector<uint8_t>& bytes) {
        std::ofstream(m_unit->Host(rel), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Matches a substring within one line at a time, so text split over two log calls is not
    // found.
    bool Logged(const std::string& text) const {
        for (const std::string& l : m_log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::shared_ptr<COemDataDriver> m_oem;
    std::shared_ptr<sim::CUpdDriver> m_upd;
    std::vector<std::string> m_log;
};
