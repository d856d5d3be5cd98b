// The simulated iPod behind "ZRV1:": decodes every frame the accessory writes (kept for
// `unitctl ipod log`), answers the General lingo's transport requests and acknowledges other
// commands, echoing the accessory's transaction id while ids are in use. Fault modes bend what
// it sends: garbage before frames, bad checksums, short messages, a maximum payload of 6, an
// unplug in the middle of a frame. A write that ends inside a frame, or starts with bytes outside
// one, counts as an interleaving violation: the accessory must send each frame whole.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipod/iap/IapFrame.h"
#include "sim/drivers/ZrvDriver.h"

namespace sim {

class CIpodSimulator {
  public:
    struct Fault {
        bool garbage = false;
        bool badChecksum = false;
        bool shortMessages = false;
        bool maxPayload6 = false;
        bool unplugMidFrame = false;
    };
    struct Frame {
        bool fromAccessory;
        std::vector<uint8_t> packet; // lingo, command, [tid], payload as on the wire
        std::string text;
    };

    explicit CIpodSimulator(std::shared_ptr<CZrvDriver> link);
    ~CIpodSimulator();
    void Plug();
    void Unplug();

    // Sends one frame to the accessory with the current fault modes applied.
    void SendFrame(uint8_t lingo, uint16_t command, const std::vector<uint8_t>& payload, uint16_t tid = 0);
    // The 4-byte General acknowledgement that turns transaction ids off for both sides.
    void TurnIdsOff(uint8_t ackedCommand);
    void SetFault(const Fault& f);
    Fault GetFault() const;
    bool IdsInUse() const;
    uint16_t MaxPayload() const;

    std::vector<Frame> Log() const;
    std::string LogText() const;
    int Violations() const;
    int BadChecksums() const;

  private:
    void OnWrite(const uint8_t* p, size_t n);
    void Answer(const std::vector<uint8_t>& packet);
    void Record(bool fromAccessory, const std::vector<uint8_t>& packet);

    std::shared_ptr<CZrvDriver> m_link;
    mutable std::mutex m_lock;
    IapFrameScanner m_scanner;
    std::vector<Frame> m_log;
    Fault m_fault;
    bool m_bIds = true;
    int m_nViolations = 0;
    int m_nBad = 0;
};

// unitctl ipod plug | unplug | log | ids off | send LINGO CMD [HEX...] | fault MODE on|off | status
int RunIpodCommand(CIpodSimulator& ipod, const std::vector<std::string>& args, std::string* reply);

} // namespace sim
