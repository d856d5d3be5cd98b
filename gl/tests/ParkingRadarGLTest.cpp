// CParkingRadarGL: sensor levels 0-10 to segments (shown, distance, angle, side, colour), clamping,
// ignored sensor indexes, and its picture.
#include <cmath>

#include "gl/ParkingRadarGL.h"
#include "gl/tests/WidgetSkin.h"

namespace {

class Radar : public wskin::WidgetGlTest {
  protected:
    // Initialises a radar with the fixture's skin and text and null for every other pointer. It
    // must be void for ASSERT_EQ to compile, and a failed assertion leaves only this helper, so
    // the calling test runs on.
    void Make(CParkingRadarGL& r) {
        ASSERT_EQ(r.Initialize(9, nullptr, &skin, &text, nullptr, nullptr, nullptr, nullptr, 0), 1);
    }
};

enum Colour { NONE, RED, YELLOW, GREEN };

// Compares exactly and ignores alpha. Other shades become NONE, which no visible row expects, so a
// slightly wrong colour fails.
Colour ColourOf(const GLfloat* c) {
    if (c[0] == 1.0f && c[1] == 0.0f && c[2] == 0.0f) return RED;
    if (c[0] == 1.0f && c[1] == 1.0f && c[2] == 0.0f) return YELLOW;
    if (c[0] == 0.0f && c[1] == 1.0f && c[2] == 0.0f) return GREEN;
    return NONE;
}

// Levels below 0 are stored as 0 and levels above 10 as 10. The distance is 250 + 11 x level: 261
// at level 1, 360 at level 10.
TEST_F(Radar, LevelsToSegments) {
    struct {
        int level;
        int stored;
        bool shown;
        float distance;
        Colour colour;
    } rows[] = {
        {-3, 0, false, 0, NONE},    {0, 0, false, 0, NONE},      {1, 1, true, 261, RED},
        {2, 2, true, 272, RED},     {3, 3, true, 283, YELLOW},   {4, 4, true, 294, YELLOW},
        {5, 5, true, 305, GREEN},   {9, 9, true, 349, GREEN},    {10, 10, true, 360, GREEN},
        {11, 10, true, 360, GREEN}, {250, 10, true, 360, GREEN},
    };
    // Angle from the vertical axis and the side of each sensor: front 0-3, rear 4-7, left to right.
    const float angle[8] = {18, 6, -6, -18, -18, -6, 6, 18};
    // The sign of the angle does not tell the side: +18 is the outer left sensor in front but the
    // outer right one at the rear. Side and up are therefore checked separately.
    const int side[8] = {-1, -1, 1, 1, -1, -1, 1, 1};
    const int up[8] = {1, 1, 1, 1, -1, -1, -1, -1};
    for (const auto& r : rows) {
        for (int s = 0; s < 8; ++s) {
            SCOPED_TRACE(testing::Message() << "level " << r.level << " sensor " << s);
            CParkingRadarGL radar;
            Make(radar);
            radar.SetSensorLevel(s, 7); // from some other level
            radar.SetSensorLevel(s, r.level);
            EXPECT_EQ(radar.GetSensorLevel(s), r.stored);
            CImageGL& seg = radar.Segment(s);
            EXPECT_EQ(seg.IsShown() != 0, r.shown);
            if (!r.shown) continue;
            const Transform& t = seg.GetCurrentTransform();
            // The x scale is distance / 180, so it is 1.45 at level 1 and 2.0 at level 10.
            EXPECT_NEAR(t.sx * 180.0f, r.distance, 0.01f);
            EXPECT_FLOAT_EQ(t.rz, angle[s]);
            EXPECT_NEAR(std::hypot(t.tx, t.ty), r.distance, 0.05f);
            EXPECT_EQ(t.tx > 0 ? 1 : -1, side[s]);
            EXPECT_EQ(t.ty > 0 ? 1 : -1, up[s]);
            // Ties the position to the angle: an outer sensor at level 10 has |tx| = 360 x sin
            // 18°, about 111.2.
            EXPECT_NEAR(std::fabs(t.tx), r.distance * std::sin(std::fabs(angle[s]) * M_PI / 180.0), 0.05);
            EXPECT_EQ(ColourOf(seg.GetLightColor()), r.colour);
            EXPECT_EQ(seg.GetBaseTransform().tx, t.tx) << "kept as the base transform";
        }
    }
}

TEST_F(Radar, OtherSensorsAndBadIndexesAreLeftAlone) {
    CParkingRadarGL radar;
    Make(radar);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(radar.GetSensorLevel(s), 0);
        EXPECT_FALSE(radar.Segment(s).IsShown()) << "hidden after Initialize";
    }
    radar.SetSensorLevel(2, 4);
    // 8 and -1 lie just outside 0-7 at either end; a stray write would show in the loop below.
    radar.SetSensorLevel(8, 5);
    radar.SetSensorLevel(-1, 5);
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(radar.GetSensorLevel(s), s == 2 ? 4 : 0) << s;
    // Front left and rear left mirror each other.
    radar.SetSensorLevel(0, 6);
    radar.SetSensorLevel(4, 6);
    const Transform& f = radar.Segment(0).GetCurrentTransform();
    const Transform& r = radar.Segment(4).GetCurrentTransform();
    EXPECT_FLOAT_EQ(f.tx, r.tx);
    EXPECT_FLOAT_EQ(f.ty, -r.ty);
}

TEST_F(Radar, Picture) {
    CParkingRadarGL radar;
    Make(radar);
    radar.SetPos(0, 0, 0, FALSE);
    radar.SetScale(0.4f, 0.4f, 1.0f, FALSE);
    // Covers all three colours, plus sensor 4 at level 0, which must leave a gap in the picture.
    const int levels[8] = {1, 3, 6, 10, 0, 2, 4, 8};
    for (int s = 0; s < 8; ++s)
        radar.SetSensorLevel(s, levels[s]);
    Frame(radar);
    ExpectMatchesReference("parking_radar");
}

} // namespace
