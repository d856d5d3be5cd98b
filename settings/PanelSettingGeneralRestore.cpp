// The restore of the factory settings, run by the General tab on the UI thread after the user
// confirmed it: the MCU's audio values, the Bluetooth stack, the flash volume's data files, the
// device name, the time zone and clock, and the settings record, in this order. The general page
// then asks for a soft reset, whose power-down step saves the record.
#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/SettingsStore.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Registry.h"
#include "platform/TimeZone.h"
#include "settings/PanelSettingGeneral.h"
#include "settings/PanelSettingTimeZone.h"

namespace {

// MCU command ids and the values the restore sends.
struct McuValue {
    UINT id, value;
};
// Sent in the order written here, one message per pair: id 44 with 0 first, id 45 with 0 last. The
// loop in RestoreFactorySettings() takes whatever the table holds, so a new pair needs no other
// change.
constexpr McuValue kAudioDefaults[] = {{44, 0}, {52, 7}, {50, 7}, {46, 7},
                                       {51, 7}, {48, 7}, {49, 7}, {45, 0}};

constexpr const WCHAR* kFactoryDeviceName = u"KORVATHEON";
constexpr const WCHAR* kDefaultWallpaper = u"\\ResidentFlash\\MirevoUI\\background\\IMAGES\\MIREVO.jpg";

void Delete(const WCHAR* path) {
    DeleteFile(path); // a file that is not there is no fault here
}

} // namespace

// No step's result is checked, so a missing file or registry key does not stop the steps after it.
// The three Sleep() calls hold the calling thread for at least 700 ms (100 + 100 + 500).
void CPanelSettingGeneral::RestoreFactorySettings() {
    // The page's MCU link is the settings screen's.
    CCommanderEx* mcu = GetCommander();
    // The page's own commander comes first and the parent panel's is the fallback. If both are
    // null only the SendValue() calls drop out; the pauses and the later steps still run.
    if (!mcu && GetParentPanel()) mcu = GetParentPanel()->GetCommander();
    if (mcu) mcu->SendValue(38, 1, 0);
    Sleep(100);
    if (mcu)
        for (const McuValue& v : kAudioDefaults)
            mcu->SendValue(v.id, v.value, 0);
    Sleep(100);
    if (mcu) mcu->SendValue(55, 0, 0);

    DebugPrintf(u"Delete test file.\r\n");
    Delete(u"\\ResidentFlash\\Media\\TEST.mp4");
    DeleteFilesInFolder(u"\\ResidentFlash\\Radio\\");

    SendBluetoothCommand(12, 1);
    SendBluetoothCommand(10, 0);
    SendBluetoothCommand(11, 0);
    SendBluetoothCommand(17, 0);

    Delete(u"\\ResidentFlash\\dll\\config\\config.flc");
    Delete(u"\\ResidentFlash\\dll\\ESIBT.ddb");
    DeleteFilesInFolder(u"\\ResidentFlash\\Phonebook\\");
    Delete(u"\\ResidentFlash\\DAB\\dab_config.dat");
    ResetDeviceName();
    ResetTimeZone();
    ResetSettingsToDefaults();
    Delete(u"\\ResidentFlash\\STW\\STWData.dat");
    // RemoveDirectory() takes an empty directory only, so the file has to go first. If STW holds
    // anything else the call fails, the result is ignored and the directory stays.
    RemoveDirectory(u"\\ResidentFlash\\STW\\");
    Sleep(500);
}

