// The radio on the virtual clock over an in-process MCU: the controller's frames reach the
// simulated tuner at once, and its answers travel through the link's parser on a reader thread of
// their own and reach the pages on the test's thread by sent messages, as the real link's reader
// hands them to the UI thread. The pages' radio commands and the controller's calls to the core
// (audio source, page switch, TA state) land in a recording UI window.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CommanderEx.h"
#include "core/McuPacket.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Windows.h"
#include "radio/PanelRadioLibrary.h"
#include "radio/PanelRadioMain.h"
#include "radio/PanelRadioWrapper.h"
#include "radio/RadioSettings.h"
#include "radio/tests/RadioUnit.h"
#include "sim/McuSimulator.h"
#include "sim/mcu/Tuner.h"
#include "sim/mcu/TunerStations.h"

namespace radiotest {

// A UTF-16 text as UTF-8, for comparisons that print.
inline std::string U8(const WCHAR* w) {
    std::string s;
    for (; w && *w; ++w)
        s += *w < 0x80 ? char(*w) : '?';
    return s;
}

struct Frame {
    BYTE id;
    BYTE value;
    bool operator==(const Frame& o) const { return id == o.id && value == o.value; }
};
inline std::ostream& operator<<(std::ostream& os, const Frame& f) {
    return os << "{" << int(f.id) << "," << int(f.value) << "}";
}

class LoopLink : public CCommanderEx {
  public:
    LoopLink(sim::McuSimulator& mcu, sim::TunerSimulator* tuner, HWND target)
        : m_mcu(mcu), m_tuner(tuner), m_target(target) {
        m_hData = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        m_mcu.SetOutputHook([this](const BYTE* p, size_t n) {
            std::lock_guard<std::mutex> g(m_lock);
            m_in.insert(m_in.end(), p, p + n);
            SetEvent(m_hData);
        });
        m_hReader = CreateThread(nullptr, 0, ReaderProc, this, 0, nullptr);
    }
    ~LoopLink() override {
        m_mcu.SetOutputHook(nullptr);
        m_bStop = true;
        SetEvent(m_hData);
        // The reader may be handing a frame to this thread's window: keep handling messages.
        while (WaitForSingleObject(m_hReader, 0) != WAIT_OBJECT_0) {
            MSG m;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&m);
            if (plat::IsVirtualClock())
                plat::AdvanceClock(0);
            else
                Sleep(1);
        }
        CloseHandle(m_hReader);
        CloseHandle(m_hData);
    }
    BOOL SendValue(UINT id, UINT value, BOOL) override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_frames.push_back(Frame{BYTE(id), BYTE(value)});
        }
        if (m_tuner) m_tuner->OnHostCommand(m_mcu, BYTE(id), BYTE(value));
        return TRUE;
    }
    std::vector<Frame> Frames() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_frames;
    }
    void ClearFrames() {
        std::lock_guard<std::mutex> g(m_lock);
        m_frames.clear();
    }
    size_t CountOf(BYTE id) {
        size_t n = 0;
        for (const Frame& f : Frames())
            n += f.id == id;
        return n;
    }

  private:
    static DWORD ReaderProc(LPVOID p) {
        static_cast<LoopLink*>(p)->Reader();
        return 0;
    }
    void Reader() {
        for (;;) {
            WaitForSingleObject(m_hData, INFINITE);
            if (m_bStop) return;
            for (;;) {
                std::vector<BYTE> bytes;
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    bytes.swap(m_pending);
                    bytes.insert(bytes.end(), m_in.begin(), m_in.end());
                    m_in.clear();
                }
                if (bytes.empty()) break;
                size_t pos = 0;
                while (pos < bytes.size()) {
                    McuFrameView f;
                    size_t step = 0;
                    const McuScan r = McuScanDeviceFrame(bytes.data() + pos, bytes.size() - pos, &f, &step);
                    if (r == McuScan::NeedMore) break;
                    if (r == McuScan::Frame) {
                        OnMcuData(bytes.data() + pos, DWORD(step));
                        const WPARAM w = f.type == MCU_FRAME_PACKAGE ? 0 : 0x10000 + f.id;
                        if (m_bStop) return;
                        if (f.type == MCU_FRAME_PACKAGE || f.type == MCU_FRAME_STATUS)
                            SendMessage(m_target, WM_MCU_CMD, w, reinterpret_cast<LPARAM>(this));
                    }
                    pos += step;
                }
                std::lock_guard<std::mutex> g(m_lock);
                m_pending.assign(bytes.begin() + long(pos), bytes.end());
                if (m_in.empty()) break;
            }
        }
    }

    sim::McuSimulator& m_mcu;
    sim::TunerSimulator* m_tuner;
    HWND m_target;
    std::mutex m_lock;
    std::vector<BYTE> m_in, m_pending;
    std::vector<Frame> m_frames;
    HANDLE m_hData = nullptr;
    HANDLE m_hReader = nullptr;
    std::atomic<bool> m_bStop{false};
};

