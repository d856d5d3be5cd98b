// The radio controller's RDS thread: register queries through the MCU, group decoding, the
// common, AF and TA tasks, AF checks and jumps, the TA scan and the database merge. Results go to
// the pages as messages posted to the controller's window (RadioMessages.h).
#include <cstring>

#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/PanelId.h"
#include "platform/Log.h"
#include "radio/PanelRadioWrapper.h"
#include "radio/RadioMessages.h"

namespace {

// 0xFFFFFFFF stands for no source, so it matches no class, whatever its class bits would give.
bool ClassIs(DWORD id, DWORD cls) {
    return id != 0xFFFFFFFF && GET_PANEL_CLASS_ID(id) == cls;
}

} // namespace

// Static entry for CreateThread-style callers. The object passed as param has to outlive the
// thread, because the whole loop runs on it.
DWORD CPanelRadioWrapper::RdsThreadProc(LPVOID param) {
    static_cast<CPanelRadioWrapper*>(param)->RdsProcess();
    return 0;
}

// TRUE needs both a signalled event and event data of 1. A time-out and an answer carrying other
// data look the same to the caller. Reset the event before the request goes out, or a late answer
// to an earlier query is taken for this one.
BOOL CPanelRadioWrapper::WaitAnswer(HANDLE ev, DWORD ms) {
    if (WaitForSingleObject(ev, ms) != WAIT_OBJECT_0) return FALSE;
    return GetEventData(ev) == 1;
}

// A sleep that can be cut short: TRUE means m_hWake was signalled, FALSE that the full time
// passed. The AF loops take TRUE as a reason to stop early.
BOOL CPanelRadioWrapper::SleepOnWake(DWORD ms) {
    return WaitForSingleObject(m_hWake, ms) == WAIT_OBJECT_0;
}

bool CPanelRadioWrapper::Blocked() const {
    return m_bSpeech || m_bSR || m_bPhoneCall || m_bReverseOn;
}

// ---- register queries -----------------------------------------------------------------------

BOOL CPanelRadioWrapper::GetRDSStatus() {
    // The answer arrives through members: m_wRdsStatus here, m_blocks for the block query,
    // m_iQuality for the quality. All of these queries share m_hRdsAnswer, so only one may be
    // outstanding at a time.
    if (!GetCommander()) return FALSE;
    ResetEvent(m_hRdsAnswer);
    SendMcu(_ARM_GET_RDS_STATUS, 0);
    return WaitAnswer(m_hRdsAnswer, 200);
}

BOOL CPanelRadioWrapper::GetRDSBlockData() {
    if (!GetCommander()) return FALSE;
    ResetEvent(m_hRdsAnswer);
    SendMcu(_ARM_GET_RDS_BLOCK, 0);
    return WaitAnswer(m_hRdsAnswer, 200);
}

// Asks at most about once a second unless forced. With an answer to a query sent at tick 5000, a
// call at 6000 returns TRUE on the old m_iQuality and one at 6001 asks again. A failed query
// clears m_bQualityValid, so the next call asks at once.
BOOL CPanelRadioWrapper::QueryQuality(BOOL force) {
    if (!GetCommander()) return FALSE;
    if (!force && m_bQualityValid && GetTickCount() - m_dwQualityTick <= 1000) return TRUE;
    ResetEvent(m_hRdsAnswer);
    SendMcu(_ARM_QUERY_RDS_QUALITY, 0);
    m_dwQualityTick = GetTickCount();
    const BOOL ok = WaitAnswer(m_hRdsAnswer, 200);
    m_bQualityValid = ok;
    return ok;
}

BOOL CPanelRadioWrapper::SetFrequency(DWORD hz) {
    if (!GetCommander()) return FALSE;
    m_dwLastTunedFreq = hz;
    ResetEvent(m_hSignalAnswer);
    SendTune(MCU_TUNE_ACTION_TUNE, hz, RADIO_BAND_FM);
    return WaitAnswer(m_hSignalAnswer, 200);
}