void CPanelSettingGeneral::DeleteFilesInFolder(const WCHAR* folder) {
    if (!folder) return;
    WCHAR pattern[MAX_PATH];
    if (swprintf_s16(pattern, MAX_PATH, u"%s*.*", folder) < 0) return;
    WIN32_FIND_DATA fd{};
    HANDLE find = FindFirstFile(pattern, &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // In a do-while, continue jumps to the condition, so a skipped entry still moves the
        // search on. Names that begin with a dot are left alone, which covers . and .. but also a
        // file such as .index.
        if (fd.cFileName[0] == u'.' || (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        WCHAR path[MAX_PATH];
        if (swprintf_s16(path, MAX_PATH, u"%s%s", folder, fd.cFileName) < 0) continue;
        const BOOL res = DeleteFile(path);
        DebugPrintf(u">>DeleteFile: %s, res=%d \r\n", path, res);
    } while (FindNextFile(find, &fd));
    FindClose(find);
}

BOOL CPanelSettingGeneral::ResetDeviceName() {
    HKEY key = nullptr;
    // Opens the key, or creates it when it is absent; other values under it stay as they are. If
    // this fails the name is left unchanged and the method still returns 1.
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Ident\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) == ERROR_SUCCESS) {
        // The size of a REG_SZ value is in bytes and includes the terminating null: the ten
        // characters of the default name give (10 + 1) * 2 = 22.
        RegSetValueEx(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(kFactoryDeviceName),
                      static_cast<DWORD>((wcslen16(kFactoryDeviceName) + 1) * sizeof(WCHAR)));
        DebugPrintf(u">>>>>Save [HKEY_LOCAL_MACHINE\\Ident] name:%s\n", kFactoryDeviceName);
        RegCloseKey(key);
    }
    return 1;
}

BOOL CPanelSettingGeneral::ResetTimeZone() {
    HKEY zones = nullptr, zone = nullptr;
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Time Zones", 0, KEY_READ, &zones);
    // Neither clock nor zone is touched unless the zone key opens and ReadZone() succeeds, so a
    // missing entry leaves the present time and zone in place.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kFactoryZoneKey, 0, KEY_READ, &zone) == ERROR_SUCCESS) {
        TIME_ZONE_INFORMATION info{};
        if (CPanelSettingTimeZone::ReadZone(zone, &info)) {
            SYSTEMTIME start{};
            // The fields not set here stay zero from the initialiser, so the clock is set to
            // midnight on 1 January 2016.
            start.wYear = 2016;
            start.wMonth = 1;
            start.wDay = 1;
            SetLocalTime(&start);
            SetTimeZoneInformation(&info);
        }
    }
    DebugPrintf(u">>>>>Save [Time Zones] :%s\n", kFactoryZoneKey);
    if (zone) RegCloseKey(zone);
    if (zones) RegCloseKey(zones);
    return 1;
}

