// update.bin through the installer into the virtual unit's update driver: valid packages, every
// error code, the checksum rule and the OEM-sector marking that makes the boot loader apply it.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/GlobalHelpers.h"
#include "devices/update/UpdatePackageFormat.h"
#include "devices/update/tests/UpdateFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15. The pattern repeats only after 256
// bytes, so lost or shifted bytes show up in a checksum.
Bytes Filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

// Makes the content of an oem.cfg entry: the version text at offset 0, ended by the zero fill
// rather than by a copied terminator. A smaller n yields a file that is too short.
Bytes OemCfg(size_t n = OemSectorRecord::kSize) {
    Bytes b(n, 0);
    const char v[] = "MIREVO-2.0";
    std::memcpy(b.data(), v, sizeof v - 1);
    // The flag is set only when the buffer reaches its offset, so short sizes stay within bounds.
    if (n > OemSectorRecord::kEraseFlsah) b[OemSectorRecord::kEraseFlsah] = 1;
    return b;
}

// One row of the table. The package is a function, so its bytes are built only when the row runs.
// ok and error are separate because an install can fail with error 0, when nothing in the package
// was usable. logLine is the text expected in the log.
struct Case {
    const char* what;
    std::function<Bytes()> package;
    bool ok;
    int error;
    std::vector<DWORD> codes; // driver calls in order
    const char* logLine;
};

class InstallPackage : public UpdateTest {};