// Measures one frequency in two steps, signal status and then signal data, and returns only
// whether both were answered. The caller gets no level back; TryAFJump compares the levels held in
// m_entries.
BOOL CPanelRadioWrapper::DetectAFSignal(DWORD hz) {
    if (!GetCommander()) return FALSE;
    m_dwQueryHz = hz;
    SendTune(MCU_TUNE_ACTION_SIGNAL_QUERY, hz, RADIO_BAND_FM);
    ResetEvent(m_hSignalAnswer);
    SleepOnWake(30);
    SendMcu(_ARM_QUERY_SIGNAL_STATUS, 0);
    if (!WaitAnswer(m_hSignalAnswer, 200)) {
        DebugPrintf(u"****<%s> %d QUERY_SIGNAL_STATUS FAILED!\r\n", u"CPanelRadioWrapper::DetectAFSignal",
                    int(hz));
        return FALSE;
    }
    if (m_bQuit) return FALSE;
    ResetEvent(m_hRdsAnswer);
    SendMcu(_ARM_QUERY_SIGNAL_DATA, 0);
    if (!WaitAnswer(m_hRdsAnswer, 200)) {
        DebugPrintf(u"****<%s> %d QUERY_SIGNAL_DATA FAILED!\r\n", u"CPanelRadioWrapper::DetectAFSignal",
                    int(hz));
        return FALSE;
    }
    return TRUE;
}

// Sends the check without waiting for an answer. TryAFJump follows it with CheckPI, which does the
// waiting, and then with a JumpAF in either direction.
BOOL CPanelRadioWrapper::CheckAF(DWORD hz) {
    DebugPrintf(u"****<%s> %d\r\n", u"CPanelRadioWrapper::CheckAF", int(hz));
    if (!GetCommander()) return FALSE;
    SendTune(MCU_TUNE_ACTION_AF_CHECK, hz, RADIO_BAND_FM);
    return TRUE;
}

BOOL CPanelRadioWrapper::JumpAF(DWORD hz) {
    DebugPrintf(u"****<%s> %d\r\n", u"CPanelRadioWrapper::JumpAF", int(hz));
    if (!GetCommander()) return FALSE;
    // Raised before the request is sent, so the flag already stands when the MCU reacts to the
    // jump.
    m_bAFJumpPending = 1;
    SendTune(MCU_TUNE_ACTION_AF_JUMP, hz, RADIO_BAND_FM);
    return TRUE;
}

// ---- groups ----------------------------------------------------------------------------------

int CPanelRadioWrapper::GetRDSData(int* kind) {
    // Result codes: 0 a group was parsed and merged, 1 no group is ready, 2 the parse failed
    // without a PI, 3 the MCU did not answer, 4 the parse failed but a PI was read. CheckPI
    // accepts 4 as well as 0, and the TA scan counts only 1 as a missing group.
    if (!GetRDSStatus()) {
        DebugPrintf(u"<%s> GetRDSStatus FAILED!\r\n", u"CPanelRadioWrapper::GetRDSData");
        return 3;
    }
    const WORD status = m_wRdsStatus;
    // Both status bits have to be set before the blocks are worth fetching; otherwise the second
    // MCU query is saved.
    if (!(status & 0x8000) || !(status & 0x0200)) return 1;
    if (!GetRDSBlockData()) {
        DebugPrintf(u"<%s> GetRDSBlockData FAILED!\r\n", u"CPanelRadioWrapper::GetRDSData");
        return 3;
    }
    RdsDatabaseRecord copy;
    RdsGroupBlocks g;
    BOOL ok;
    {
        std::lock_guard<std::mutex> lock(m_rdsLock);
        g = m_blocks;
        // The marker shows afterwards whether this very group delivered a PI. Without it, the PI
        // of an earlier group would still be in m_rec and turn a result of 2 into a 4.
        m_rec.wPI = 0xFFFF;
        ok = RdsParse(m_dwCurFreq, g, &m_rec, &m_rtState);
        // The copy lets UpdateDatabase run after the lock is released. It takes m_rdsLock itself,
        // and a std::mutex must not be locked twice by one thread.
        copy = m_rec;
    }
    if (!ok) return copy.wPI == 0xFFFF ? 2 : 4;
    // Written only on success, so a caller that starts with -1 never sees the type of a rejected
    // group.
    if (kind) *kind = RdsGroupType(g.wB);
    UpdateDatabase(copy);
    return 0;
}

