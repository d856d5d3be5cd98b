/*
 * Moves a fixed array of 32-bit setting words, and the texts that go with some of them, between
 * memory and the registry. One table of rows says where each value lies, how it is typed and how
 * its save line is printed, and the load, compare, snapshot and write steps all follow it.
 * Construction sets byte defaults, loads over them, then takes a snapshot; after that callers
 * change the record through the accessors, and a save writes the rows that differ from the
 * snapshot. A row's snapshot moves on only after its write succeeded, so a failed one is tried
 * again. That order matters: a snapshot taken with unsaved changes would hide them from the next
 * save.
 */
#include "core/SettingsStore.h"

#include <cstring>
#include <vector>

#include "core/RegistryKey.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace {

// One row per registry value: name, first word, type, byte offset and byte count (binary rows
// only), print style. Rows must not overlap except by whole bytes: iEQCenterFreq holds bytes 644
// to 646 and iGEQ bytes 647 to 656, so they meet inside word 161. A string row also takes the next
// word for its length, which is why strLogoName at 10 is followed by strLogoName2 at 12. Words 4,
// 5 and 6 have no row and are neither loaded nor written.
const SettingValue kValues[] = {
    {u"idLanguage", 0, SettingType::Dword, 0, 0, SaveLog::Hex},
    {u"idFont", 1, SettingType::Dword, 0, 0, SaveLog::Hex},
    {u"idTimeMode", 2, SettingType::Dword, 0, 0, SaveLog::Hex},
    {u"idCurSRC", 3, SettingType::Dword, 0, 0, SaveLog::Hex},
    {u"idCarPlayLastUI", 7, SettingType::Dword, 0, 0, SaveLog::Hex},
    {u"idCarPlayLastSRC", 8, SettingType::Dword, 0, 0, SaveLog::Hex},
    {u"idCurSRCPara", 9, SettingType::Dword, 0, 0, SaveLog::Hex},
    {u"strLogoName", 10, SettingType::String, 0, 0, SaveLog::Dec},
    {u"strLogoName2", 12, SettingType::String, 0, 0, SaveLog::Dec},
    {u"strTexBackgroundName", 14, SettingType::String, 0, 0, SaveLog::Dec},
    {u"strTexBackgroundNightName", 16, SettingType::String, 0, 0, SaveLog::Dec},
    {u"strNaviPath", 18, SettingType::String, 0, 0, SaveLog::Dec},
    {u"strOwnerName", 20, SettingType::String, 0, 0, SaveLog::Dec},
    {u"strSkinFileName", 22, SettingType::String, 0, 0, SaveLog::Dec},
    {u"fBackLuminance", 24, SettingType::Float, 0, 0, SaveLog::Hex},
    {u"fUITransparency", 25, SettingType::Float, 0, 0, SaveLog::Hex},
    {u"bShowWallpaper", 26, SettingType::Dword, 0, 0, SaveLog::Hex},
    {u"strCurMediaDevice", 27, SettingType::String, 0, 0, SaveLog::Dec},
    {u"strCurMediaFile", 29, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iCurMediaPos", 31, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iMediaType", 32, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"idMediaCategory", 33, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"idMediaPlayMode", 34, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"idMediaLibraryType", 35, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"strAudioFileSD1", 36, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iAudioPosSD1", 38, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"strAudioFileSD2", 39, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iAudioPosSD2", 41, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"strAudioFileUSB1", 42, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iAudioPosUSB1", 44, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"strAudioFileUSB2", 45, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iAudioPosUSB2", 47, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"strAudioFileResident", 48, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iAudioPosResident", 50, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"strVideoFileSD1", 51, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iVideoPosSD1", 53, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"strVideoFileSD2", 54, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iVideoPosSD2", 56, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"strVideoFileUSB1", 57, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iVideoPosUSB1", 59, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"strVideoFileUSB2", 60, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iVideoPosUSB2", 62, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"strVideoFileResident", 63, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iVideoPosResident", 65, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iVideoContrast", 66, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iVideoBrightness", 67, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iVideoHUE", 68, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iVideoSaturation", 69, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"b3GAutoDial", 70, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iScreenSaverTimeOut", 71, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bBluetoothPowerOn", 72, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bBluetoothAutoConnect", 73, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bContactAutoDownload", 74, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bCallAutoAnswer", 75, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bIncomingRing", 76, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bVcardFirstNameFirst", 77, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"idNaviSpeechConfig", 78, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwKeyVolt", 79, SettingType::Binary, 316, 16, SaveLog::Bytes},
    {u"idUIList", 83, SettingType::Binary, 332, 32, SaveLog::Bytes},
    {u"bDiskOSDFlag", 91, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwDiskVideoShapeConfig", 92, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwDiskTVSystemConfig", 93, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwDiskRegion", 94, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bAAPAutoLaunch", 95, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bHasCanBus", 96, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwECONLevel", 97, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bTimeAutoAdjust", 98, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bDSTAutoAdjust", 99, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwBacklight", 100, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwIdleScreen", 101, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwVolumeAdjustRate", 102, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwVolMedia", 103, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwVolGPS", 104, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwVolBluetooth", 105, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwCameraType", 106, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iRearStandard", 107, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iDTVStandard", 108, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iDVDStandard", 109, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bMCUSoftwareUpdateFlag", 110, SettingType::Dword, 0, 0, SaveLog::Hex},
    {u"bAutoStartNavi", 111, SettingType::Dword, 0, 0, SaveLog::BareHex},
    {u"dwSoftwareUpdateFlag", 112, SettingType::Dword, 0, 0, SaveLog::Hex},
    {u"bKeyBeep", 113, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bRearVolControl", 114, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDRedDefault", 115, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDGreenDefault", 116, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDBlueDefault", 117, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDBrightnessDefault", 118, SettingType::Dword, 0, 0, SaveLog::Never},
    {u"iLCDGammaDefault", 119, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDRedCurrent", 120, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDGreenCurrent", 121, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDBlueCurrent", 122, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDBrightnessCurrent", 123, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLCDGammaCurrent", 124, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLCDGammaNightCurrent", 125, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDDayHUE", 126, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDNightHUE", 127, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bBlurEffect", 128, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bLedAnimEffect", 129, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwAndroidLinkType", 130, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwDriveType", 131, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iTimeZone", 132, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwCurFreq", 133, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"idRadioRegion", 134, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwStopLevelAF", 135, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bRadioRDS", 136, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bRadioAF", 137, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bRadioTA", 138, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bDABEnable", 139, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bDABAntPowerOn", 140, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bDABServiceLink", 141, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bDABLBAND", 142, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bDABTA", 143, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bActiveFactory", 144, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bSnapshotEnable", 145, SettingType::Dword, 0, 0, SaveLog::Never},
    {u"iSubWooferFreqCurrent", 146, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iPowerStatusBeforeACCOff", 147, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bNightModeActivate", 148, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLCDNightModeBrightness", 149, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLCDDayModeBrightness", 150, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDNightModeBrightness", 151, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLEDDayModeBrightness", 152, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bEQSwitch", 153, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iEQType", 154, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bDCPControl", 155, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwRearViewDelay", 156, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"dwPowerOffDelay", 157, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iAudioEQLow", 158, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iAudioEQMid", 159, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iAudioEQTreb", 160, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iEQCenterFreq", 161, SettingType::Binary, 644, 3, SaveLog::Bytes},
    {u"iGEQ", 161, SettingType::Binary, 647, 10, SaveLog::Bytes},
    {u"strNaviUpdatePath", 165, SettingType::String, 0, 0, SaveLog::Dec},
    {u"iAudioBalance", 167, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iAudioFader", 168, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iSubWooferVal", 169, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bDisableInternalAMP", 170, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"bAudioLondness", 171, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iHPFFre", 172, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iHPFSlope", 173, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iHPFPhase", 174, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iLPFFre", 175, SettingType::Dword, 0, 0, SaveLog::Dec},
    {u"iTIMEdelay", 176, SettingType::Dword, 0, 0, SaveLog::Dec},
};
// Counted from the array, so loops and callers of Values follow the table by themselves.
constexpr int kValueCount = static_cast<int>(sizeof(kValues) / sizeof(kValues[0]));
// Stops the build when a row is added or lost by accident; change the number together with the
// table.
static_assert(kValueCount == 142);

// True only for the first word of a string row. SetString relies on this to refuse other words:
// for index 11, the length word of strLogoName, a write would otherwise overwrite word 12 with a
// length.
bool IsStringWord(int index) {
    for (const auto& v : kValues)
        if (v.type == SettingType::String && v.word == index) return true;
    return false;
}

// Floats are stored as signed thousandths, with the rest cut off toward zero: 0.8 becomes 800 and
// 0.7256 becomes 725. Going through int32_t keeps negative values: -0.5 becomes -500, stored as
// 0xFFFFFE0C, which Load casts back to a signed number.
DWORD FloatToRegistry(float f) { return static_cast<DWORD>(static_cast<int32_t>(f * 1000.0f)); }

} // namespace

// Hands out the static table itself, so the pointer stays valid for the life of the program and
// must not be freed. A null count is allowed.
const SettingValue* CSettingsStore::Values(int* count) {
    if (count) *count = kValueCount;
    return kValues;
}

// The order of the steps is the rule here: zero the words, set the byte defaults, load, then take
// the snapshot. Since defaults are part of that first snapshot, a value missing from the registry
// is not written until somebody changes it.
CSettingsStore::CSettingsStore() {
    // Both arrays hold plain numbers that need a defined start, because Load leaves words without
    // a row, and binary values it cannot read, as they are.
    for (int i = 0; i < Settings::kWordCount; ++i) {
        m_words[i].store(0, std::memory_order_relaxed);
        m_snapWords[i] = 0;
    }
    // Only the first 7 of the 32 bytes get a default; the other 25 stay 0 from the loop above.
    // These byte defaults must be in place before Load, as LoadBinary changes nothing when a value
    // is missing.
    static const BYTE kUIList[] = {3, 6, 2, 9, 8, 4, 23};
    for (int i = 0; i < static_cast<int>(sizeof kUIList); ++i) SetByte(Settings::kUIListByte + i, kUIList[i]);
    static const BYTE kCenter[] = {3, 2, 1};
    // The loop runs to the field size, not the array size, so kCenter must have at least
    // kEQCenterFreqSize entries.
    for (int i = 0; i < Settings::kEQCenterFreqSize; ++i) SetByte(Settings::kEQCenterFreqByte + i, kCenter[i]);
    for (int i = 0; i < Settings::kGEQSize; ++i) SetByte(Settings::kGEQByte + i, 7);
    Load();
    TakeSnapshot();
}

// An index outside 0 to 176 reads as 0, so the caller cannot tell a bad index from a stored 0.
// Relaxed order covers single words only: another thread may see a change to one word before an
// earlier change to a different one.
DWORD CSettingsStore::GetWord(int index) const {
    if (index < 0 || index >= Settings::kWordCount) return 0;
    return m_words[index].load(std::memory_order_relaxed);
}

// A bad index is dropped silently. Only memory changes here; the registry follows at the next
// Save.
void CSettingsStore::SetWord(int index, DWORD value) {
    if (index < 0 || index >= Settings::kWordCount) return;
    m_words[index].store(value, std::memory_order_relaxed);
}

// The word holds the bit pattern of the float, not a converted number: 0.8 is kept as 0x3F4CCCCD.
// GetWord on a float word therefore returns those bits, and memcpy reads them without breaking the
// aliasing rules.
float CSettingsStore::GetFloat(int index) const {
    DWORD w = GetWord(index);
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

void CSettingsStore::SetFloat(int index, float value) {
    DWORD w;
    std::memcpy(&w, &value, sizeof w);
    SetWord(index, w);
}

// Returns a reference into the record, not a copy: a later SetString or Load on the same word
// changes what the caller sees. A bad index gives a shared empty string, which is static so that
// the reference stays valid.
const CWString& CSettingsStore::GetString(int index) const {
    static const CWString kNone;
    if (index < 0 || index >= Settings::kWordCount) return kNone;
    return m_strings[index];
}

// Keeps the text and its length word in step, so string words should be changed here and not
// through SetWord. The index + 1 test leaves room for the length word, and a word that does not
// start a string row is ignored.
void CSettingsStore::SetString(int index, const WCHAR* text) {
    if (index < 0 || index + 1 >= Settings::kWordCount || !IsStringWord(index)) return;
    // An empty text is kept as no text, as a load gives it.
    m_strings[index].Assign(text && *text ? text : nullptr);
    // The length counts 16-bit units without the terminator and is 0 for no text.
    SetWord(index + 1, static_cast<DWORD>(m_strings[index].GetLength()));
}

// Byte 0 of a word is its lowest 8 bits. Offset 647 is word 161, byte 3, so the word is shifted
// right by 24. Offsets from 708 (177 * 4) on read as 0.
BYTE CSettingsStore::GetByte(int byteOffset) const {
    if (byteOffset < 0 || byteOffset >= Settings::kWordCount * 4) return 0;
    return static_cast<BYTE>(GetWord(byteOffset / 4) >> (8 * (byteOffset % 4)));
}

// Replaces one byte and keeps the other three, which lets two binary values share a word. With the
// defaults 3, 2, 1 word 161 is 0x00010203; writing 7 at offset 647 makes it 0x07010203. The read
// and the store are two separate steps, so the bytes of one word need a single writer at a time.
void CSettingsStore::SetByte(int byteOffset, BYTE value) {
    if (byteOffset < 0 || byteOffset >= Settings::kWordCount * 4) return;
    const int shift = 8 * (byteOffset % 4);
    DWORD w = GetWord(byteOffset / 4);
    w = (w & ~(0xFFu << shift)) | (static_cast<DWORD>(value) << shift);
    SetWord(byteOffset / 4, w);
}

// Clears the text and its length first, so each early return leaves an empty string rather than
// the previous one. This differs from LoadBinary, which keeps the old bytes when it cannot read.
void CSettingsStore::LoadString(HKEY key, const SettingValue& v) {
    m_strings[v.word].Free();
    SetWord(v.word + 1, 0);
    if (!key) return;
    DWORD type = 0, size = 0;
    // The first query asks only for type and size; the second fetches the data into a buffer of
    // that size. If the value grew in between, the second query fails and the text stays empty.
    if (RegQueryValueEx(key, v.name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return;
    if (type != REG_SZ) {
        DebugPrintf(u"ERR:quorellib:%s: not a string value (type %d)\n", v.name, type);
        return;
    }
    std::vector<BYTE> bytes(size);
    if (size && RegQueryValueEx(key, v.name, nullptr, nullptr, bytes.data(), &size) != ERROR_SUCCESS) return;
    // Bounded by the stored size: the terminator may be missing.
    std::u16string text;
    // Builds each character from two bytes, low byte first, and ends at a zero or at the end of
    // the data. An odd last byte is ignored: with 5 bytes, i takes 0 and 2, and 4 fails the test.
    for (DWORD i = 0; i + 1 < size; i += 2) {
        auto c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (!c) break;
        text.push_back(c);
    }
    // SetString also sets the length word, and turns an empty text into no text.
    SetString(v.word, text.c_str());
}

// Overwrites only the bytes that were read. With no key, no value or a failed query the field
// keeps what it held: the constructor's defaults on the first load, the current bytes on a later
// one. Bytes beyond byteCount are ignored, so a 5-byte iEQCenterFreq cannot run into iGEQ, which
// starts right after its 3 bytes.
void CSettingsStore::LoadBinary(HKEY key, const SettingValue& v) {
    if (!key) return;
    DWORD size = 0;
    if (RegQueryValueEx(key, v.name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return;
    std::vector<BYTE> bytes(size);
    if (size && RegQueryValueEx(key, v.name, nullptr, nullptr, bytes.data(), &size) != ERROR_SUCCESS) return;
    // A shorter value fills only the first bytes of the field.
    for (DWORD i = 0; i < size && i < static_cast<DWORD>(v.byteCount); ++i) SetByte(v.byteOffset + static_cast<int>(i), bytes[i]);
}

// Reads all rows into the record but leaves the snapshot alone. After a second Load, values that
// differ from the older snapshot count as changed and the next Save writes them, unless
// TakeSnapshot is called first.
BOOL CSettingsStore::Load() {
    using namespace Settings;
    CRegistryKey key;
    // h is borrowed from key and is valid until key.Close() below. When the key cannot be opened h
    // is null, which makes LoadString clear its text and LoadBinary keep its bytes.
    HKEY h = key.Open(HKEY_CURRENT_USER, kKeyPath, KEY_READ) ? key.GetKey() : nullptr;
    for (const auto& v : kValues) {
        switch (v.type) {
        case SettingType::Dword:
            // RDS is on at the factory reset: a fresh unit without the value would never start it.
            SetWord(v.word,
                    key.ReadDwordDefault(v.name, v.word == bAAPAutoLaunch || v.word == bRadioRDS ? 1 : 0));
            break;
        case SettingType::Float: {
            // A fresh unit starts with the factory-reset value: 0 would draw every background black.
            auto stored = static_cast<int32_t>(key.ReadDwordDefault(v.name, 800));
            // Undoes FloatToRegistry: 800 becomes 0.8. The signed cast above is needed for
            // negative values, which would otherwise turn into very large ones.
            SetFloat(v.word, static_cast<float>(stored) / 1000.0f);
            break;
        }
        case SettingType::String:
            LoadString(h, v);
            break;
        case SettingType::Binary:
            LoadBinary(h, v);
            break;
        }
    }
    // Zero counts as not set for these two words, so a stored 0 is replaced as well.
    if (GetWord(idMediaCategory) == 0) SetWord(idMediaCategory, 1);
    // Has to come after the loop, when iLCDGammaCurrent has been read. During construction the
    // copied value goes into the snapshot, so it is not written by itself; the next start copies
    // again from whatever iLCDGammaCurrent holds then.
    if (GetWord(iLCDGammaNightCurrent) == 0) SetWord(iLCDGammaNightCurrent, GetWord(iLCDGammaCurrent));

    DebugPrintf(u"MSG:quorellib:iEQType:%d\n", GetWord(iEQType));
    DebugPrintf(u"MSG:quorellib:iAudioEQLow:%d\n", GetWord(iAudioEQLow));
    DebugPrintf(u"MSG:quorellib:iAudioEQMid:%d\n", GetWord(iAudioEQMid));
    DebugPrintf(u"MSG:quorellib:iAudioEQTreb:%d\n", GetWord(iAudioEQTreb));
    DebugPrintf(u"MSG:quorellib:idCurSRC:0x%X\n", GetWord(idCurSRC));
    DebugPrintf(u"MSG:quorellib:idCarPlayLastUI:0x%X\n", GetWord(idCarPlayLastUI));
    DebugPrintf(u"MSG:quorellib:idCarPlayLastSRC:0x%X\n", GetWord(idCarPlayLastSRC));
    DebugPrintf(u"MSG:quorellib:idLanguage:%d\n", GetWord(idLanguage));
    DebugPrintf(u"MSG:quorellib:dwSoftwareUpdateFlag:%d\n", GetWord(dwSoftwareUpdateFlag));
    DebugPrintf(u"MSG:quorellib:dwAndroidLinkType:%d\n", GetWord(dwAndroidLinkType));
    DebugPrintf(u"MSG:quorellib:idRadioRegion:%d\n", GetWord(idRadioRegion));
    DebugPrintf(u"MSG:quorellib:dwStopLevelAF:%d\n", GetWord(dwStopLevelAF));
    DebugPrintf(u"MSG:quorellib:bActiveFactory:%d\n", GetWord(bActiveFactory));
    DebugPrintf(u"MSG:quorellib:iHPFFre:%d\n", GetWord(iHPFFre));
    DebugPrintf(u"MSG:quorellib:iHPFSlope:%d\n", GetWord(iHPFSlope));
    DebugPrintf(u"MSG:quorellib:iHPFPhase:%d\n", GetWord(iHPFPhase));
    DebugPrintf(u"MSG:quorellib:iLPFFre:%d\n", GetWord(iLPFFre));
    DebugPrintf(u"MSG:quorellib:iTIMEdelay:%d\n", GetWord(iTIMEdelay));
    key.Close();
    return 1;
}

// Compares one row with its snapshot, and so decides what Save writes. For strings only the text
// is compared, as the length word follows from it.
bool CSettingsStore::Differs(const SettingValue& v) const {
    switch (v.type) {
    case SettingType::Dword:
        return GetWord(v.word) != m_snapWords[v.word];
    // Compared as numbers, not bits, so 0.0 and -0.0 count as equal and cause no write.
    case SettingType::Float: {
        float snap;
        std::memcpy(&snap, &m_snapWords[v.word], sizeof snap);
        return GetFloat(v.word) != snap;
    }
    case SettingType::String:
        return CWString::Differs(m_strings[v.word], m_snapStrings[v.word]);
    case SettingType::Binary:
        // Goes byte by byte because a word may belong to two values. Changing the first iGEQ byte
        // alters word 161, yet iEQCenterFreq must not be reported as changed.
        for (int i = 0; i < v.byteCount; ++i) {
            const int off = v.byteOffset + i;
            if (GetByte(off) != static_cast<BYTE>(m_snapWords[off / 4] >> (8 * (off % 4)))) return true;
        }
        return false;
    }
    // Reached only with a type outside the four cases; such a row counts as unchanged.
    return false;
}

// Marks one row as saved by copying just that row, so Differs returns false for it until the next
// change. Save calls it after a successful write only.
void CSettingsStore::SnapshotValue(const SettingValue& v) {
    switch (v.type) {
    case SettingType::Dword:
    case SettingType::Float:
        m_snapWords[v.word] = GetWord(v.word);
        break;
    case SettingType::String:
        m_snapStrings[v.word].AssignCopy(m_strings[v.word]);
        // The length word is copied with the text so that the snapshot stays a full image of the
        // string.
        m_snapWords[v.word + 1] = GetWord(v.word + 1);
        break;
    case SettingType::Binary:
        for (int i = 0; i < v.byteCount; ++i) {
            const int off = v.byteOffset + i;
            const int shift = 8 * (off % 4);
            // Merges single bytes into the snapshot word. If iEQCenterFreq was written but iGEQ
            // failed, bytes 0 to 2 of word 161 move on while byte 3 keeps its old value, so iGEQ
            // still differs and is tried again.
            m_snapWords[off / 4] = (m_snapWords[off / 4] & ~(0xFFu << shift)) |
                                   (static_cast<DWORD>(GetByte(off)) << shift);
        }
        break;
    }
}

// Takes the whole record as the saved state, including words without a row, and writes nothing.
// Changes not yet saved at this point are no longer seen as changes, so Save would skip them.
void CSettingsStore::TakeSnapshot() {
    for (int i = 0; i < Settings::kWordCount; ++i) {
        m_snapWords[i] = GetWord(i);
        m_snapStrings[i].AssignCopy(m_strings[i]);
    }
}

// Prints and writes one row and returns the registry's error code. It leaves the snapshot to Save,
// which needs the result first.
LONG CSettingsStore::WriteValue(HKEY key, const SettingValue& v) {
    // Save passes a null key when it could not create one; the error keeps the row marked as
    // changed.
    if (!key) return ERROR_INVALID_HANDLE;
    switch (v.type) {
    case SettingType::Dword: {
        // Read once into a local, so the printed number and the stored one are the same even if
        // another thread changes the word.
        DWORD value = GetWord(v.word);
        const WCHAR* fmt = v.log == SaveLog::Hex ? u">>>>>Save [%s] :0x%X\n"
                           : v.log == SaveLog::BareHex ? u">>>>>Save [%s] :%X\n"
                                                       : u">>>>>Save [%s] :%d\n";
        DebugPrintf(fmt, v.name, value);
        return RegSetValueEx(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    case SettingType::Float: {
        // Stored as a DWORD of thousandths, so 0.8 is printed as 0x320 (800).
        DWORD value = FloatToRegistry(GetFloat(v.word));
        DebugPrintf(u">>>>>Save [%s] :0x%X\n", v.name, value);
        return RegSetValueEx(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    case SettingType::String: {
        const CWString& s = m_strings[v.word];
        // A string without text has a null pointer, so an empty literal stands in for both the
        // print and the write.
        const WCHAR* text = s.GetText() ? s.GetText() : u"";
        DebugPrintf(u">>>>>Save [%s] :%s\n", v.name, text);
        // REG_SZ sizes are in bytes and include the terminator: 3 characters give 8 bytes, and an
        // empty text gives 2.
        auto bytes = static_cast<DWORD>((s.GetLength() + 1) * 2);
        return RegSetValueEx(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    }
    case SettingType::Binary: {
        // Sized for the largest binary row, idUIList with 32 bytes. A longer row needs a larger
        // buffer here.
        BYTE b[32];
        for (int i = 0; i < v.byteCount; ++i) b[i] = GetByte(v.byteOffset + i);
        // The two equalizer rows are told apart by byte offset, since both name word 161. Their
        // formats print exactly 10 and 3 bytes, so they must change together with kGEQSize and
        // kEQCenterFreqSize.
        if (v.byteOffset == Settings::kGEQByte)
            DebugPrintf(u">>>>>Save [iGEQ] [%d,%d,%d,%d,%d,%d,%d,%d,%d,%d] \n", b[0], b[1], b[2], b[3], b[4], b[5],
                        b[6], b[7], b[8], b[9]);
        else if (v.byteOffset == Settings::kEQCenterFreqByte)
            DebugPrintf(u">>>>>Save [iEQCenterFreq] [%d,%d,%d] \n", b[0], b[1], b[2]);
        else
            DebugPrintf(u">>>>>Save [%s] \n", v.name);
        return RegSetValueEx(key, v.name, 0, REG_BINARY, b, static_cast<DWORD>(v.byteCount));
    }
    }
    // Reached only with an unknown type; returning an error keeps Save from taking the row as
    // written.
    return ERROR_INVALID_PARAMETER;
}

// The key is created when missing, and a value whose write failed keeps differing from the
// snapshot so that the next commit writes it again.
BOOL CSettingsStore::Save() {
    CRegistryKey key;
    // If the key cannot be created the loop still runs: each changed row fails with
    // ERROR_INVALID_HANDLE, is logged, and stays pending for the next call.
    HKEY h = key.Create(HKEY_CURRENT_USER, kKeyPath) ? key.GetKey() : nullptr;
    for (const auto& v : kValues) {
        // Rows marked Never are read by Load but not written back. The test comes first, so they
        // are not compared at all.
        if (v.log == SaveLog::Never || !Differs(v)) continue;
        LONG r = WriteValue(h, v);
        if (r == ERROR_SUCCESS)
            SnapshotValue(v);
        else
            DebugPrintf(u"ERR:quorellib:Save [%s] failed. err=%d\n", v.name, r);
    }
    // Words that are never written still follow the record.
    for (int w : {Settings::idCurPanel, Settings::idPreSRC, Settings::idPrePanel, Settings::iLEDBrightnessDefault,
                  Settings::bSnapshotEnable})
        m_snapWords[w] = GetWord(w);
    key.Close(); // closing the written key saves the registry file
    // The result is 1 even if rows failed; failures show in the log and in the rows that still
    // differ.
    return 1;
}
