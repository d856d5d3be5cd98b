// The settings record: 177 32-bit words read and changed in place by word index, loaded from
// HKEY_CURRENT_USER "Software\QUORELUI\" and written back, changed values only, by Commit.
#pragma once

#include <atomic>

#include "gl/WString.h"
#include "platform/Registry.h"

// Word indexes of the settings record. A string takes two words (text, length); the binary
// values lie over whole words, and iEQCenterFreq / iGEQ share word 161 (byte offsets below).
namespace Settings {
enum Word : int {
    idLanguage = 0,
    idFont = 1,
    idTimeMode = 2,
    idCurSRC = 3,
    idCurPanel = 4,
    idPreSRC = 5,
    idPrePanel = 6,
    idCarPlayLastUI = 7,
    idCarPlayLastSRC = 8,
    idCurSRCPara = 9,
    strLogoName = 10,
    strLogoName2 = 12,
    strTexBackgroundName = 14,
    strTexBackgroundNightName = 16,
    strNaviPath = 18,
    strOwnerName = 20,
    strSkinFileName = 22,
    fBackLuminance = 24,
    fUITransparency = 25,
    bShowWallpaper = 26,
    strCurMediaDevice = 27,
    strCurMediaFile = 29,
    iCurMediaPos = 31,
    iMediaType = 32,
    idMediaCategory = 33,
    idMediaPlayMode = 34,
    idMediaLibraryType = 35,
    strAudioFileSD1 = 36,
    iAudioPosSD1 = 38,
    strAudioFileSD2 = 39,
    iAudioPosSD2 = 41,
    strAudioFileUSB1 = 42,
    iAudioPosUSB1 = 44,
    strAudioFileUSB2 = 45,
    iAudioPosUSB2 = 47,
    strAudioFileResident = 48,
    iAudioPosResident = 50,
    strVideoFileSD1 = 51,
    iVideoPosSD1 = 53,
    strVideoFileSD2 = 54,
    iVideoPosSD2 = 56,
    strVideoFileUSB1 = 57,
    iVideoPosUSB1 = 59,
    strVideoFileUSB2 = 60,
    iVideoPosUSB2 = 62,
    strVideoFileResident = 63,
    iVideoPosResident = 65,
    iVideoContrast = 66,
    iVideoBrightness = 67,
    iVideoHUE = 68,
    iVideoSaturation = 69,
    b3GAutoDial = 70,
    iScreenSaverTimeOut = 71,
    bBluetoothPowerOn = 72,
    bBluetoothAutoConnect = 73,
    bContactAutoDownload = 74,
    bCallAutoAnswer = 75,
    bIncomingRing = 76,
    bVcardFirstNameFirst = 77,
    idNaviSpeechConfig = 78,
    dwKeyVolt = 79,
    idUIList = 83,
    bDiskOSDFlag = 91,
    dwDiskVideoShapeConfig = 92,
    dwDiskTVSystemConfig = 93,
    dwDiskRegion = 94,
    bAAPAutoLaunch = 95,
    bHasCanBus = 96,
    dwECONLevel = 97,
    bTimeAutoAdjust = 98,
    bDSTAutoAdjust = 99,
    dwBacklight = 100,
    dwIdleScreen = 101,
    dwVolumeAdjustRate = 102,
    dwVolMedia = 103,
    dwVolGPS = 104,
    dwVolBluetooth = 105,
    dwCameraType = 106,
    iRearStandard = 107,
    iDTVStandard = 108,
    iDVDStandard = 109,
    bMCUSoftwareUpdateFlag = 110,
    bAutoStartNavi = 111,
    dwSoftwareUpdateFlag = 112,
    bKeyBeep = 113,
    bRearVolControl = 114,
    iLEDRedDefault = 115,
    iLEDGreenDefault = 116,
    iLEDBlueDefault = 117,
    iLEDBrightnessDefault = 118,
    iLCDGammaDefault = 119,
    iLEDRedCurrent = 120,
    iLEDGreenCurrent = 121,
    iLEDBlueCurrent = 122,
    iLEDBrightnessCurrent = 123,
    iLCDGammaCurrent = 124,
    iLCDGammaNightCurrent = 125,
    iLEDDayHUE = 126,
    iLEDNightHUE = 127,
    bBlurEffect = 128,
    bLedAnimEffect = 129,
    dwAndroidLinkType = 130,
    dwDriveType = 131,
    iTimeZone = 132,
    dwCurFreq = 133,
    idRadioRegion = 134,
    dwStopLevelAF = 135,
    bRadioRDS = 136,
    bRadioAF = 137,
    bRadioTA = 138,
    bDABEnable = 139,
    bDABAntPowerOn = 140,
    bDABServiceLink = 141,
    bDABLBAND = 142,
    bDABTA = 143,
    bActiveFactory = 144,
    bSnapshotEnable = 145,
    iSubWooferFreqCurrent = 146,
    iPowerStatusBeforeACCOff = 147,
    bNightModeActivate = 148,
    iLCDNightModeBrightness = 149,
    iLCDDayModeBrightness = 150,
    iLEDNightModeBrightness = 151,
    iLEDDayModeBrightness = 152,
    bEQSwitch = 153,
    iEQType = 154,
    bDCPControl = 155,
    dwRearViewDelay = 156,
    dwPowerOffDelay = 157,
    iAudioEQLow = 158,
    iAudioEQMid = 159,
    iAudioEQTreb = 160,
    iEQCenterFreq = 161,
    strNaviUpdatePath = 165,
    iAudioBalance = 167,
    iAudioFader = 168,
    iSubWooferVal = 169,
    bDisableInternalAMP = 170,
    bAudioLondness = 171,
    iHPFFre = 172,
    iHPFSlope = 173,
    iHPFPhase = 174,
    iLPFFre = 175,
    iTIMEdelay = 176,
    kWordCount = 177,
};
// Byte offsets (little-endian byte order of the words) and sizes of the binary values.
enum Binary : int {
    kKeyVoltByte = 79 * 4,
    kKeyVoltSize = 16,
    kUIListByte = 83 * 4,
    kUIListSize = 32,
    kEQCenterFreqByte = 161 * 4,
    kEQCenterFreqSize = 3,
    kGEQByte = 161 * 4 + 3,
    kGEQSize = 10,
};
} // namespace Settings

