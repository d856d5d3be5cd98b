// The pages made without a skin or a text object (a controller test, or a skin that failed to
// load): every operation the controller calls still works and keeps its state.
#include <gtest/gtest.h>

#include "bluetooth/PanelBluetoothA2dp.h"
#include "bluetooth/PanelBluetoothMain.h"
#include "platform/Kernel.h"

TEST(BtPagesWithoutSkin, ControllerOperationsRun) {
    // The clock setting is global to the process, so the test switches back to the real clock at
    // its end.
    plat::UseVirtualClock(10000);
    CPanelBluetoothMain main;
    ASSERT_TRUE(main.Initialize(0x40000, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    BtDeviceRecord d{};
    BtCopyText(d.id, u"P0");
    BtCopyText(d.name, u"Phone");
    // This is the one connection flag set before IsProfileConnected is checked, so the answer has
    // to come from the paired record; the null record added after it must not undo that.
    d.hfp = 1;
    main.SetModuleReady(1);
    main.ClearDeviceList();
    main.AddPairedDeviceItem(&d);
    main.AddFoundDeviceItem(&d);
    main.AddPairedDeviceItem(nullptr);
    EXPECT_TRUE(main.IsProfileConnected());
    main.OnInquiryFinished();
    main.RestoreDeviceControls();
    main.OnHandsFreeConnected(1);
    EXPECT_EQ(main.GetView(), PHONE_VIEW_DIAL);
    PhonebookEntry e{};
    BtCopyText(e.name, u"Ann");
    e.numbers.push_back(PhoneNumberEntry{2, u"123"});
    main.AddContactItem(&e);
    main.SetStoredPhonebookLoaded(1);
    main.SetPhonebookState(0);
    // State 0 reads back as PHONEBOOK_PRESENT here, after a contact was added and the stored
    // phonebook was marked as loaded.
    EXPECT_EQ(main.GetPhonebookState(), PHONEBOOK_PRESENT);
    main.OnPhonebookSyncStarted();
    main.OnPhonebookSyncEnded(1);
    CallLogEntry c{};
    c.type = 3;
    main.AddCallLogItem(&c, 1);
    main.AddCallLogItem(nullptr, 0);
    // The null record with count 0 adds no row, so just the first call remains.
    EXPECT_EQ(main.HistoryList().GetItemCount(), 1);
    main.OnA2dpConnected(1);
    main.OnHandsFreeConnected(0);
    // Losing the hands-free link empties the contact list; Ann was added while it was up.
    EXPECT_EQ(main.ContactList().GetItemCount(), 0);
    main.UpdateFrameState();

    CPanelBluetoothA2dp music;
    ASSERT_TRUE(music.Initialize(0x40002, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    music.OnA2dpConnected(1);
    EXPECT_TRUE(music.IsA2dpConnected());
    music.SetPlayState(BT_PLAY_PLAYING);
    EXPECT_TRUE(music.m_bPlayingFlag);
    BtTrackAttributes t{};
    BtCopyText(t.title, u"Song");
    music.SetTrackInfo(&t);
    music.SetTrackInfo(nullptr);
    // A null track leaves the captions as they were, so the title from the earlier record still
    // shows.
    EXPECT_EQ(std::u16string(music.Line(1).GetCaption()), u"Song");
    music.SetElapsedTime(10);
    music.SetRemainingTime(10);
    music.SlideTrack(1);
    music.UpdateFrameState();
    music.OnA2dpConnected(0);
    EXPECT_FALSE(music.IsA2dpConnected());
    plat::UseRealClock();
}
