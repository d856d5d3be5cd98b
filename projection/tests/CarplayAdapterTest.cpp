#include <gtest/gtest.h>

#include "projection/CarplayAdapter.h"

TEST(CarplayAdapter, KeepsOnlyKnownGearLetters) {
    CCarplayAdapter* a = CCarplayAdapter::GetInstance();
    ASSERT_EQ(a, CCarplayAdapter::GetInstance());
    for (char g : {'D', 'N', 'P', 'R', 'U'}) {
        a->SetPASCDGear(g);
        EXPECT_EQ(a->GetPASCDGear(), g);
    }
    a->SetPASCDGear('R');
    for (char g : {'X', 'd', '\0', 'r'}) {
        a->SetPASCDGear(g);
        EXPECT_EQ(a->GetPASCDGear(), 'R') << int(g);
    }
    EXPECT_FALSE(a->IsInitialized());
    EXPECT_EQ(a->GetModes()->screen, 0);
}