enum class SettingType { Dword, Float, String, Binary };
// How the save line prints the value: "%d", "0x%X", "%X", the bytes, or never saved.
enum class SaveLog { Dec, Hex, BareHex, Bytes, Never };

struct SettingValue {
    const WCHAR* name; // registry value name
    int word;          // first word
    SettingType type;
    int byteOffset; // binary values only
    int byteCount;
    SaveLog log;
};

class CSettingsStore {
public:
    CSettingsStore();
    virtual ~CSettingsStore() = default;
    CSettingsStore(const CSettingsStore&) = delete;
    CSettingsStore& operator=(const CSettingsStore&) = delete;

    BOOL Load();
    BOOL Save();
    BOOL Commit() { return Save(); }
    void TakeSnapshot();

    // Whole-word access; safe from any thread (each word is read or written whole).
    DWORD GetWord(int index) const;
    void SetWord(int index, DWORD value);
    int GetInt(int index) const { return static_cast<int>(GetWord(index)); }
    float GetFloat(int index) const;
    void SetFloat(int index, float value);
    // Strings (UI thread): the text word and the length word that follows it.
    const CWString& GetString(int index) const;
    void SetString(int index, const WCHAR* text);
    // Bytes of the record, as the binary values lie in it.
    BYTE GetByte(int byteOffset) const;
    void SetByte(int byteOffset, BYTE value);

    static const SettingValue* Values(int* count);
    static constexpr const WCHAR* kKeyPath = u"Software\\QUORELUI\\";

private:
    bool Differs(const SettingValue& v) const;
    void SnapshotValue(const SettingValue& v);
    void LoadString(HKEY key, const SettingValue& v);
    void LoadBinary(HKEY key, const SettingValue& v);
    LONG WriteValue(HKEY key, const SettingValue& v);

    std::atomic<DWORD> m_words[Settings::kWordCount];
    CWString m_strings[Settings::kWordCount]; // used at the string words only
    DWORD m_snapWords[Settings::kWordCount];
    CWString m_snapStrings[Settings::kWordCount];
};
