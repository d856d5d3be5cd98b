// tools/updpack against the installer: what it builds installs, what it damages is refused with the
// error the damage stands for.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "devices/update/tests/UpdateFixture.h"

namespace {

// Runs the packing tool as a child process and feeds its packages to the installer page. One good
// package is built, listed and installed; damaged copies of that same package must then each fail
// with their own error code. The helper returns the tool's exit code, so the order build, install,
// damage, refuse is checked step by step.
int Updpack(const std::string& args, std::string* out = nullptr) {
    const std::string cmd = std::string(MIREVO_UPDPACK_PATH) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    // The output is read to its end even when the caller wants none of it, so the tool can finish
    // writing before pclose waits for it.
    while (fgets(buf, sizeof buf, p))
        if (out) *out += buf;
    const int st = pclose(p);
    // A tool ended by a signal has no exit code and counts as -1, which fails a check for 0.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class UpdpackTool : public UpdateTest {};

TEST_F(UpdpackTool, BuiltPackagesInstallAndDamagedOnesAreRefused) {
    std::string help;
    EXPECT_EQ(0, Updpack("--help", &help));
    EXPECT_NE(std::string::npos, help.find("updpack build"));
    WriteHost("a.bin", std::vector<uint8_t>(5000, 0x11));
    WriteHost("b.bin", std::vector<uint8_t>(3000, 0x22));
    const std::string dir = m_unit->Host("ResidentFlash");
    EXPECT_NE(0, Updpack(dir + "/update.bin manifest.bin=" + m_unit->Host("a.bin")))
        << "build needs its command word";
    ASSERT_EQ(0, Updpack("build " + dir + "/update.bin manifest.bin=" + m_unit->Host("a.bin") +
                         " Eboot.nb0=" + m_unit->Host("b.bin")));
    std::string listing;
    EXPECT_EQ(0, Updpack("list " + dir + "/update.bin", &listing));
    EXPECT_NE(std::string::npos, listing.find("manifest.bin")) << listing;
    {
        CUpdateARMInstaller page;
        ASSERT_TRUE(page.OpenDevices());
        page.SetUpdateStatus(1);
        EXPECT_TRUE(page.InstallPackage(u"\\ResidentFlash\\update.bin"));
        EXPECT_EQ(2u, m_upd->Calls().size());
    }
    const struct {
        const char* how;
        int error;
    } damages[] = {{"checksum 1", UPDATE_ERR_CHECKSUM},
                   {"zero-checksum", UPDATE_ERR_CHECKSUM},
                   {"short 1", UPDATE_ERR_READ},
                   {"long-name", UPDATE_ERR_LENGTH},
                   {"past-end", UPDATE_ERR_READ}};
    for (const auto& d : damages) {
        // The damage text goes to the shell unquoted, so "checksum 1" arrives as two arguments.
        ASSERT_EQ(0, Updpack("damage " + dir + "/update.bin " + dir + "/bad.bin " + d.how)) << d.how;
        CUpdateARMInstaller page;
        ASSERT_TRUE(page.OpenDevices());
        page.SetUpdateStatus(1);
        EXPECT_FALSE(page.InstallPackage(u"\\ResidentFlash\\bad.bin")) << d.how;
        EXPECT_EQ(d.error, page.GetUpdateError()) << d.how;
    }
    // Each pass wrote the same bad.bin, so the listing here sees the last damage, past-end.
    std::string bad;
    Updpack("list " + dir + "/bad.bin", &bad);
    EXPECT_NE(std::string::npos, bad.find("ends inside")) << bad;
}

} // namespace