void CPanelRadioWrapper::UpdateDatabase(const RdsDatabaseRecord& rec) {
    // Pages hear of a record only when the merge returns true, which spares them a message for
    // each repeated group.
    if (!m_db.UpdateRDSDatabase(rec)) return;
    Post(WM_RADIO_RDS_FREQ_PI, rec.wPI, NewRadioMessage(rec.dwFreq));
    const int index = RdsChannelIndex(rec.dwFreq);
    // A PI of 0 is not copied into the channel table, so it can't erase one that is already known
    // there.
    if (rec.wPI && index >= 0) {
        std::lock_guard<std::mutex> lock(m_rdsLock);
        m_entries[index].wPI = rec.wPI;
    }
}

void CPanelRadioWrapper::UpdatePSName(const BYTE* bytes, int len) {
    WCHAR ps[9];
    CRdsPsFilter::Result r;
    {
        // The lock covers the filter's state as well as the call, and is released before anything
        // is posted.
        std::lock_guard<std::mutex> lock(m_rdsLock);
        r = m_psFilter.Update(bytes, len, IsLanguageRussian(int(m_wordLanguage.load())), ps);
    }
    // The filter decides between three outcomes: show posts the name, clear posts a message
    // without a name, and any other result leaves the page as it is.
    if (r == CRdsPsFilter::kShow) Post(WM_RADIO_RDS_PS, 0, NewRadioMessage(m_dwCurFreq, ps));
    if (r == CRdsPsFilter::kClear) Post(WM_RADIO_RDS_PS, 0, NewRadioMessage(m_dwCurFreq));
}

void CPanelRadioWrapper::UpdateRadioText(const BYTE* bytes, int len) {
    if (!bytes || len <= 0) {
        Post(WM_RADIO_RDS_RT, 0, NewRadioMessage(m_dwCurFreq));
        return;
    }
    WCHAR text[RDS_RT_CHARS + 1];
    // Empty after a new text began (A/B flag) or an immediate end marker: the old text goes.
    if (RdsRadioText(bytes, text) == 0) text[0] = 0;
    Post(WM_RADIO_RDS_RT, 0, NewRadioMessage(m_dwCurFreq, text));
}

// PS after 0A/0B, PTY after every read, RT after 2A/2B.
void CPanelRadioWrapper::PublishGroup(int kind, bool ps, bool rt) {
    BYTE psBytes[8], rtBytes[64];
    int pty;
    {
        // One consistent snapshot of PS, text and PTY. The lock has to be gone before UpdatePSName
        // runs, since that function locks m_rdsLock again.
        std::lock_guard<std::mutex> lock(m_rdsLock);
        std::memcpy(psBytes, m_rec.szPS, 8);
        std::memcpy(rtBytes, m_rec.szRT, 64);
        pty = m_rec.bPTY;
    }
    if (ps && (kind == RDS_GROUP_0A || kind == RDS_GROUP_0B)) UpdatePSName(psBytes, 8);
    Post(WM_RADIO_RDS_PTY, WPARAM(pty), NewRadioMessage(m_dwCurFreq));
    if (rt && (kind == RDS_GROUP_2A || kind == RDS_GROUP_2B)) UpdateRadioText(rtBytes, 64);
}

// ---- tasks -----------------------------------------------------------------------------------

BOOL CPanelRadioWrapper::RdsCommonProcess() {
    if (!GetCommander()) return FALSE;
    // The cached quality is good enough here, as nothing is decided from it except whether to read
    // at all. A FALSE from this function makes the loop wait 500 ms instead of 70.
    if (!QueryQuality(0)) {
        DebugPrintf(u"<%s> QueryQuality FAILED!\r\n", u"CPanelRadioWrapper::RdsCommonProcess");
        return FALSE;
    }
    if (m_iQuality == 0) return FALSE;
    int kind = -1;
    if (GetRDSData(&kind) != 0) return FALSE;
    PublishGroup(kind, true, true);
    return TRUE;
}

