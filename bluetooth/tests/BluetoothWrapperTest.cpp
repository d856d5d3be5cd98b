#include <gtest/gtest.h>

#include "bluetooth/PanelBluetoothWrapper.h"

// The controller owns every posted event record: it frees the record and the data it owns
// (the sanitizer build reports a leak otherwise).
TEST(BluetoothWrapper, OnBTEventFreesTheRecordAndItsOwnedData) {
    CPanelBluetoothWrapper w;
    auto* owned = new BtEventMsg{1, 2, new BYTE[16], 16, TRUE};
    w.OnBTEvent(0, owned);
    static BYTE borrowed[4] = {1, 2, 3, 4};
    auto* notOwned = new BtEventMsg{1, 2, borrowed, 4, FALSE};
    w.OnBTEvent(0, notOwned);
    EXPECT_EQ(borrowed[3], 4);
    w.OnBTEvent(0, nullptr);
}
