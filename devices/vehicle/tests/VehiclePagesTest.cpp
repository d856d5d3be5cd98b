// The vehicle pages: the driving-data page's speed filter and acceleration run, the needle sweep,
// the list's touch, and reference images of the four sub-pages with sample data (English).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "devices/vehicle/PanelVehicleInfoWrapper.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "home/tests/HomeFixtures.h"

namespace {

// The driving-data page alone: no drawing, the virtual clock.
class DrivePage : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(50000);
        ScreenMetrics::SetForTesting(800, 480);
        CPanelVehicleDriveInfo::ResetSpeedFilter();
        ASSERT_TRUE(page.Initialize(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    }
    void TearDown() override {
        ScreenMetrics::ResetForTesting();
        plat::UseRealClock();
    }
    CPanelVehicleDriveInfo page;
};

TEST_F(DrivePage, ASpeedJumpWithinASecondIsDropped) {
    struct {
        DWORD afterMs;
        int value;
        int gauge; // km/h shown afterwards
        int last;
    } rows[] = {
        {0, 0, 0, 0},           {100, 3000, 30, 3000}, {100, 9000, 30, 3000}, // 60 km/h more within 100 ms
        {1000, 9000, 90, 9000}, // a second on, the same jump is taken
        {100, 4000, 40, 4000},  // exactly 50 km/h less is not a spike
        {100, 9001, 40, 4000},
    };
    for (const auto& r : rows) {
        plat::AdvanceClock(r.afterMs);
        page.SetSpeed(r.value);
        EXPECT_EQ(page.SpeedGauge().GetValue(), r.gauge) << r.value;
        EXPECT_EQ(page.LastSpeed(), r.last) << r.value;
    }
}

TEST_F(DrivePage, ZeroToHundredTimeAndTheCurve) {
    page.SetSpeed(0);
    EXPECT_FALSE(page.IsMeasuring());
    // From 0.01 km/h to 100 km/h in 8.53 s, a point every 100 ms or so: 86 points.
    int value = 1;
    page.SetSpeed(value);
    EXPECT_TRUE(page.IsMeasuring());
    for (int i = 1; i <= 85; ++i) {
        plat::AdvanceClock(i == 85 ? 130 : 100);
        value = i == 85 ? 10000 : 100 + i * 110;
        page.SetSpeed(value);
    }
    EXPECT_EQ(std::u16string(page.AccelText().GetCaption()), u"8.53S");
    EXPECT_EQ(page.CurvePointCount(), 86);
    const float* last = page.CurvePoints() + 3 * 85;
    EXPECT_NEAR(last[0], 8530 * 0.0175f - 320.0f, 1e-3f);
    EXPECT_NEAR(last[1], 10000 * 0.016f - 83.0f, 1e-3f);
    // Faster still: the curve goes on, the time stays.
    plat::AdvanceClock(100);
    page.SetSpeed(10500);
    EXPECT_EQ(page.CurvePointCount(), 87);
    EXPECT_EQ(std::u16string(page.AccelText().GetCaption()), u"8.53S");
    // Standstill ends the run; the next start clears the curve and the time.
    plat::AdvanceClock(1000);
    page.SetSpeed(6000);
    plat::AdvanceClock(1000);
    page.SetSpeed(1000);
    plat::AdvanceClock(1000);
    page.SetSpeed(0);
    EXPECT_FALSE(page.IsMeasuring());
    plat::AdvanceClock(100);
    page.SetSpeed(50);
    EXPECT_EQ(page.CurvePointCount(), 1);
    EXPECT_EQ(std::u16string(page.AccelText().GetCaption()), u"");
}

TEST_F(DrivePage, TheCurveStopsAt600PointsAndAfter100Seconds) {
    for (int i = 0; i < 650; ++i) {
        plat::AdvanceClock(10);
        page.SetSpeed(100 + i);
    }
    EXPECT_EQ(page.CurvePointCount(), CPanelVehicleDriveInfo::kMaxCurvePoints);
    EXPECT_EQ(page.SpeedGauge().GetValue(), 7) << "the gauge still follows";
    EXPECT_TRUE(page.IsMeasuring());

    CPanelVehicleDriveInfo::ResetSpeedFilter();
    CPanelVehicleDriveInfo slow;
    ASSERT_TRUE(slow.Initialize(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    slow.SetSpeed(100);
    plat::AdvanceClock(99999);
    slow.SetSpeed(200);
    plat::AdvanceClock(1);
    slow.SetSpeed(300);
    EXPECT_EQ(slow.CurvePointCount(), 2) << "a point 100 s after the first is not added";
}

// ---- drawn ---------------------------------------------------------------------------------------

class VehiclePages : public hometest::HomeTest {
  protected:
    void SetUp() override {
        hometest::HomeTest::SetUp();
        CPanelVehicleInfoWrapper::ResetLastSentForTesting();
        CPanelVehicleDriveInfo::ResetSpeedFilter();
        m_w = std::make_unique<CPanelVehicleInfoWrapper>();
        ASSERT_TRUE(m_w->Initialize(static_cast<int>(PANEL_ID_VEHICLE), nullptr, m_skin.get(), &m_text,
                                    m_hWnd, nullptr, nullptr, nullptr, 0));
    }
    void TearDown() override {
        m_w.reset();
        hometest::HomeTest::TearDown();
    }
    void Frame(const std::vector<BYTE>& f) { m_w->OnCanBoxFrame(f.data(), static_cast<DWORD>(f.size())); }
    // The page drawn until everything on it stands still.
    gltest::Image Draw() {
        for (int i = 0; i < 80; ++i) {
            Clear();
            m_w->Render();
            if (i > 5 && m_w->IsAnimationDone()) break;
        }
        Clear();
        m_w->Render();
        return m_gl.ReadImage();
    }
    void Show(int subPage) {
        int key = subPage;
        m_w->HandleControlMSG(IDC_VEHICLE_LIST, NOTIFY_CLICK, 0, &key);
        m_w->OnEnterPanel(0, 0, nullptr);
    }
    void SampleData() {
        // Driving data: 3000 rpm, 80 km/h, 12.34 V, 21.5 degC outside, 12345 km, 42 l.
        Frame({0x41, 13, 0x02, 0x0B, 0xB8, 0x1F, 0x40, 0x04, 0xD2, 0x00, 0xD7, 0x00, 0x30, 0x39, 0x2A});
        Frame({0x41, 2, 0x01, 0x93}); // front doors and trunk open, one indicator
        Frame({0x21, 5, 0x63, 0x65, 0x09, 0x0D, 0x21});
        Frame({0x23, 4, 1, 3, 5, 10});
        Frame({0x22, 4, 2, 4, 0, 7});
    }
    // A list row's centre in window pixels.
    POINT RowCentre(int index) {
        const RECT& rc = m_w->SubPageList().GetItemAt(index)->GetScreenRect();
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    std::unique_ptr<CPanelVehicleInfoWrapper> m_w;
};

TEST_F(VehiclePages, ReferenceImagesOfTheFourSubPages) {
    SampleData();
    const struct {
        int subPage;
        const char* name;
    } pages[] = {
        {0, "vehicle_drive_en"}, {1, "vehicle_ac_en"}, {2, "vehicle_body_en"}, {3, "vehicle_radar_en"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        Show(p.subPage);
        gltest::TextDrawLog texts;
        const gltest::Image img = Draw();
        reftest::ExpectMatchesReference(img, p.name);
        // The dark value texts stand on something light: within each text's rectangle the lightest
        // pixel (what lies behind it) is far lighter than the darkest (its letters).
        CPanelVehicleDriveInfo& d = m_w->DrivePage();
        const std::vector<CButtonGL*> dark =
            p.subPage == 0   ? std::vector<CButtonGL*>{&d.VoltageText(), &d.MileageText(), &d.FuelText()}
            : p.subPage == 1 ? std::vector<CButtonGL*>{&m_w->ACPage().OutsideCaption()}
                             : std::vector<CButtonGL*>{};
        for (CButtonGL* b : dark) {
            const RECT r = gltest::LastDrawnBy(texts.Records(), b);
            ASSERT_LT(r.left, r.right);
            int lightest = 0, darkest = 255;
            for (LONG y = r.top; y < r.bottom; ++y)
                for (LONG x = r.left; x < r.right; ++x) {
                    const uint8_t* px = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
                    const int l = (px[0] + px[1] + px[2]) / 3;
                    lightest = std::max(lightest, l);
                    darkest = std::min(darkest, l);
                }
            EXPECT_GE(lightest - darkest, 120)
                << "a dark text at (" << r.left << "," << r.top << ") on " << lightest << " behind it";
        }
        // Every text of the sub-page stands right of the list and on the screen, none over another.
        for (const gltest::DrawnText& t : texts.Records()) {
            if (t.owner == &m_w->HomeButton() || t.drawn.right <= t.drawn.left) continue;
            bool listRow = false;
            for (int i = 0; i < m_w->SubPageList().GetItemCount(); ++i)
                listRow = listRow || t.owner == m_w->SubPageList().GetItemAt(i);
            if (listRow) continue;
            EXPECT_TRUE(t.drawn.left >= 240 && t.drawn.right <= 800 && t.drawn.top >= 0 &&
                        t.drawn.bottom <= 480)
                << "\"" << t.text << "\" at (" << t.drawn.left << "," << t.drawn.top << ")-(" << t.drawn.right
                << "," << t.drawn.bottom << ")";
        }
        EXPECT_EQ(std::vector<std::string>{}, gltest::TextsOverlapping(texts.Records()));
        EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
    }
}

// The list and the four sub-pages in every language: no text leaves its control or the screen or
// runs over another; the driving-data and air-conditioning pages in Persian and Chinese match
// their pictures.
TEST_F(VehiclePages, EveryLanguageKeepsTheTextsInPlace) {
    for (int lang : kAllLanguages) {
        g_dwLanguageBase = DWORD(lang) * 1000;
        m_settings->SetWord(Settings::idLanguage, DWORD(lang));
        m_w = std::make_unique<CPanelVehicleInfoWrapper>();
        ASSERT_TRUE(m_w->Initialize(static_cast<int>(PANEL_ID_VEHICLE), nullptr, m_skin.get(), &m_text,
                                    m_hWnd, nullptr, nullptr, nullptr, 0));
        SampleData();
        const char* picture = lang == LANGUAGE_ENGLISH ? nullptr : hometest::ReferenceLanguage(lang);
        for (int sub = 0; sub < 4; ++sub) {
            SCOPED_TRACE(std::to_string(lang) + " sub-page " + std::to_string(sub));
            Show(sub);
            Draw();
            gltest::TextDrawLog texts;
            const gltest::Image img = Draw();
            EXPECT_EQ(std::vector<std::string>{}, gltest::TextsOverlapping(texts.Records()));
            EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
            if (picture && sub == 0)
                reftest::ExpectMatchesReference(img, std::string("vehicle_drive_") + picture);
            if (picture && sub == 1)
                reftest::ExpectMatchesReference(img, std::string("vehicle_ac_") + picture);
        }
    }
    g_dwLanguageBase = 0;
    m_settings->SetWord(Settings::idLanguage, 0);
}

// Each sensor alone at every level: its lit segment stands inside its side's zone picture, right
// of the list column, and shares no pixel with its neighbour's segment at the same level.
TEST_F(VehiclePages, RadarSegmentsStayInsideTheirZonesClearOfTheListAndOfEachOther) {
    Show(3);
    CParkingRadarGL& radar = m_w->RadarPage().Radar();
    auto drawLevels = [&](int sensor, int level) {
        for (int s = 0; s < CParkingRadarGL::kSensors; ++s)
            radar.SetSensorLevel(s, s == sensor ? level : 0);
        return Draw();
    };
    using Mask = std::vector<bool>;
    auto differ = [](const gltest::Image& a, const gltest::Image& b) {
        Mask m(static_cast<size_t>(a.width) * a.height);
        for (size_t i = 0; i < m.size(); ++i) {
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d += std::abs(a.rgba[i * 4 + c] - b.rgba[i * 4 + c]);
            m[i] = d > 24;
        }
        return m;
    };
    const gltest::Image zones = drawLevels(-1, 0);
    radar.Show(FALSE, FALSE);
    const gltest::Image plain = Draw();
    radar.Show(TRUE, FALSE);
    const int W = zones.width, H = zones.height;
    // The zone pictures' pixels, grown by 2 for the edges' blending.
    const Mask zone0 = differ(zones, plain);
    Mask zone(zone0.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int dy = -2; dy <= 2 && !zone[y * W + x]; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (u >= 0 && v >= 0 && u < W && v < H && zone0[v * W + u]) {
                        zone[y * W + x] = true;
                        break;
                    }
                }
    for (int level = 1; level <= CParkingRadarGL::kMaxLevel; ++level) {
        std::vector<Mask> segments;
        for (int s = 0; s < CParkingRadarGL::kSensors; ++s) {
            SCOPED_TRACE("sensor " + std::to_string(s) + " level " + std::to_string(level));
            const Mask seg = differ(drawLevels(s, level), zones);
            int lit = 0, outsideZone = 0, overList = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    if (!seg[y * W + x]) continue;
                    ++lit;
                    outsideZone += !zone[y * W + x];
                    overList += x < 244;
                }
            EXPECT_GT(lit, 100) << "the segment is drawn";
            EXPECT_EQ(outsideZone, 0) << "pixels outside the zone picture";
            EXPECT_EQ(overList, 0) << "pixels at the list column";
            segments.push_back(seg);
        }
        for (int s : {0, 1, 2, 4, 5, 6}) {
            int shared = 0;
            for (size_t i = 0; i < segments[s].size(); ++i)
                shared += segments[s][i] && segments[s + 1][i];
            EXPECT_EQ(shared, 0) << "sensors " << s << " and " << s + 1 << " at level " << level;
        }
    }
}

TEST_F(VehiclePages, ATapOnAListRowSelectsItsSubPage) {
    plat::AdvanceClock(200);
    Draw();
    const POINT ac = RowCentre(1);
    m_w->OnTouchDown(ac);
    plat::AdvanceClock(50);
    m_w->OnTouchUp(ac);
    EXPECT_EQ(m_w->GetCurrentSubPage(), CPanelVehicleInfoWrapper::SUBPAGE_AC);
    EXPECT_EQ(Clicks(), 1);
    // Radar, then a second tap on it (the list's double click) keeps it.
    for (int i = 0; i < 2; ++i) {
        plat::AdvanceClock(200);
        const POINT radar = RowCentre(3);
        m_w->OnTouchDown(radar);
        plat::AdvanceClock(50);
        m_w->OnTouchUp(radar);
        EXPECT_EQ(m_w->GetCurrentSubPage(), CPanelVehicleInfoWrapper::SUBPAGE_RADAR) << "tap " << i;
    }
    // The spacers take no touch (they have no highlight); the page's right side selects nothing.
    for (POINT pt : {RowCentre(4), POINT{600, 240}}) {
        plat::AdvanceClock(200);
        m_w->OnTouchDown(pt);
        plat::AdvanceClock(50);
        m_w->OnTouchUp(pt);
        EXPECT_EQ(m_w->GetCurrentSubPage(), CPanelVehicleInfoWrapper::SUBPAGE_RADAR);
    }
}

TEST_F(VehiclePages, FirstEntryBeforeAnyDataSweepsTheNeedles) {
    m_w->OnEnterPanel(0, 0, nullptr);
    CPanelVehicleDriveInfo& d = m_w->DrivePage();
    EXPECT_TRUE(d.IsSweeping());
    EXPECT_EQ(d.SpeedGauge().GetValue(), 220);
    EXPECT_EQ(d.EngineGauge().GetValue(), 7000);
    Draw();
    EXPECT_FALSE(d.IsSweeping());
    EXPECT_EQ(d.SpeedGauge().GetValue(), 0);
    EXPECT_EQ(d.EngineGauge().GetValue(), 0);
    EXPECT_FLOAT_EQ(d.SpeedGauge().GetShownAngle(), 180.0f) << "back at the start";
    // With data, entering again does not sweep.
    Frame({0x41, 13, 0x02, 0x03, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    m_w->OnEnterPanel(0, 0, nullptr);
    EXPECT_FALSE(d.IsSweeping());
    EXPECT_EQ(d.EngineGauge().GetValue(), 1000);
}

} // namespace
