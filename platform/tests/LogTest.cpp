/*
 * Checks that text sent through the debug output calls arrives as the same UTF-8 bytes in a
 * capture object, a hook and a log file. The first test sets file and hook before it logs and
 * clears both before it compares their contents. The second nests two captures to show that each
 * one collects from its own construction on.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/Log.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(Log, LinesReachCaptureFileAndHookAsUtf8Unchanged) {
    char tmpl[] = "/tmp/mirevo_log_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/log/ui.log"; // the folder is created
    plat::SetLogFile(path);
    std::vector<std::string> hooked;
    plat::SetLogHook([&](const std::string& l) { hooked.push_back(l); });
    {
        plat::LogCapture cap;
        OutputDebugString(u"MSG:[main]: \u4e2d\r\n");
        DebugPrintf(u"APP:MSG: [%s] %d\r\n", u"x", 5);
        DebugPrintfA("A:%s:%S\n", "n", u"w");
        // The byte E9 is taken as Latin-1 and comes out as the two UTF-8 bytes C3 A9.
        OutputDebugStringA("latin \xe9\n");
        const auto lines = cap.Lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "MSG:[main]: \xe4\xb8\xad\r\n");
        EXPECT_EQ(lines[1], "APP:MSG: [x] 5\r\n");
        EXPECT_EQ(lines[2], "A:n:w\n");
        EXPECT_EQ(lines[3], "latin \xc3\xa9\n");
        EXPECT_TRUE(cap.Contains("[x] 5"));
        EXPECT_FALSE(cap.Contains("absent"));
        cap.Clear();
        EXPECT_TRUE(cap.Lines().empty());
    }
    // The hook holds a reference to the local vector, so it must go before that vector does.
    plat::SetLogHook(nullptr);
    plat::SetLogFile("");
    EXPECT_EQ(hooked.size(), 4u);
    EXPECT_EQ(ReadAll(path), "MSG:[main]: \xe4\xb8\xad\r\nAPP:MSG: [x] 5\r\nA:n:w\nlatin \xc3\xa9\n");
    OutputDebugString(u"after\r\n"); // the file is no longer written
    EXPECT_EQ(ReadAll(path).find("after"), std::string::npos);
}

TEST(Log, CaptureSeesOnlyLinesOfItsLifetime) {
    OutputDebugString(u"before\r\n");
    plat::LogCapture outer;
    {
        plat::LogCapture inner;
        OutputDebugString(u"both\r\n");
        EXPECT_EQ(inner.Lines().size(), 1u);
    }
    OutputDebugString(u"outer only\r\n");
    // The inner capture did not take its line away from the outer one.
    EXPECT_EQ(outer.Lines(), (std::vector<std::string>{"both\r\n", "outer only\r\n"}));
}

} // namespace
