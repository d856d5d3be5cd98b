// The program's options and the screen size.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Metrics.h"
#include "platform/Options.h"

namespace {

// The list is taken by value, so putting the program name in slot 0 does not touch the caller's
// table. Index 0 has to be filled because a main-style argument array starts with the program; an
// empty list therefore still gives a count of 1. There is no closing null pointer after the last
// entry, so the count alone bounds the array.
bool Parse(std::vector<const char*> args, plat::ProgramOptions* o, std::string* err) {
    args.insert(args.begin(), "mirevoui");
    return plat::ParseProgramOptions(static_cast<int>(args.size()), const_cast<char**>(args.data()), o, err);
}

TEST(ProgramOptions, DefaultsAndBothForms) {
    plat::ProgramOptions o;
    std::string err;
    ASSERT_TRUE(Parse({}, &o, &err));
    EXPECT_EQ("./unit", o.unitDir);
    EXPECT_EQ(800, o.screenWidth);
    EXPECT_EQ(480, o.screenHeight);
    EXPECT_EQ("", o.com3);
    // The same object is parsed into again. "--unit" and "--com3" take the next argument as their
    // value, while "--screen" carries its value after an equals sign.
    ASSERT_TRUE(Parse({"--unit", "/tmp/u", "--screen=1024x600", "--com3", "/dev/ttyS1"}, &o, &err));
    EXPECT_EQ("/tmp/u", o.unitDir);
    EXPECT_EQ(1024, o.screenWidth);
    EXPECT_EQ(600, o.screenHeight);
    EXPECT_EQ("/dev/ttyS1", o.com3);
}

TEST(ProgramOptions, BadOptionsAreRefused) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{"--screen", "800"}, "bad screen size"},
        {{"--screen", "0x480"}, "bad screen size"},
        {{"--screen", "800x480x2"}, "bad screen size"},
        {{"--screen", "99999x480"}, "bad screen size"},
        {{"--unit"}, "--unit needs a value"},
        {{"--unit="}, "--unit needs a value"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        plat::ProgramOptions o;
        // A marker value shows that a refused command line leaves this field as it was.
        o.unitDir = "untouched";
        std::string err;
        EXPECT_FALSE(Parse(c.args, &o, &err));
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        EXPECT_EQ("untouched", o.unitDir);
    }
}

TEST(ProgramOptions, Screenshots) {
    // The value is split at its last comma and the tail is read as decimal seconds, so "0007" is
    // 7. With no comma the whole value is the directory and the period is 5. 3600 is the highest
    // period accepted here; 3601 is refused below.
    struct Good {
        const char* value;
        const char* dir;
        int seconds;
    } good[] = {
        {"unit/screens", "unit/screens", 5},
        {"unit/screens,2", "unit/screens", 2},
        {"/tmp/a,b,60", "/tmp/a,b", 60}, // the period follows the last comma
        {"shots,3600", "shots", 3600},
        {"shots,0007", "shots", 7},
    };
    for (const Good& g : good) {
        plat::ProgramOptions o;
        std::string err;
        ASSERT_TRUE(Parse({"--screenshots", g.value}, &o, &err)) << g.value << ": " << err;
        EXPECT_EQ(g.dir, o.screenshotDir) << g.value;
        EXPECT_EQ(g.seconds, o.screenshotSeconds) << g.value;
    }
    plat::ProgramOptions o;
    std::string err;
    ASSERT_TRUE(Parse({"--screenshots=shots,9"}, &o, &err));
    EXPECT_EQ("shots", o.screenshotDir);
    EXPECT_EQ(9, o.screenshotSeconds);
    // This object still holds "shots" from the parse above, so the check also shows that a
    // successful parse clears what an earlier one set.
    ASSERT_TRUE(Parse({}, &o, &err));
    EXPECT_EQ("", o.screenshotDir); // none unless asked for

    for (const char* bad : {",5", "shots,", "shots,0", "shots,3601", "shots,-1", "shots,5s", "shots,99999", "shots, 5"}) {
        plat::ProgramOptions b;
        EXPECT_FALSE(Parse({"--screenshots", bad}, &b, &err)) << bad;
        EXPECT_NE(std::string::npos, err.find("bad screenshot option")) << bad << ": " << err;
        EXPECT_EQ("", b.screenshotDir);
    }
    EXPECT_FALSE(Parse({"--screenshots"}, &o, &err));
    EXPECT_NE(std::string::npos, err.find("--screenshots needs a value")) << err;
}

TEST(ScreenMetrics, SetSizeEnvironmentAndDefault) {
    plat::SetScreenSize(1024, 600);
    EXPECT_EQ(1024, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(600, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(0, GetSystemMetrics(42));

    // Drops the size in use, so the next query works it out again, this time from the environment.
    plat::ResetScreenSize();
    setenv("MIREVO_SCREEN", "1280x720", 1);
    EXPECT_EQ(1280, GetSystemMetrics(SM_CXSCREEN)); // this test's command line has no --screen
    EXPECT_EQ(720, GetSystemMetrics(SM_CYSCREEN));

    plat::ResetScreenSize();
    setenv("MIREVO_SCREEN", "garbage", 1);
    EXPECT_EQ(800, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(480, GetSystemMetrics(SM_CYSCREEN));
    // The variable and the cached size belong to the whole process; both are put back so that
    // later tests do not inherit them.
    unsetenv("MIREVO_SCREEN");
    plat::ResetScreenSize();
}

} // namespace
