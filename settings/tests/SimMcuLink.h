// A page's MCU link over the virtual unit's MCU simulator, for the settings pages' tests.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "core/CommanderEx.h"
#include "core/McuCommands.h"
#include "core/McuPacket.h"
#include "gl/PanelGL.h"
#include "sim/McuSimulator.h"

namespace settingstest {

using Frames = std::vector<std::pair<UINT, UINT>>;

// The page's MCU link over the virtual unit's MCU, in the test's thread: what the page sends reaches
// the simulator at once, and what the simulator answers reaches the page when the test hands it on,
// frame by frame through the link's parser, as the core's MCU handler does.
class SimLink : public CCommanderEx {
  public:
    explicit SimLink(sim::McuSimulator& mcu) : m_mcu(mcu) {
        m_mcu.SetOutputHook([this](const BYTE* p, size_t n) {
            std::lock_guard<std::mutex> g(m_lock);
            m_in.insert(m_in.end(), p, p + n);
        });
    }
    ~SimLink() override { m_mcu.SetOutputHook(nullptr); }
    BOOL SendValue(UINT id, UINT value, BOOL) override {
        sent.push_back({id, value});
        BYTE f[8];
        const size_t n = McuBuildCommandFrame(f, sizeof f, id, value);
        m_mcu.FeedHostBytes(f, n);
        return TRUE;
    }
    void Deliver(CPanelGL& page) {
        std::vector<BYTE> bytes;
        {
            std::lock_guard<std::mutex> g(m_lock);
            bytes.swap(m_in);
        }
        size_t pos = 0;
        while (pos < bytes.size()) {
            McuFrameView f;
            size_t step = 0;
            const McuScan r = McuScanDeviceFrame(bytes.data() + pos, bytes.size() - pos, &f, &step);
            if (r == McuScan::NeedMore) break;
            if (r == McuScan::Frame) {
                OnMcuData(bytes.data() + pos, DWORD(step));
                if (f.type == MCU_FRAME_PACKAGE) page.OnMCUCmd(0, this);
                if (f.type == MCU_FRAME_STATUS) page.OnMCUCmd(0x10000 + f.id, this);
            }
            pos += step ? step : 1;
        }
    }
    Frames Take() {
        Frames out;
        out.swap(sent);
        return out;
    }
    Frames sent;

  private:
    sim::McuSimulator& m_mcu;
    std::mutex m_lock;
    std::vector<BYTE> m_in;
};

} // namespace settingstest