TEST_F(InstallPackage, TableOfPackages) {
    // The package lambdas capture these by reference, so they must outlive the loop at the end of
    // the test.
    const Bytes eboot = Filled(3000, 1), logo = Filled(800 * 480 * 4 / 100, 2), image = Filled(2500000, 3);
    const Case cases[] = {
        {"every known entry and one unknown",
         [&] {
             // Only three of the five entries lead to a driver call: oem.cfg goes to the OEM
             // sector instead, and readme.txt is skipped without failing the package.
             return BuildUpdatePackage({{u"oem.cfg", OemCfg()},
                                        {u"Eboot.nb0", eboot},
                                        {u"readme.txt", Filled(10, 9)},
                                        {u"startup.raw", logo},
                                        {u"manifest.bin", image}});
         },
         true,
         0,
         {UPDProxyDownloadEboot, UPDProxyDownloadLogo, UPDProxyDownloadImage},
         "MSG:[CPanelUpdateARM::InstallPackage]: --  Success!"},
        {"upper-case name",
         [&] {
             return BuildUpdatePackage({{u"MANIFEST.BIN", image}});
         },
         true,
         0,
         {UPDProxyDownloadImage},
         "UPDProxyDownloadImage"},
        {"file count 0",
         [&] {
             // The entry itself is good, but a count of 0 means it is not installed, which is a
             // failure without an error code.
             return BuildUpdatePackage({{u"manifest.bin", image}}, 0);
         },
         false,
         0,
         {},
         "failed!!!!"},
        {"only unknown entries",
         [&] {
             return BuildUpdatePackage({{u"a.txt", Filled(5, 1)}});
         },
         false,
         0,
         {},
         "a.txt is invalid, skip"},
        {"res.bin is checked and skipped",
         [&] {
             return BuildUpdatePackage({{u"res.bin", Filled(5, 1)}});
         },
         false,
         0,
         {},
         "Skip"},
        {"oem.cfg of 253 bytes",
         [&] {
             // The builder computes a correct checksum for the short entry, so its length is what
             // gets refused.
             return BuildUpdatePackage({{u"oem.cfg", OemCfg(253)}});
         },
         false,
         0,
         {},
         "param chcck failed! dwLen:253"},
        {"wrong checksum",
         [&] {
             Bytes p = BuildUpdatePackage({{u"manifest.bin", image}});
             // The package ends with the last entry's checksum in little-endian order, so this
             // flips a bit in its highest byte.
             p.back() ^= 1;
             return p;
         },
         false,
         UPDATE_ERR_CHECKSUM,
         {},
         "Checksum err"},
        {"stored checksum 0",
         [&] {
             Bytes p = BuildUpdatePackage({{u"manifest.bin", image}});
             // A stored 0 is compared like any other value and does not switch the check off.
             std::memset(&p[p.size() - 4], 0, 4);
             return p;
         },
         false,
         UPDATE_ERR_CHECKSUM,
         {},
         "Checksum err: CRC:0"},
        {"name length 0",
         [&] {
             Bytes p = BuildUpdatePackage({{u"manifest.bin", image}});
             // The first entry follows the 12-byte header, so its name length sits at offset 12.
             std::memset(&p[12], 0, 4);
             return p;
         },
         false,
         UPDATE_ERR_LENGTH,
         {},
         "FileNameLen is 0"},
        {"name length past the name buffer",
         [&] {
             Bytes p = BuildUpdatePackage({{u"manifest.bin", image}});
             // 512 is the next even length above the limit of 510 bytes, which is 255 UTF-16
             // units.
             UpdatePutLE32(&p[12], 512);
             return p;
         },
         false,
         UPDATE_ERR_LENGTH,
         {},
         "FileNameLen 512 is invalid"},
        {"data length 0",
         [&] {
             Bytes p = BuildUpdatePackage({{u"Eboot.nb0", eboot}});
             // The data length sits at offset 34: 12 bytes of header, 4 of name length and 18 for
             // the nine UTF-16 units of the name.
             std::memset(&p[12 + 4 + 18], 0, 4);
             return p;
         },
         false,
         UPDATE_ERR_LENGTH,
         {},
         "iFileDataLen:0 is invalid"},
        {"data length past the end of the file",
         [&] {
             Bytes p = BuildUpdatePackage({{u"Eboot.nb0", eboot}});
             // This value is still positive as a signed 32-bit number, so the expected error is
             // the failed read and not a bad length.
             UpdatePutLE32(&p[12 + 4 + 18], 0x7FFFFFF0u);
             return p;
         },
         false,
         UPDATE_ERR_READ,
         {},
         "fread FileDataBuf"},
        {"cut inside the data",
         [&] {
             Bytes p = BuildUpdatePackage({{u"Eboot.nb0", eboot}});
             // The cut takes the 4 checksum bytes and the last 96 data bytes, leaving 2904 of the
             // 3000 that the entry announces.
             p.resize(p.size() - 100);
             return p;
         },
         false,
         UPDATE_ERR_READ,
         {},
         "fread FileDataBuf"},
        {"negative file count",
         [&] {
             Bytes p = BuildUpdatePackage({{u"manifest.bin", image}});
             UpdatePutLE32(&p[4], uint32_t(-2));
             return p;
         },
         false,
         UPDATE_ERR_HEADER,
         {},
         "file count -2 is invalid"},
        {"header only half there",
         [&] {
             return Bytes{'I', 'N', 'S', 0, 1};
         },
         false,
         UPDATE_ERR_READ,
         {},
         "header failed"},
    };
    for (const Case& c : cases) {
        // The log and the driver's calls are shared by the rows and must be emptied, or an earlier
        // row could satisfy a later one's checks.
        m_log.clear();
        m_upd->Clear();
        WriteHost("ResidentFlash/update.bin", c.package());
        CUpdateARMInstaller page;
        ASSERT_TRUE(page.OpenDevices());
        // The write count runs on across rows, so each row compares it with its own starting
        // value.
        const int writesBefore = m_oem->WriteCount();
        // Status 1 lets the install run; with 0 it is refused, as the last test shows.
        page.SetUpdateStatus(1);
        EXPECT_EQ(c.ok, bool(page.InstallPackage(u"\\ResidentFlash\\update.bin"))) << c.what;
        EXPECT_EQ(c.error, page.GetUpdateError()) << c.what;
        std::vector<DWORD> codes;
        for (const sim::UpdCall& call : m_upd->Calls())
            codes.push_back(call.code);
        EXPECT_EQ(c.codes, codes) << c.what;
        EXPECT_TRUE(Logged(c.logLine)) << c.what << ": no \"" << c.logLine << "\"";
        // A successful package writes the OEM sector exactly once, and a failed one leaves it
        // unwritten.
        EXPECT_EQ(c.ok ? writesBefore + 1 : writesBefore, m_oem->WriteCount())
            << c.what << ": OEM sector writes";
        if (c.error) {
            EXPECT_TRUE(Logged("MSG:[CPanelUpdateARM::SetUpdateError]: " + std::to_string(c.error)))
                << c.what;
        }
    }
}