BOOL CPanelRadioWrapper::RdsAFProcess() {
    // Forced on every pass, because the good and bad counters below count passes and a cached
    // answer would be counted repeatedly.
    if (!QueryQuality(1)) {
        DebugPrintf(u"<%s> QueryQuality FAILED!\r\n", u"CPanelRadioWrapper::RdsAFProcess");
        return FALSE;
    }
    BOOL result = FALSE;
    const int quality = m_iQuality;
    if (quality) {
        int kind = -1;
        if (GetRDSData(&kind) == 0) {
            result = TRUE;
            PublishGroup(kind, true, true);
            WORD recPI;
            BYTE shown[27];
            bool show = false;
            {
                std::lock_guard<std::mutex> lock(m_rdsLock);
                recPI = m_rec.wPI;
                // Only version A of group 0 carries AF codes in block C. The 27 bytes copied are
                // the total, the count and then the codes, so codes start at m_afList + 2.
                if (kind == RDS_GROUP_0A) {
                    if (m_afList[1] != m_rec.bAFCount) m_bAFListChanged = 1;
                    std::memcpy(m_afList, &m_rec.bAFTotal, 27);
                    std::memcpy(shown, m_afList, 27);
                    show = m_bDebug;
                }
            }
            if (show) {
                RadioRdsMessage* m = NewRadioMessage(m_dwCurFreq);
                std::memcpy(m->bytes, shown, 27);
                Post(WM_RADIO_RDS_DEBUG_AF, 0, m);
            }
            // The first PI read becomes the reference for jumps. Later a different PI doesn't
            // replace it, except when the group matches the PI in m_wUserPI, which then takes over
            // again.
            if (m_wCurPI == 0xFFFF)
                m_wCurPI = recPI;
            else if (m_wUserPI && m_wUserPI == recPI)
                m_wCurPI = m_wUserPI.load();
        }
    }
    if (quality == 0) {
        // Ten passes without quality bring the counter to its limit of 100, where TryAFJump stops
        // rejecting candidates for a different stored PI. The 3000 ms interval also selects the
        // full list search further down.
        m_iNoRdsCount = m_iNoRdsCount + 10 > 100 ? 100 : m_iNoRdsCount + 10;
        m_dwAFInterval = 3000;
        m_iGoodCount = 0;
    } else {
        m_iGoodCount = m_iGoodCount + 1 > 100 ? 100 : m_iGoodCount + 1;
        // Recovery is deliberately slower than loss: the interval stays at 3000 and the bad count
        // stands until the eleventh good pass in a row. After that a strong signal (60 or more) is
        // checked every 10 s, a weaker one every 4 s.
        if (m_iGoodCount > 10) {
            m_dwAFInterval = m_iSignalLevel >= 60 ? 10000 : 4000;
            m_iNoRdsCount = 0;
        }
    }
    const DWORD now = GetTickCount();
    BYTE list[27];
    {
        std::lock_guard<std::mutex> lock(m_rdsLock);
        std::memcpy(list, m_afList, 27);
    }
    // Fallback for a station that has sent no PI or no AF list within two seconds of the task's
    // start. The database is asked once; ClearRdsData allows the next lookup.
    if ((m_wCurPI == 0xFFFF || list[1] == 0) && !m_bLookupDone && now - m_dwTaskStart > 2000) {
        DebugPrintf(u"==>AF: AutoUpdateAFinfo [%d]\r\n", int(m_dwCurFreq / 100000));
        m_bLookupDone = 1;
        RdsDatabaseRecord found;
        if (m_db.SearchDatabaseByAF(m_dwCurFreq, &found)) {
            m_bAFListChanged = 1;
            {
                std::lock_guard<std::mutex> lock(m_rdsLock);
                std::memcpy(m_afList, &found.bAFTotal, 27);
                // The count is an index limit for the loops below, so a stored record can't push
                // it beyond the code slots.
                if (m_afList[1] > RDS_AF_SLOTS) m_afList[1] = RDS_AF_SLOTS;
                std::memcpy(list, m_afList, 27);
            }
            if (m_wUserPI) m_wCurPI = m_wUserPI.load();
            DebugPrintf(u"==>AF: SearchDatabaseByAF %d, Num=%d\r\n", int(m_dwCurFreq.load()), int(list[1]));
        }
    }
    if (m_bDebug)
        Post(WM_RADIO_RDS_DEBUG_PI, WPARAM(m_wCurPI.load()) | WPARAM(m_wUserPI.load()) << 16, nullptr);
    const int count = list[1] > RDS_AF_SLOTS ? RDS_AF_SLOTS : list[1];
    // A check needs a known PI to compare with, two seconds of settling, and at least two codes,
    // since a list of one offers no choice. Until the interval has passed, the group result alone
    // is returned.
    if (m_wCurPI == 0xFFFF || now - m_dwTaskStart <= 2000 || count < 2 ||
        now - m_dwLastAFCheck <= m_dwAFInterval)
        return result;
    m_dwLastAFCheck = now;
    // The current frequency is measured first, so that its level is as recent as the candidates it
    // is compared with.
    DetectAFSignal(m_dwCurFreq);
    const int current = RdsChannelIndex(m_dwCurFreq);
    const BYTE* codes = list + 2;
    // With reception established, one code is tried per check and the index moves round the list.
    // Four codes at 4000 ms take about 16 s for a full round, which keeps interruptions short.
    if (m_dwAFInterval != 3000) {
        if (m_iAFIndex >= count) m_iAFIndex = 0;
        const int code = codes[m_iAFIndex];
        m_iAFIndex = (m_iAFIndex + 1) % count;
        if (!DetectAFSignal(RdsAfHz(code))) return FALSE;
        if (code != current) TryAFJump(code, current);
        return result;
    }
    // The measuring round starts at the current frequency and wraps: with four codes and the
    // current one at index 2 the order is 2, 3, 0, 1. If it isn't listed, the round starts at 0.
    int start = 0;
    for (int i = 0; i < count; ++i)
        if (codes[i] == current) start = i;
    for (int k = 0; k < count; ++k) {
        if (m_bQuit) return FALSE;
        // A wake-up or a failed query ends the measuring only. The jump loop below still runs with
        // the levels collected so far.
        if (SleepOnWake(100)) break;
        if (!DetectAFSignal(RdsAfHz(codes[(start + k) % count]))) break;
    }
    if (m_bQuit) return FALSE;
    // Candidates are tried in list order, and the first one that passes TryAFJump wins, even if a
    // later one is stronger.
    for (int i = 0; i < count; ++i) {
        if (m_bQuit) return FALSE;
        if (codes[i] != current && TryAFJump(codes[i], current)) break;
    }
    return result;
}