// The UI window of the test: hands MCU statuses to every radio page, records the rest.
class UiWindow {
  public:
    struct Msg {
        UINT msg;
        WPARAM w;
        LPARAM l;
    };
    UiWindow() {
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = u"RadioTestUI";
            RegisterClass(&wc);
            registered = true;
        }
        m_hwnd = CreateWindow(u"RadioTestUI", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~UiWindow() { DestroyWindow(m_hwnd); }
    HWND hwnd() const { return m_hwnd; }
    std::vector<CPanelGL*> pages;
    size_t handled = 0;
    CPanelRadioWrapper* controller = nullptr;
    std::vector<Msg> msgs;
    // Answers of the core's queries.
    DWORD audioSource = 1;
    BOOL playing = 1;
    BOOL muted = 0;
    std::vector<Msg> Of(UINT m) const {
        std::vector<Msg> out;
        for (const Msg& x : msgs)
            if (x.msg == m) out.push_back(x);
        return out;
    }
    // Radio commands the pages sent, as (type, parameter).
    std::vector<std::pair<int, DWORD>> Commands() const {
        std::vector<std::pair<int, DWORD>> out;
        for (const Msg& x : Of(WM_RADIO_CMD))
            out.emplace_back(int(x.w), DWORD(x.l));
        return out;
    }

  private:
    static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<UiWindow*>(GetWindowLongPtr(h, GWLP_USERDATA));
        if (!self) return DefWindowProc(h, m, w, l);
        ++self->handled;
        if (m == WM_MCU_CMD) {
            for (CPanelGL* p : self->pages)
                p->OnMCUCmd(w, reinterpret_cast<CCommanderEx*>(l));
            return 0;
        }
        if (m >= 0x8000 && m < 0xC000) {
            self->msgs.push_back(Msg{m, w, l});
            if (m == WM_RADIO_CMD && self->controller) return self->controller->OnRadioCommand(int(w), l);
            if (m == WM_GET_AUDIO_SRC) return self->audioSource;
            if (m == WM_GET_SRC_PLAYING) return self->playing;
            if (m == WM_GET_MUTE_STATE) return self->muted;
            if (m == WM_SWITCH_PAGE) {
                if (auto* r = TakePanelSwitchRequest(l)) {
                    self->switches.push_back(MAKE_PANEL_ID(r->idClass, r->idPage));
                    delete r;
                }
            }
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    }
    HWND m_hwnd = nullptr;

  public:
    std::vector<DWORD> switches;
};

// Stations the tests tune: a network of one PI on three frequencies, a traffic station, AM.
inline const char* kStations = "FM 88.00 level=40 pi=D301 ps=\"NET ONE\" af=95.20,101.10 rt=\"Hello radio\"\n"
                               "FM 95.20 level=60 pi=D301 ps=\"NET ONE\" af=88.00,101.10\n"
                               "FM 101.10 level=30 pi=D301 ps=\"NET ONE\" af=88.00,95.20\n"
                               "FM 99.00 level=45 pi=C201 ps=\"OTHER\"\n"
                               "FM 104.00 level=50 pi=E001 ps=\"TRAFFIC\" tp=1 ta=20000,40000\n"
                               "AM 1602 level=60\n";

// A unit, the settings record, the clock, the tuner and the three radio panels.
class RadioRig : public RadioUnitTest {
  protected:
    void SetUp() override {
        RadioUnitTest::SetUp();
        plat::UseVirtualClock(1000000);
        SetRadioSettingsStore(&settings);
        CPanelRadioWrapper::ResetPixelClockLowered();
        CPanelRadioWrapper::SetStartupDone(1);
        g_hUIWnd = ui.hwnd();
        std::vector<sim::TunerStation> st;
        std::string err;
        ASSERT_TRUE(sim::ParseTunerStations(kStations, &st, &err)) << err;
        tuner.SetStations(st);
        tuner.SetStepTimes(1, 1);
        link = std::make_unique<LoopLink>(mcu, &tuner, ui.hwnd());
        plat::SetLogHook([this](const std::string& line) {
            std::lock_guard<std::mutex> g(m_logLock);
            m_log.push_back(line);
        });
    }
    int CountLog(const std::string& part) {
        std::lock_guard<std::mutex> g(m_logLock);
        int n = 0;
        for (const std::string& l : m_log)
            n += l.find(part) != std::string::npos;
        return n;
    }
    void ClearLog() {
        std::lock_guard<std::mutex> g(m_logLock);
        m_log.clear();
    }
    void TearDown() override {
        if (ctl) StopRds();
        plat::SetLogHook(nullptr);
        ui.pages.clear();
        ui.controller = nullptr;
        delete ctl;
        delete mainPage;
        delete library;
        ctl = nullptr;
        link.reset();
        g_hUIWnd = nullptr;
        SetRadioSettingsStore(nullptr);
        CPanelRadioWrapper::SetStartupDone(0);
        plat::UseRealClock();
        RadioUnitTest::TearDown();
    }
    // The controller, with the pages when asked (drawn with skin and text when given).
    void Make(bool pages, bool rds = false, CSkinGL* skin = nullptr, CTextGL* text = nullptr) {
        settings.SetWord(Settings::bRadioRDS, rds ? 1 : 0);
        if (pages) {
            library = new CPanelRadioLibrary;
            library->Initialize(0x30001, nullptr, skin, text, ui.hwnd(), nullptr, nullptr, nullptr, 0);
            library->SetCommander(link.get());
            mainPage = new CPanelRadioMain;
            mainPage->Initialize(0x30000, nullptr, skin, text, ui.hwnd(), nullptr, nullptr, nullptr, 0);
            mainPage->SetCommander(link.get());
            ui.pages.push_back(library);
            ui.pages.push_back(mainPage);
        }
        ctl = new CPanelRadioWrapper;
        ctl->SetCommander(link.get());
        ctl->SetSettings(&settings);
        ctl->Initialize(0x3FFFF, nullptr, nullptr, nullptr, ui.hwnd(), nullptr, nullptr, nullptr, 0);
        ctl->SetPanels(mainPage, library);
        ui.pages.push_back(ctl);
        ui.controller = ctl;
        Pump();
    }
    // Handles what is queued on this thread, letting the other threads settle in between.
    void Pump() {
        // Sent messages are handled inside PeekMessage without being returned: count them.
        for (int i = 0; i < 1000; ++i) {
            const size_t before = ui.handled;
            plat::AdvanceClock(0);
            MSG m;
            bool any = false;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessage(&m);
                any = true;
            }
            if (!any && ui.handled == before) return;
        }
    }
    // EnableRDS(0) waits on this thread for the RDS thread, whose own waits for the tuner then end by
    // their time limits: the clock runs on meanwhile.
    void StopRds() {
        WithClockRunning([this] { ctl->EnableRDS(0); });
    }
    void WithClockRunning(const std::function<void()>& call) {
        std::atomic<bool> done{false};
        std::thread clock([&] {
            while (!done) {
                plat::AdvanceClock(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        call();
        done = true;
        clock.join();
    }
    // Advances the clock in small steps, handling the messages of each step.
    void Run(DWORD ms, DWORD stepMs = 5) {
        for (DWORD t = 0; t < ms; t += stepMs) {
            plat::AdvanceClock(stepMs);
            Pump();
        }
    }
    bool RunUntil(const std::function<bool()>& pred, DWORD maxMs, DWORD stepMs = 5) {
        for (DWORD t = 0; t < maxMs; t += stepMs) {
            if (pred()) return true;
            plat::AdvanceClock(stepMs);
            Pump();
        }
        return pred();
    }
    // The tuner reports its state as the package a fresh link asks for.
    void Package() {
        mcu.SendPackage();
        Pump();
    }
    void Tune(DWORD hz) {
        ctl->OnRadioCommand(RADIO_CMD_TUNE, LPARAM(hz));
        Pump();
    }

    std::mutex m_logLock;
    std::vector<std::string> m_log;
    CSettingsStore settings;
    UiWindow ui;
    sim::McuSimulator mcu;
    sim::TunerSimulator tuner{mcu};
    std::unique_ptr<LoopLink> link;
    CPanelRadioWrapper* ctl = nullptr;
    CPanelRadioMain* mainPage = nullptr;
    CPanelRadioLibrary* library = nullptr;
};

} // namespace radiotest
