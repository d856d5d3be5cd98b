/*
 * Checks the FM1388 library from port set-up to work-mode changes against a simulated chip, bus
 * driver and GPIO driver. The fixture registers the drivers and writes four firmware files before
 * each test; a test then calls the library, either through a codec, through AspInit or on a
 * CAspFM1388 of its own, and reads the result back from the chip model, the recorded transfers and
 * the captured log. Calls that wait go through Run, since time moves only when the test advances
 * it. Clearing the transfers or resetting the chip between steps limits a check to what came
 * after.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "devices/audio/AspFM1388.h"
#include "devices/audio/AudioTables.h"
#include "devices/audio/GpioHelpers.h"
#include "devices/audio/tests/FakeCodec.h"
#include "platform/Driver.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "platform/Windows.h"
#include "sim/drivers/AspDriver.h"
#include "sim/drivers/Fm1388Model.h"
#include "sim/drivers/GpioDriver.h"

namespace {

using Bytes = std::vector<BYTE>;
constexpr DWORD kResetPin = 61;

// The FM1388 on both buses of the DSP port, its reset line on "GPD1:", firmware files in the
// unit; the library runs on a thread of its own while the test drives the virtual clock.
class Fm1388 : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(0);
        plat::SetSettleGrace(10000); // the library's thread is waited for also on a loaded machine
        unit = std::make_unique<plat::ScopedTempUnit>();
        asp = sim::RegisterAspDriver();
        chip = std::make_shared<sim::CFm1388Model>();
        asp->AttachSpiChip(chip);
        asp->AttachI2cChip(chip);
        gpio = sim::RegisterGpioDriver();
        // The listener holds the chip weakly, so the GPIO driver does not keep the model alive;
        // once the chip is gone a rising pin does nothing.
        std::weak_ptr<sim::CFm1388Model> weak = chip;
        gpio->SetRiseListener([weak](DWORD pin) {
            if (auto c = weak.lock(); c && pin == kResetPin) c->Reset();
        });
        ::mkdir(unit->Host("ResidentFlash/dsp").c_str(), 0700);
        // 1001 is deliberately no multiple of 8: the download has to fill the last group with 7
        // zero bytes. The 300-byte file below tests the same with 4.
        program = Pattern(1001, 1);
        WriteFile("FM1388_50000000.dat", program);
        WriteFile("FM1388_5FFC0000.dat", Pattern(16, 2));
        WriteFile("FM1388_5FFE0000.dat", Pattern(8, 3));
        WriteFile("FM1388_60000000.dat", Pattern(300, 4));
    }
    void TearDown() override {
        // The library's object goes first, while the drivers it talks to are still registered and
        // the unit's files still exist.
        AspDeinit();
        plat::UnregisterStreamDriver(u"ASP1:");
        plat::UnregisterStreamDriver(u"GPD1:");
        unit.reset();
        // The grace time and the clock are settings outside the fixture, so they are put back for
        // the tests that follow.
        plat::SetSettleGrace(500);
        plat::UseRealClock();
    }
    static Bytes Pattern(size_t n, BYTE seed) {
        Bytes b(n);
        // The sum wraps at 256; the seed shifts the start (seed 1 begins at 31, seed 2 at 62), so
        // the files differ in content and not just in length.
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<BYTE>(seed * 31 + i);
        return b;
    }
    void WriteFile(const std::string& name, const Bytes& b) {
        FILE* f = std::fopen(unit->Host("ResidentFlash/dsp/" + name).c_str(), "wb");
        // A fatal assertion leaves only this helper; SetUp goes on with the next file, and the
        // test is marked as failed.
        ASSERT_TRUE(f);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    // Runs fn on a platform thread, advancing the clock until it ends; the virtual time it took.
    uint64_t Run(const std::function<void()>& fn) {
        // Lives on this function's stack and is used by the thread, so Run must not return before
        // the thread has ended. The flag is atomic because the thread sets it while the test polls
        // it.
        struct Ctx {
            const std::function<void()>* fn;
            std::atomic<bool> done{false};
        } ctx{&fn};
        const uint64_t start = plat::NowMs();
        HANDLE h = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* c = static_cast<Ctx*>(p);
                (*c->fn)();
                c->done.store(true);
                return 0;
            },
            &ctx, 0, nullptr);
        plat::SettleThreads();
        // Steps of 10 ms, at most 100000 of them, give the call up to 1000 seconds of virtual
        // time. The loop ends at the first step after which the flag is seen.
        for (int i = 0; i < 100000 && !ctx.done.load(); ++i)
            plat::AdvanceClock(10);
        // The flag is set shortly before the thread returns, so the wait on the handle is what
        // makes it sure that ctx is no longer used.
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
        // The clock moves in steps of 10 ms, so the result can exceed the time the call needed;
        // callers compare it with a lower bound.
        return plat::NowMs() - start;
    }
    std::vector<sim::AspTransfer> Spi() {
        std::vector<sim::AspTransfer> out;
        // Keeps the order of the driver's record, so the indexes of the result follow the order in
        // which the frames were sent.
        for (const auto& t : asp->Transfers())
            if (t.code == IOCTL_ASP_SPI_WRITE) out.push_back(t);
        return out;
    }
    size_t I2cWrites() {
        size_t n = 0;
        for (const auto& t : asp->Transfers())
            n += t.code == IOCTL_ASP_I2C_WRITE;
        return n;
    }
    // Address of word i in the generated default table: each table has 0x400 bytes, room for 256
    // words. Marker(7, 64) is 0x5FFD0000 + 0x1C00 + 0x100 = 0x5FFD1D00. The word stored there is
    // (table << 16) + i, here 0x00070040, so a read tells which table wrote it.
    static DWORD Marker(DWORD table, DWORD i) { return 0x5FFD0000 + table * 0x400 + i * 4; }

    std::unique_ptr<plat::ScopedTempUnit> unit;
    std::shared_ptr<sim::CAspDriver> asp;
    std::shared_ptr<sim::CFm1388Model> chip;
    std::shared_ptr<sim::CGpioDriver> gpio;
    Bytes program;
};

TEST_F(Fm1388, CodecOfTypeOneBringsTheChipUp) {
    audiotest::CFakeCodec codec(nullptr, ASP_TYPE_FM1388);
    plat::LogCapture log;
    BOOL ok = 0;
    Run([&] { ok = codec.IniCodec(); });
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(codec.IsInitialized());
    EXPECT_TRUE(log.Contains("## Asplib Version: v1.1.3 ##\r\n"));
    EXPECT_TRUE(log.Contains("++++CAudioCodec::IniAsp, AspType=1+++++\r\n"));
    EXPECT_TRUE(log.Contains("[CAspFM1388::Initialize] ASP_Init succeed, retry_cnt=0\r\n"));
    EXPECT_TRUE(log.Contains("[CAspFM1388::Initialize] ASP_DownloadFW succeed, retry_cnt=0\r\n"));
    EXPECT_TRUE(log.Contains("[CAspFM1388::Initialize] finish, bRet=1"));
    // Port, clocks and device as the codec gives them.
    EXPECT_EQ(asp->PortConfig(), 0u);
    EXPECT_EQ(asp->I2cClock(), 400000u);
    EXPECT_EQ(asp->SpiConfig(), (std::vector<DWORD>{20000000, 8, 1, 10, 0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(chip->LastI2cDevice(), 88u);
    // The reset on pin 61, in order, the device closed afterwards.
    EXPECT_EQ(gpio->Calls(kResetPin),
              (std::vector<DWORD>{IOCTL_GPIO_SELECT, IOCTL_GPIO_PULL_OFF, IOCTL_GPIO_SET_OUTPUT,
                                  IOCTL_GPIO_SET_LOW, IOCTL_GPIO_SELECT, IOCTL_GPIO_PULL_UP,
                                  IOCTL_GPIO_SET_OUTPUT, IOCTL_GPIO_SET_HIGH}));
    // The model is reset by the rise of the pin, through the listener of SetUp; one reset
    // therefore means one low-to-high pulse in the whole bring-up.
    EXPECT_EQ(chip->ResetCount(), 1);
    EXPECT_EQ(gpio->OpenCount(), gpio->CloseCount());
    // The start-up table's registers (the last pair wins for 0x6A / 0x6C).
    EXPECT_EQ(chip->Register(0x6A), 0x26);
    EXPECT_EQ(chip->Register(0x6C), 0x3);
    EXPECT_EQ(chip->Register(0x63), 0xFDE6);
    EXPECT_EQ(chip->Register(0x65), 0x7FF);
    // The firmware: 1001 bytes load as 1008, in frames of 256, 256, 256 and 240; the other files.
    EXPECT_EQ(chip->FrameLengths(), (std::vector<size_t>{256, 256, 256, 240, 16, 8, 256, 48}));
    Bytes expected = program;
    expected.resize(1008, 0);
    EXPECT_EQ(chip->Firmware(0x50000000), expected);
    // 300 bytes are filled up to 304 and leave as frames of 256 and 48, the last two in the list
    // above.
    EXPECT_EQ(chip->Firmware(0x60000000).size(), 304u);
    EXPECT_EQ(chip->BadFrames(), 0);
    // Table 3 after the download, then work mode 5 (tables 1, 7, 13, 2).
    EXPECT_EQ(chip->Word(0x180200CA), 0x7FE);
    EXPECT_EQ(chip->Word(Marker(7, 0)), 7 << 16);
    EXPECT_EQ(chip->Word(Marker(7, 64)), (7 << 16) + 64);
    EXPECT_EQ(chip->Word(Marker(13, 6)), (13 << 16) + 6);
    EXPECT_EQ(chip->Word(0x5FFDFFEA), 0); // the closing table last
    // The model gives -1 for a word that was never written. Table 4 is the first table of mode 2,
    // which the bring-up does not enter.
    EXPECT_EQ(chip->Word(Marker(4, 0)), -1);
    // Already in mode 5: nothing is written.
    asp->ClearTransfers();
    EXPECT_EQ(AspChangeWorkMode(5), 1);
    EXPECT_EQ(I2cWrites(), 0u);
}

TEST_F(Fm1388, DownloadFrames) {
    CAspFM1388 dsp;
    ASSERT_TRUE(dsp.Config(0, 0, kResetPin, 88, 0, 0));
    asp->ClearTransfers();
    Bytes data;
    for (int i = 1; i <= 16; ++i)
        data.push_back(static_cast<BYTE>(i));
    ASSERT_EQ(dsp.DownloadBlock(0x12345600, data.data(), 16), 1);
    auto spi = Spi();
    ASSERT_EQ(spi.size(), 1u);
    EXPECT_TRUE(spi[0].header.empty());
    // A frame is 0x05, the address with its high byte first, the data with each group of eight
    // bytes reversed, and a closing 0x05. 16 data bytes thus make 1 + 4 + 16 + 1 = 22.
    EXPECT_EQ(spi[0].data, (Bytes{0x05, 0x12, 0x34, 0x56, 0x00, 8,  7,  6,  5,  4, 3,
                                  2,    1,    16,   15,   14,   13, 12, 11, 10, 9, 0x05}));
    // Chunks of 256 with the address advancing; a length of 0 sends nothing.
    asp->ClearTransfers();
    // The values repeat every 256 bytes, so the first two chunks carry the same data and only the
    // address tells them apart.
    Bytes big(600);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i);
    ASSERT_EQ(dsp.DownloadBlock(0x50000000, big.data(), 600), 1);
    spi = Spi();
    ASSERT_EQ(spi.size(), 3u);
    EXPECT_EQ(Bytes(spi[1].data.begin(), spi[1].data.begin() + 5), (Bytes{0x05, 0x50, 0x00, 0x01, 0x00}));
    EXPECT_EQ(Bytes(spi[2].data.begin(), spi[2].data.begin() + 5), (Bytes{0x05, 0x50, 0x00, 0x02, 0x00}));
    // 600 = 256 + 256 + 88. 88 is a multiple of 8 and needs no filling; the other 6 bytes are the
    // two 0x05 and the address.
    EXPECT_EQ(spi[2].data.size(), 88u + 6u);
    EXPECT_EQ(chip->Firmware(0x50000000), big);
    asp->ClearTransfers();
    EXPECT_EQ(dsp.DownloadBlock(0x50000000, big.data(), 0), 1);
    EXPECT_TRUE(Spi().empty());
    // A refused chunk fails the download, the rest is still sent.
    asp->FailIoctl(IOCTL_ASP_SPI_WRITE, 1, 1);
    EXPECT_EQ(dsp.DownloadBlock(0x50000000, big.data(), 600), 0);
    // The driver's record includes the refused transfer, so three entries mean that the sending
    // did not stop at the failure.
    EXPECT_EQ(Spi().size(), 3u);
}

TEST_F(Fm1388, DspWordsCarryBothHalves) {
    CAspFM1388 dsp;
    ASSERT_TRUE(dsp.Config(0, 0, kResetPin, 88, 0, 0));
    ASSERT_EQ(dsp.WriteDspWord(0x180200CA, 0x12345678), 1);
    EXPECT_EQ(chip->Register(FM1388_REG_DATA_LOW), 0x5678);
    EXPECT_EQ(chip->Register(FM1388_REG_DATA_HIGH), 0x1234);
    EXPECT_EQ(chip->Word(0x180200CA), 0x12345678);
    DWORD v = 0;
    ASSERT_EQ(dsp.ReadDspWord(0x180200CA, &v), 1);
    EXPECT_EQ(v, 0x12345678u);
    // A table: registers up to 255 as 16-bit registers, larger ones as memory words.
    const DWORD table[] = {0x20, 0xABCD1, 0x5FFDFFEC, 0x00010002};
    asp->ClearTransfers();
    EXPECT_EQ(dsp.Asp_WriteI2cDataBuff(table, 4), 1);
    // A 16-bit register takes the low half of the table's word: 0xABCD1 becomes 0xBCD1.
    EXPECT_EQ(chip->Register(0x20), 0xBCD1);
    EXPECT_EQ(chip->Word(0x5FFDFFEC), 0x00010002);
    // The register costs one I2C write, the memory word five.
    EXPECT_EQ(I2cWrites(), 1u + 5u);
    plat::LogCapture log;
    EXPECT_EQ(dsp.Asp_WriteI2cDataBuff(nullptr, 4), 0);
    EXPECT_TRUE(log.Contains("ERROR:CAspFM1388::Asp_WriteI2cDataBuff: Param check failed.\r\n"));
    // A refused window write fails the word.
    asp->FailIoctl(IOCTL_ASP_I2C_WRITE, 2, 1);
    EXPECT_EQ(dsp.WriteDspWord(0x100, 1), 0);
    // 0x1f is 31, ERROR_GEN_FAILURE, the error the simulated driver leaves for a refused call.
    EXPECT_TRUE(log.Contains("##Failed WriteAspI2c error = 0x1f\r\n"));
}

TEST_F(Fm1388, WorkModesAndTheCallersTables) {
    // Zeroed, so the slots not filled below stay null with length 0 and keep their default tables.
    AspInitParams p{};
    p.iResetPin = kResetPin;
    p.dwI2cAddress = 88;
    // Mode 2's own tables (both given); mode 3 only its first, so both defaults apply; an odd
    // table is refused and the default used.
    const DWORD first2[] = {0x5FFC1000, 21, 0x5FFC1004, 22};
    const DWORD second2[] = {0x5FFC2000, 23};
    const DWORD first3[] = {0x5FFC3000, 31};
    const DWORD odd[] = {0x5FFC4000, 41, 0x5FFC4004};
    p.pTables[4] = first2;
    // Lengths count DWORDs and not bytes or pairs: two (address, value) pairs are 4. This is why
    // an odd length marks a broken table.
    p.dwTableLengths[4] = 4;
    p.pTables[8] = second2;
    p.dwTableLengths[8] = 2;
    p.pTables[5] = first3;
    p.dwTableLengths[5] = 2;
    p.pTables[13] = odd;
    p.dwTableLengths[13] = 3;
    plat::LogCapture log;
    CAspFM1388* obj = nullptr;
    Run([&] { obj = AspInit(&p); });
    ASSERT_TRUE(obj);
    EXPECT_TRUE(log.Contains("==ASP SetData failed, invalid input data, dataType=13, dataLen=3\r\n"));
    EXPECT_TRUE(log.Contains("==ASP SetData succeed, dataType=4, dataLen=4\r\n"));
    // AspInit ends in mode 5, so the mode's second table is on the chip already; the default's
    // first word shows that the refused table was not used.
    EXPECT_EQ(chip->Word(Marker(13, 0)), 13 << 16); // the default second table of mode 5

    struct Row {
        int mode;
        DWORD present; // a word the mode's tables write
        DWORD absent;
        bool isDefault;
    };
    // Each mode differs from the one before it, beginning with mode 5 after AspInit, since a
    // change to the current mode writes nothing. The absent word belongs to the tables that must
    // not be used: in mode 2 the default that the caller's table replaces, in mode 3 the caller's
    // lone first table.
    const std::vector<Row> rows = {
        {2, 0x5FFC2000, Marker(4, 0), false},      {3, Marker(5, 0), 0x5FFC3000, true},
        {4, Marker(10, 139), Marker(12, 0), true}, {1, Marker(12, 22), Marker(10, 0), true},
        {6, Marker(7, 64), Marker(4, 0), true}, // any other mode: mode 5's tables
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        chip->Reset(); // forget the words written so far
        log.Clear();
        BOOL ok = 0;
        Run([&] { ok = AspChangeWorkMode(r.mode); });
        EXPECT_EQ(ok, 1);
        EXPECT_NE(chip->Word(r.present), -1);
        EXPECT_EQ(chip->Word(r.absent), -1);
        EXPECT_EQ(chip->Word(0x5FFDFFEA), 0);
        EXPECT_TRUE(log.Contains(std::string(", default=") + (r.isDefault ? "1" : "0")));
        // An unlisted mode is stored as given: after 6 the object reports 6, although the tables
        // of mode 5 were written.
        EXPECT_EQ(obj->GetWorkMode(), r.mode);
    }
    AspDeinit();
    EXPECT_EQ(AspChangeWorkMode(2), 0); // no object
}

TEST_F(Fm1388, BringUpRetriesThenFails) {
    {
        SCOPED_TRACE("five missed reads: a second attempt with a longer delay");
        // One attempt reads five times, so five misses use up the first attempt exactly, and the
        // second succeeds at its first read, with the delay raised from 200 to 300 ms.
        chip->FailBootReads(5);
        plat::LogCapture log;
        CAspFM1388* obj = nullptr;
        AspInitParams p{};
        p.iResetPin = kResetPin;
        p.dwI2cAddress = 88;
        Run([&] { obj = AspInit(&p); });
        EXPECT_TRUE(obj);
        EXPECT_TRUE(log.Contains("read 0x180200ca = 0x0, read_cnt=5, ini_delay=200"));
        EXPECT_TRUE(log.Contains("read 0x180200ca = 0x7ff07ff, read_cnt=1, ini_delay=300"));
        EXPECT_TRUE(log.Contains("ASP_Init succeed, retry_cnt=1\r\n"));
        // Each attempt pulses the reset pin again.
        EXPECT_EQ(chip->ResetCount(), 2);
    }
    {
        SCOPED_TRACE("firmware check missed five times: a second download");
        // These misses concern the check after the download, so it is the download that is
        // repeated and counted in the retry_cnt below.
        chip->FailFirmwareReads(5);
        plat::LogCapture log;
        AspInitParams p{};
        p.iResetPin = kResetPin;
        CAspFM1388* obj = nullptr;
        Run([&] { obj = AspInit(&p); });
        EXPECT_TRUE(obj);
        EXPECT_TRUE(log.Contains("ASP_DownloadFW succeed, retry_cnt=1\r\n"));
    }
    {
        SCOPED_TRACE("three failed attempts: no object");
        // 15 = 3 attempts of 5 reads, just enough to make the last attempt fail too.
        chip->FailBootReads(15);
        audiotest::CFakeCodec codec(nullptr, ASP_TYPE_FM1388);
        plat::LogCapture log;
        // Starts at 1, so the 0 expected below can only come from IniCodec.
        BOOL ok = 1;
        const uint64_t took = Run([&] { ok = codec.IniCodec(); });
        EXPECT_EQ(ok, 0);
        EXPECT_TRUE(log.Contains("## AspInit FAILED!! ###\r\n"));
        EXPECT_TRUE(log.Contains("[CAspFM1388::Initialize] finish, bRet=0"));
        EXPECT_FALSE(log.Contains("ASP_Init succeed"));
        // Delays 200, 300, 400 ms, five 20 ms tries each, 1000 ms after each attempt, the 80 ms resets.
        EXPECT_GE(took, 200u + 300 + 400 + 3 * 100 + 3 * 1000 + 3 * 80);
        // The blocks above did create objects; the 0 shows that none of them is still in use after
        // the failed start.
        EXPECT_EQ(AspChangeWorkMode(2), 0);
    }
}

TEST_F(Fm1388, MissingPiecesAndRefusedCalls) {
    {
        SCOPED_TRACE("a missing firmware file is logged; the others still go");
        std::remove(unit->Host("ResidentFlash/dsp/FM1388_5FFE0000.dat").c_str());
        plat::LogCapture log;
        AspInitParams p{};
        p.iResetPin = kResetPin;
        Run([&] { AspInit(&p); });
        EXPECT_TRUE(log.Contains("ERROR: data file not found,\\ResidentFlash\\dsp\\FM1388_5FFE0000.dat\n"));
        // This file comes after the missing one in the download order, so its data on the chip
        // shows that the download went on.
        EXPECT_EQ(chip->Firmware(0x60000000).size(), 304u);
    }
    {
        SCOPED_TRACE("a refused GPIO call ends the reset sequence");
        gpio->FailIoctl(IOCTL_GPIO_SET_LOW);
        CAspFM1388 dsp;
        // Pin 7 keeps this record apart from the calls the bring-up above made on pin 61.
        ASSERT_TRUE(dsp.Config(0, 0, 7, 88, 0, 0));
        BOOL ok = 1;
        Run([&] { ok = dsp.ASP_Reset(); });
        EXPECT_EQ(ok, 0);
        // The sequence stops at the refused IOCTL_GPIO_SET_LOW: the record holds the calls before
        // it and neither the refused one nor a later one.
        EXPECT_EQ(gpio->Calls(7),
                  (std::vector<DWORD>{IOCTL_GPIO_SELECT, IOCTL_GPIO_PULL_OFF, IOCTL_GPIO_SET_OUTPUT}));
    }
    {
        SCOPED_TRACE("no reset pin, no GPIO device");
        CAspFM1388 dsp;
        EXPECT_EQ(dsp.ASP_Reset(), 0); // pin -1
        plat::SetDriverRefuseOpen(u"GPD1:", true);
        ASSERT_TRUE(dsp.Config(0, 0, 7, 88, 0, 0));
        plat::LogCapture log;
        // Called without Run: the open fails before the reset reaches a delay, so nobody has to
        // advance the clock.
        EXPECT_EQ(dsp.ASP_Reset(), 0);
        EXPECT_TRUE(log.Contains("Open GPD1: device error!\r\n"));
        plat::SetDriverRefuseOpen(u"GPD1:", false);
    }
    {
        SCOPED_TRACE("port refused: Initialize fails at once");
        plat::SetDriverRefuseOpen(u"ASP1:", true);
        plat::LogCapture log;
        AspInitParams p{};
        EXPECT_EQ(AspInit(&p), nullptr);
        EXPECT_TRUE(log.Contains("##Failed to open ASP driver! err = 0x"));
        EXPECT_TRUE(log.Contains("[CAspFM1388::Initialize] FAILED!!!\r\n"));
        plat::SetDriverRefuseOpen(u"ASP1:", false);
        // The port can be opened again here, so the null result is due to the missing parameters.
        EXPECT_EQ(AspInit(nullptr), nullptr);
    }
    {
        SCOPED_TRACE("clock IOCTLs refused");
        asp->FailIoctl(IOCTL_ASP_SPI_CONFIG);
        asp->FailIoctl(IOCTL_ASP_I2C_CLOCK);
        CAspFM1388 dsp;
        plat::LogCapture log;
        // Config still reports success when the clock settings are refused; only the log tells of
        // it.
        EXPECT_TRUE(dsp.Config(0, 0, 7, 88, 0, 0));
        EXPECT_TRUE(log.Contains("##Failed CAspFM1388::ConfigSpi error = 0x1f\r\n"));
        EXPECT_TRUE(log.Contains("##Failed CAspFM1388::ConfigIIC error = 0x1f\r\n"));
        // Config has used up the refusal, so this call gets through. An argument of 0 gives 100000
        // Hz, where the codec's bring-up sets 400000.
        EXPECT_EQ(dsp.ConfigIIC(0), 1);
        EXPECT_EQ(asp->I2cClock(), 100000u);
    }
}

TEST_F(Fm1388, SetDataAndFirmwareEntries) {
    CAspFM1388 dsp;
    const DWORD t[] = {1, 2};
    // The tables have the indexes 0 to 13, so 14 is the first one out of range. A null table or a
    // length of 0 is refused as well.
    EXPECT_EQ(dsp.SetData(14, t, 2), 0);
    EXPECT_EQ(dsp.SetData(0, nullptr, 2), 0);
    EXPECT_EQ(dsp.SetData(0, t, 0), 0);
    EXPECT_EQ(dsp.SetData(0, t, 2), 1);
    EXPECT_EQ(dsp.SetFirmwareData(4, 1, u"x"), 0);
    EXPECT_EQ(dsp.SetFirmwareData(0, 1, nullptr), 0);
    plat::LogCapture log;
    EXPECT_EQ(dsp.SetFirmwareData(0, 0x50000000, u"\\ResidentFlash\\a.dat"), 1);
    // The log prints the address in decimal: 0x50000000 is 1342177280.
    EXPECT_TRUE(
        log.Contains("==ASP SetFirmwareData, firmwareType=0, ulAddr=1342177280, \\ResidentFlash\\a.dat\r\n"));
}

} // namespace