BOOL CPanelRadioWrapper::TryAFJump(int candidate, int current) {
    // Indexes count 100 kHz steps from 87.5 MHz, so 205 is 108.0 MHz. The test also catches a
    // negative index for a current frequency outside the table.
    if (candidate < 0 || candidate > 205 || current < 0 || current > 205) return FALSE;
    RdsFrequencyEntry cand, cur;
    {
        std::lock_guard<std::mutex> lock(m_rdsLock);
        cand = m_entries[candidate];
        cur = m_entries[current];
    }
    if (cand.Word7() == 0) return FALSE;
    // Margin against hopping between stations of similar strength. After 100 good passes a current
    // level of 40 needs a candidate of at least 61; before that 41 is enough.
    const int h = m_iGoodCount >= 100 ? 20 : 0;
    if (cand.Level() <= cur.Level() + h) return FALSE;
    // A candidate known to carry another PI is skipped without retuning. An unknown PI (0) passes,
    // and so does any PI once the bad count has reached 100; CheckPI still has to confirm it.
    if (cand.wPI && cand.wPI != m_wCurPI && m_iNoRdsCount < 100) return FALSE;
    const DWORD oldHz = m_dwCurFreq, hz = RdsAfHz(candidate);
    CheckAF(hz);
    // Five tries when there is no quality to lose, two otherwise. The pauses alone come to 80 + 4
    // * 10 = 120 ms against 90 ms.
    const WORD pi = CheckPI(hz, m_iQuality ? 2 : 5);
    if (pi == m_wCurPI) {
        DebugPrintf(u"==>AF Search: jump %d\r\n", int(hz));
        JumpAF(hz);
        Post(WM_RADIO_RDS_AF_JUMPED, hz, NewRadioMessage(oldHz));
        return TRUE;
    }
    DebugPrintf(u"==>AF Search: return back %d\r\n", int(oldHz));
    // CheckAF has already moved the tuner to the candidate, so a refusal also needs a jump, back
    // to the old frequency.
    JumpAF(oldHz);
    return FALSE;
}

