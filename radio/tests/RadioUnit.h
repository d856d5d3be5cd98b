// A fresh unit for one radio test, with the radio folder's host path and whole-file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Unit.h"
#include "platform/testing/TempDir.h"
#include "radio/RadioRecords.h"

// Opens a temporary directory as the unit before a test and closes the unit in TearDown, which
// runs before the directory member is destroyed. Write creates ResidentFlash/Radio on demand, so a
// test can plant a file there or leave the folder absent. Station and Bytes supply a record and
// its memory image to compare with what Read returns.
class RadioUnitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        ASSERT_TRUE(plat::OpenUnit(m_dir.Path().string()));
    }
    void TearDown() override { plat::CloseUnit(); }

    std::filesystem::path RadioDir() const { return m_dir.Path() / "ResidentFlash" / "Radio"; }
    std::string Read(const char* name) const { return plattest::ReadAll(RadioDir() / name); }
    void Write(const char* name, const std::string& bytes) const {
        std::filesystem::create_directories(RadioDir());
        plattest::WriteAll(RadioDir() / name, bytes);
    }

  private:
    plattest::TempDir m_dir{"radio-unit-"};
};

inline RadioStationRecord Station(DWORD hz, DWORD band = 0, DWORD region = 0, const char16_t* name = u"",
                                  DWORD pi = 0, DWORD size = 84) {
    RadioStationRecord r{};
    r.dwSize = size;
    r.dwBand = band;
    r.dwRegion = region;
    SetStationName(&r, name);
    r.dwFreq = hz;
    r.dwPI = pi;
    return r;
}

// The explicit length keeps zero bytes inside the record in the string.
template <class T> std::string Bytes(const T& rec) {
    return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}