// Writes the defaults into the store one by one. An id that is not listed here keeps its value, so
// a new setting needs a line of its own to take part in the restore.
BOOL CPanelSettingGeneral::ResetSettingsToDefaults() {
    CSettingsStore* s = Store();
    if (!s) return 1;
    using namespace Settings;
    s->SetWord(idLanguage, 17);
    s->SetWord(idFont, 6);
    s->SetWord(idTimeMode, 2);
    for (int w : {idCurSRC, idPreSRC, idCarPlayLastUI, idCarPlayLastSRC})
        s->SetWord(w, 0);
    s->SetString(strLogoName, u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo.jpg");
    s->SetString(strLogoName2, u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo2.jpg");
    s->SetString(strTexBackgroundName, kDefaultWallpaper);
    s->SetString(strTexBackgroundNightName, kDefaultWallpaper);
    s->SetString(strNaviPath, u"\\GPS CARD\\IGO\\Primo.exe");
    s->SetString(strOwnerName, u"None");
    s->SetString(strSkinFileName, u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn");
    s->SetFloat(fBackLuminance, 0.8f);
    s->SetFloat(fUITransparency, 0.8f);
    s->SetString(strCurMediaDevice, u"");
    s->SetString(strCurMediaFile, u"");
    for (int w : {iCurMediaPos, iMediaType, idMediaPlayMode, idMediaLibraryType})
        s->SetWord(w, 0);
    s->SetWord(idMediaCategory, 1);
    // The ten remembered files are emptied here and their ten positions set to 0 in the next loop.
    // The two lists belong together, so a new source needs an entry in both.
    for (int w : {strAudioFileSD1, strAudioFileSD2, strAudioFileUSB1, strAudioFileUSB2, strAudioFileResident,
                  strVideoFileSD1, strVideoFileSD2, strVideoFileUSB1, strVideoFileUSB2, strVideoFileResident})
        s->SetString(w, u"");
    for (int w : {iAudioPosSD1, iAudioPosSD2, iAudioPosUSB1, iAudioPosUSB2, iAudioPosResident, iVideoPosSD1,
                  iVideoPosSD2, iVideoPosUSB1, iVideoPosUSB2, iVideoPosResident})
        s->SetWord(w, 0);
    for (int w : {iVideoContrast, iVideoBrightness, iVideoHUE, iVideoSaturation})
        s->SetWord(w, 32);
    s->SetWord(iScreenSaverTimeOut, 0);
    for (int w : {bBluetoothPowerOn, bBluetoothAutoConnect, bContactAutoDownload, bIncomingRing,
                  bVcardFirstNameFirst})
        s->SetWord(w, 1);
    s->SetWord(bCallAutoAnswer, 0);
    s->SetWord(idNaviSpeechConfig, 1);
    for (int i = 0; i < kKeyVoltSize; ++i)
        s->SetByte(kKeyVoltByte + i, 0);
    static const BYTE kUIList[] = {3, 6, 2, 9, 8, 4, 23};
    // Goes through kUIListSize slots, not just the seven of the table: slots 0 to 6 get 3, 6, 2,
    // 9, 8, 4 and 23, and any slot from 7 on gets 0, which clears what a longer list left there.
    for (int i = 0; i < kUIListSize; ++i)
        s->SetByte(kUIListByte + i, i < static_cast<int>(sizeof(kUIList)) ? kUIList[i] : 0);
    s->SetWord(bAAPAutoLaunch, 1);
    s->SetWord(bTimeAutoAdjust, 1);
    // Stored before OnDSTChanged() is called, so that a read of it from there gives the default
    // and not the user's old choice.
    s->SetWord(bDSTAutoAdjust, 1);
    // "AutoDST" and the clock follow here, before the later words.
    OnDSTChanged();
    s->SetWord(bKeyBeep, 1);
    s->SetWord(dwBacklight, 100);
    for (int w : {dwIdleScreen, dwVolumeAdjustRate, bMCUSoftwareUpdateFlag, bAutoStartNavi, bRearVolControl})
        s->SetWord(w, 0);
    for (int w : {dwVolMedia, dwVolGPS, dwVolBluetooth})
        s->SetWord(w, 15);
    s->SetWord(iRearStandard, 0);
    s->SetWord(dwDriveType, 0);
    s->SetWord(iLEDRedDefault, 255);
    s->SetWord(iLEDRedCurrent, 255);
    for (int w : {iLEDGreenDefault, iLEDBlueDefault, iLEDGreenCurrent, iLEDBlueCurrent})
        s->SetWord(w, 0);
    for (int w : {iLCDGammaDefault, iLCDGammaCurrent, iLCDGammaNightCurrent})
        s->SetWord(w, 100);
    for (int w : {iLEDDayHUE, iLEDNightHUE, bBlurEffect, bLedAnimEffect})
        s->SetWord(w, 0);
    s->SetWord(idRadioRegion, 0);
    s->SetWord(dwStopLevelAF, 70);
    for (int w : {bRadioRDS, bRadioAF, bRadioTA})
        s->SetWord(w, 1);
    s->SetWord(bActiveFactory, 0);
    s->SetWord(bSnapshotEnable, 0);
    s->SetWord(iSubWooferFreqCurrent, 1);
    s->SetWord(iLCDDayModeBrightness, 52);
    s->SetWord(iLCDNightModeBrightness, 37);
    s->SetWord(iLEDDayModeBrightness, 90);
    s->SetWord(iLEDNightModeBrightness, 35);
    for (int w : {bEQSwitch, iEQType, iAudioEQLow, iAudioEQMid, iAudioEQTreb})
        s->SetWord(w, 0);
    for (int i = 0; i < kGEQSize; ++i)
        s->SetByte(kGEQByte + i, 7);
    s->SetWord(dwRearViewDelay, 0);
    s->SetWord(dwPowerOffDelay, 0);
    s->SetString(strNaviUpdatePath, u"\\ResidentFlash\\GetStorageCardID.exe");
    s->SetWord(iAudioBalance, 0);
    s->SetWord(iAudioFader, 0);
    s->SetWord(iSubWooferVal, 7);
    for (int w : {bDisableInternalAMP, bAudioLondness, iHPFFre, iHPFPhase, iLPFFre})
        s->SetWord(w, 0);
    s->SetWord(iHPFSlope, 2);
    return 1;
}