WORD CPanelRadioWrapper::CheckPI(DWORD hz, int tries) {
    const DWORD start = GetTickCount();
    WORD pi = 0;
    int err = 0, made = 0;
    while (made < tries) {
        // The first pause is longer to give the newly tuned frequency time to deliver a group. A
        // wake-up or quit leaves the loop with PI 0, which TryAFJump treats like any other
        // mismatch.
        if (SleepOnWake(made == 0 ? 80 : 10) || m_bQuit) break;
        ++made;
        err = GetRDSData(nullptr);
        if (err == 0 || err == 4) {
            std::lock_guard<std::mutex> lock(m_rdsLock);
            pi = m_rec.wPI;
            break;
        }
        // Codes 1 and 2 are worth another try, as the next group may bring a PI. An MCU that
        // doesn't answer ends the attempt.
        if (err == 3) break;
    }
    const int index = RdsChannelIndex(hz);
    // The result is stored even when it is 0, so a failed check resets the channel to PI unknown.
    if (index >= 0) {
        std::lock_guard<std::mutex> lock(m_rdsLock);
        m_entries[index].wPI = pi;
    }
    DebugPrintf(u"<CheckPI> %d, err=%d, ret=0x%x, try=[%d,%d], t=%dms\r\n", int(hz), err, unsigned(pi), made,
                tries, int(GetTickCount() - start));
    return pi;
}

BOOL CPanelRadioWrapper::RdsTAProcess() {
    const DWORD now = GetTickCount();
    // A tick of 0 means that no suppression was requested. FALSE slows the loop to one look every
    // 2000 ms meanwhile.
    if (m_dwTASuppressTick && now - m_dwTASuppressTick < RADIO_TA_SUPPRESS_MS) return FALSE;
    bool tuned = false;
    // A start handed to the UI thread keeps the scan on the station until it was handled.
    if (!m_bTAActive && !m_bTAStartPending) {
        // Starts the scan on the 100 kHz grid: 91750000 becomes 91700000.
        if (m_dwTAScanFreq == 0) m_dwTAScanFreq = m_dwCurFreq / 100000 * 100000;
        // For a minute after an announcement ended the scan frequency isn't advanced, so a
        // follow-up on the same station is caught.
        if (!(m_dwTAEndTick && now - m_dwTAEndTick < 60000)) {
            const int region = m_iRegion;
            const DWORD step = region == 7 ? 200000 : 100000;
            const DWORD top = region == 1 || region == 7 ? 107900000 : 108000000;
            // Steps upwards and wraps to 87.5 MHz. In region 7, 107.9 MHz plus 200 kHz passes the
            // top of 107.9 MHz and starts over.
            DWORD next = m_dwTAScanFreq + step;
            if (next > top) next = 87500000;
            if (next < 87500000) next = 87500000;
            m_dwTAScanFreq = next;
        }
        if (m_dwTAScanFreq != m_dwCurFreq) {
            if (!SetFrequency(m_dwTAScanFreq)) {
                DebugPrintf(u"<%s> SetFrequency FAILED! %d\r\n", u"CPanelRadioWrapper::RdsTAProcess",
                            int(m_dwTAScanFreq));
                return FALSE;
            }
            tuned = true;
            m_iTANoGroup = 0;
            {
                // TA and TP still belong to the station just left; kept, they could start an
                // announcement on the new one.
                std::lock_guard<std::mutex> lock(m_rdsLock);
                m_rec.bTA = 0;
                m_rec.bTP = 0;
            }
            // Too weak for RDS to be worth reading. TRUE keeps the short period, so the scan moves
            // on quickly.
            if (m_iSignalLevel < 25) return TRUE;
        }
    }
    // After a retune the cached quality describes the previous station, hence the forced query.
    if (!QueryQuality(tuned)) {
        DebugPrintf(u"<%s> QueryQuality FAILED!\r\n", u"CPanelRadioWrapper::RdsTAProcess");
        return FALSE;
    }
    bool sawGroup0 = false;
    int hits = 0;
    if (m_iQuality) {
        SleepOnWake(100);
        for (int pass = 0; pass < 5; ++pass) {
            // Restarting the step clock here spaces the passes by m_dwStepPeriod, which still
            // holds the value of the previous cycle. The main loop then measures its own pause
            // from the last pass.
            m_dwStepStart = GetTickCount();
            int kind = -1;
            const int code = GetRDSData(&kind);
            if (code == 1) {
                ++m_iTANoGroup;
                break;
            }
            if (code != 0) break;
            m_iTANoGroup = 0;
            bool ta, tp;
            {
                std::lock_guard<std::mutex> lock(m_rdsLock);
                ta = m_rec.bTA;
                tp = m_rec.bTP;
            }
            if (kind == RDS_GROUP_0A || kind == RDS_GROUP_0B) {
                sawGroup0 = true;
                if (ta && tp) ++hits;
            }
            // While scanning, name and text are withheld and only the PTY is posted; during an
            // announcement all three go out.
            PublishGroup(kind, m_bTAActive, m_bTAActive);
            const DWORD spent = GetTickCount() - m_dwStepStart;
            if (spent < m_dwStepPeriod) SleepOnWake(m_dwStepPeriod - spent);
            if (m_bQuit || !m_wordRDS) {
                DebugPrintf(u"=====RDS TA break...\r\n");
                break;
            }
        }
    }
    bool ta, tp;
    {
        std::lock_guard<std::mutex> lock(m_rdsLock);
        ta = m_rec.bTA;
        tp = m_rec.bTP;
    }
    if (m_bTAActive) {
        // An announcement ends when quality, TA or TP is lost or more than ten reads in a row
        // found no group. The first five seconds are exempt, so a brief dropout right after the
        // start doesn't end it.
        const bool goOn = m_iQuality && ta && tp && m_iTANoGroup <= 10;
        if (!goOn && GetTickCount() - m_dwTAStartTick > 5000) Post(WM_RADIO_RDS_TA, 0, nullptr);
        return TRUE;
    }
    // Two group 0 reads with both flags set are required, so one odd group can't interrupt the
    // playing source. Suppression is tested again with a fresh tick because the passes above took
    // time.
    if (sawGroup0 && m_iQuality && ta && tp && hits >= 2 &&
        !(m_dwTASuppressTick && GetTickCount() - m_dwTASuppressTick < RADIO_TA_SUPPRESS_MS) &&
        !m_bTAStartPending) {
        // Set before posting, so the scan stays here and no second start is sent while the UI
        // thread has yet to handle this one.
        m_bTAStartPending = 1;
        Post(WM_RADIO_RDS_TA, 1, nullptr);
    }
    return TRUE;
}