TEST_F(InstallPackage, ImagesReachTheDriverWholeAndTheSectorIsMarked) {
    const Bytes eboot = Filled(70000, 5);
    WriteHost("ResidentFlash/update.bin",
              BuildUpdatePackage({{u"oem.cfg", OemCfg()}, {u"EBOOT.nb0", eboot}}));
    // The sector as it was before the install, kept to compare the bytes that must not change.
    BYTE before[OemSectorRecord::kSize];
    ASSERT_TRUE(m_oem->ReadSector(before, sizeof before));
    CUpdateARMInstaller page;
    ASSERT_TRUE(page.OpenDevices());
    page.SetUpdateStatus(1);
    ASSERT_TRUE(page.InstallPackage(u"\\ResidentFlash\\update.bin"));
    const auto calls = m_upd->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(eboot.size(), calls[0].length);
    // The length alone would not show damaged content, so the CRC the driver recorded is compared
    // as well.
    EXPECT_EQ(Crc32(0, eboot.data(), eboot.size()), calls[0].crc);
    OemSectorRecord after{};
    ASSERT_TRUE(m_oem->ReadSector(after.bytes, sizeof after.bytes));
    EXPECT_EQ("MIREVO-2.0", after.VersionID());
    // The update marks do not follow the package's content: kUpdateNK and kUpdateLogo are expected
    // to be 1 although it carries only oem.cfg and EBOOT.nb0.
    const struct {
        int offset;
        int value;
    } marks[] = {{OemSectorRecord::kUpdateOEMSector, 0}, {OemSectorRecord::kUpdateEboot, 1},
                 {OemSectorRecord::kUpdateNK, 1},        {OemSectorRecord::kUpdateLogo, 1},
                 {OemSectorRecord::kUpdateType, 1},      {OemSectorRecord::kVersionType, 0},
                 {OemSectorRecord::kUpdateUI, 0},        {OemSectorRecord::kEraseFlsah, 1}};
    for (const auto& m : marks)
        EXPECT_EQ(m.value, after.Byte(m.offset)) << m.offset;
    // Everything else stays as the device held it.
    for (int i = OemSectorRecord::kTraceType; i < OemSectorRecord::kSize; ++i)
        if (i != OemSectorRecord::kUpdateUI) {
            EXPECT_EQ(before[i], after.bytes[i]) << i;
        }
    EXPECT_TRUE(Logged("EBOOT.nb0 handed over, 70000 bytes, checksum 0x"));
}

TEST_F(InstallPackage, DriverRefusalStopsAndLeavesTheSectorAlone) {
    WriteHost("ResidentFlash/update.bin",
              BuildUpdatePackage({{u"startup.raw", Filled(100, 1)}, {u"manifest.bin", Filled(100, 2)}}));
    // The refused image is the first of two, so the empty call list below also shows that
    // manifest.bin was not handed over afterwards.
    m_upd->FailIoctl(UPDProxyDownloadLogo);
    CUpdateARMInstaller page;
    ASSERT_TRUE(page.OpenDevices());
    page.SetUpdateStatus(1);
    const int writes = m_oem->WriteCount();
    EXPECT_FALSE(page.InstallPackage(u"\\ResidentFlash\\update.bin"));
    EXPECT_TRUE(m_upd->Calls().empty());
    EXPECT_EQ(writes, m_oem->WriteCount());
    EXPECT_TRUE(Logged("UPDProxyDownloadLogo failed"));
}

TEST_F(InstallPackage, MissingPackageAndHeaders) {
    CUpdateARMInstaller page;
    ASSERT_TRUE(page.OpenDevices());
    page.SetUpdateStatus(1);
    EXPECT_FALSE(page.InstallPackage(u"\\ResidentFlash\\none.bin"));
    EXPECT_EQ(UPDATE_ERR_OPEN, page.GetUpdateError());
    EXPECT_FALSE(page.CheckPackageHeader(u"\\ResidentFlash\\none.bin"));
    EXPECT_TRUE(Logged("file not found."));
    WriteHost("ResidentFlash/res.bin", {'R', 'E', 'S', 1, 2, 3});
    // Without entries the package is just its 12-byte header with count 0, which is enough for the
    // header check.
    WriteHost("ResidentFlash/update.bin", BuildUpdatePackage({}));
    EXPECT_TRUE(page.CheckResHeader(u"\\ResidentFlash\\res.bin"));
    EXPECT_FALSE(page.CheckPackageHeader(u"\\ResidentFlash\\res.bin"));
    EXPECT_TRUE(page.CheckPackageHeader(u"\\ResidentFlash\\update.bin"));
    ASSERT_TRUE(page.InstallRes(u"\\ResidentFlash\\res.bin"));
    ASSERT_EQ(1u, m_upd->Calls().size());
    EXPECT_EQ(UPDProxyDownloadRes, m_upd->Calls()[0].code);
    // All six bytes reach the driver, the leading RES included.
    EXPECT_EQ(6u, m_upd->Calls()[0].length);
    EXPECT_TRUE(page.DownloadFile(u"\\ResidentFlash\\res.bin", IOCTL_UPD_DOWNLOAD_STARTUP_RAW));
    EXPECT_FALSE(page.DownloadFile(u"\\ResidentFlash\\gone.bin", IOCTL_UPD_DOWNLOAD_STARTUP_RAW));
}

TEST_F(InstallPackage, StoppedByThePageBetweenSteps) {
    // The package is valid and 3 MiB long, so the status of 0 is what makes the install fail.
    WriteHost("ResidentFlash/update.bin", BuildUpdatePackage({{u"manifest.bin", Filled(3 << 20, 4)}}));
    CUpdateARMInstaller page;
    ASSERT_TRUE(page.OpenDevices());
    page.SetUpdateStatus(0); // the page quit before the thread started
    EXPECT_FALSE(page.InstallPackage(u"\\ResidentFlash\\update.bin"));
    EXPECT_TRUE(m_upd->Calls().empty());
}

} // namespace