void CPanelRadioWrapper::ExitTASearch() {
    if (!m_bTASearch) return;
    // The exchange takes the saved frequency and clears it in one step, so it is restored only
    // once however often this is called.
    if (const DWORD saved = m_dwTASavedFreq.exchange(0)) {
        DebugPrintf(u"=====quit TA,recover freq:%d\r\n", int(saved));
        TuneFrequency(saved, 0);
    }
    m_bTASearch = 0;
    m_dwTAScanFreq = 0;
}

void CPanelRadioWrapper::ClearRdsData() {
    {
        std::lock_guard<std::mutex> lock(m_rdsLock);
        std::memset(&m_rec, 0, sizeof m_rec);
        m_rtState = RdsTextState{};
        std::memset(m_afList, 0, sizeof m_afList);
    }
    DebugPrintf(u"=====clear RDS data\r\n");
    m_iGoodCount = 0;
    m_iNoRdsCount = 0;
    // 0xFFFF means no reference PI yet; the next AF pass adopts the first one it reads.
    m_wCurPI = 0xFFFF;
    m_bLookupDone = 0;
    m_bAFListChanged = 1;
    m_dwAFInterval = 3000;
}

void CPanelRadioWrapper::RdsProcess() {
    DebugPrintf(u"<%s> ENTER...threadID=0x%x\r\n", u"CPanelRadioWrapper::RdsProcess",
                unsigned(GetCurrentThreadId()));
    // RdsAFProcess copies 27 bytes starting at bAFTotal into m_afList. A field added behind the AF
    // codes would break that copy, and this stops the build.
    static_assert(sizeof(RdsDatabaseRecord) - offsetof(RdsDatabaseRecord, bAFTotal) == 27);
    while (m_wordRDS) {
        const DWORD now = GetTickCount();
        const BOOL startup = IsStartupDone();
        if (!startup && now - m_dwMirrorAskTick >= 500) {
            m_dwMirrorAskTick = now;
            PostMessage(m_hRdsWnd, WM_RADIO_RDS_MIRROR, 0, 0);
        }
        const BOOL ta = m_wordTA != 0, af = m_wordAF != 0;
        const DWORD source = m_dwCurSource;
        // A running announcement overrides all other conditions. Otherwise the tuner is left alone
        // for 10 s after the RDS start, 2 s after a user command and 3 s after a source change.
        const bool eligible = m_bTAActive || (m_bPlaying && source != 0xFFFFFFFF && startup &&
                                              m_iPower == 1 && now - m_dwRdsStartTick > 10000 &&
                                              now - m_dwUserCmdTick > 2000 && now - m_dwSourceTick > 3000 &&
                                              !m_bSearching && !m_bQuit && m_iBand == RADIO_BAND_FM);
        const bool radioSource = ClassIs(source, UI_CLASS_RADIO);
        // The scan retunes constantly, so it may begin only while the source is neither the radio
        // nor of class 21.
        if (eligible && ta && (m_bTAActive || (!radioSource && !ClassIs(source, 21)))) {
            if (m_iTask != RDS_TASK_TA) {
                m_dwTaskStart = now;
                DebugPrintf(u"=====RDS Task: TA searching start\r\n");
            }
            m_dwStepStart = now;
            m_iTask = RDS_TASK_TA;
            m_bRdsTaskRunning = 1;
            // The first pass only saves the frequency to return to; scanning starts with the next
            // one.
            if (!m_bTASearch) {
                m_bTASearch = 1;
                m_dwTASavedFreq = m_dwCurFreq.load();
            } else if (Blocked()) {
                m_dwStepPeriod = 2000;
            } else {
                m_dwStepPeriod = RdsTAProcess() ? 70 : 2000;
            }
        } else if (eligible && af && radioSource) {
            if (m_iTask != RDS_TASK_AF) {
                m_dwTaskStart = now;
                DebugPrintf(u"=====RDS Task: AF searching start\r\n");
            }
            ExitTASearch();
            m_dwStepStart = now;
            m_iTask = RDS_TASK_AF;
            m_bRdsTaskRunning = 1;
            // A productive pass is repeated after 70 ms, shorter than the roughly 88 ms one group
            // lasts at 11.4 groups a second. Failures wait 200 ms and a blocked radio 500 ms.
            m_dwStepPeriod = Blocked() ? 500 : (RdsAFProcess() ? 70 : 200);
        } else if (eligible && radioSource) {
            if (m_iTask != RDS_TASK_COMMON) {
                m_dwTaskStart = now;
                DebugPrintf(u"=====RDS Task: common process start\r\n");
                std::lock_guard<std::mutex> lock(m_rdsLock);
                m_rec.dwPassCount = 0;
            }
            ExitTASearch();
            m_dwStepStart = now;
            m_iTask = RDS_TASK_COMMON;
            m_bRdsTaskRunning = 1;
            m_dwStepPeriod = RdsCommonProcess() ? 70 : 500;
            std::lock_guard<std::mutex> lock(m_rdsLock);
            ++m_rec.dwPassCount;
        } else {
            // Cleared once, on leaving a task, so idle rounds don't repeat it. The clearing also
            // resets the reference PI and the lookup flag for the next station.
            if (m_iTask != RDS_TASK_NONE) {
                DebugPrintf(u"=====RDS Task: no task\r\n");
                ClearRdsData();
            }
            m_iTask = RDS_TASK_NONE;
            m_bRdsTaskRunning = 0;
            ExitTASearch();
            // A quit request makes the state ineligible, unless an announcement is active, and so
            // ends up here. The acknowledgement is given after ExitTASearch has put the frequency
            // back.
            if (m_bQuit) {
                SetEvent(m_hQuitAck);
                m_bQuit = 0;
            }
            SleepOnWake(1000);
            continue;
        }
        // Work time counts towards the period: a 50 ms pass with a period of 70 sleeps for 20 ms,
        // and a longer one not at all.
        const DWORD spent = GetTickCount() - m_dwStepStart;
        if (spent < m_dwStepPeriod) SleepOnWake(m_dwStepPeriod - spent);
    }
    // The announcement is the UI thread's to end (page, sources, return flag); the tuner goes back to
    // the frequency saved before the search first.
    ExitTASearch();
    m_bTASearch = 0;
    Post(WM_RADIO_RDS_TA, RDS_TA_RDS_OFF, nullptr);
    m_iTask = RDS_TASK_NONE;
    m_bRdsTaskRunning = 0;
    DebugPrintf(u"<%s> QUIT...\r\n", u"CPanelRadioWrapper::RdsProcess");
}
