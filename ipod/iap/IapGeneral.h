// The General lingo of the accessory: identification (IDPS with FID tokens, or the older
// IdentifyLingos for devices that refuse IDPS), the certificate and signature of the
// authentication coprocessor, the accessory information and the link parameters the device
// reports. Every step answers a message of the device; nothing is timed or retried.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ipod/iap/IapDataTransfer.h"
#include "ipod/iap/IapDispatcher.h"

class IapGeneralListener {
  public:
    virtual ~IapGeneralListener() = default;
    // 1 when the device accepted the signature, 0 otherwise.
    virtual void onNotifyAuthentication(int result) = 0;
};

constexpr int IAP_TRANSPORT_SERIAL = 0;
constexpr int IAP_TRANSPORT_USB = 1;

// The maximum payload size the accessory works with: what the device reported, kept between a
// floor that leaves room for certificate sections and the largest frame.
constexpr uint16_t IAP_MIN_MAX_PAYLOAD = 64;
constexpr uint16_t IAP_MAX_MAX_PAYLOAD = 0xFFFF - 4; // lingo, command and id fit in L
uint16_t IapClampMaxPayload(uint32_t reported);

class IapGeneral : public IapRefCounted {
  public:
    // Registers the General handlers with the dispatcher of the process-wide codec. The session's
    // data-transfer handler is kept for as long as this handler lives.
    explicit IapGeneral(int transportKind, IapRefPtr<IapDataTransfer> dataTransfer = {});
    ~IapGeneral() override;
    virtual void StartIdentification();
    virtual void AddListener(IapGeneralListener* listener);
    virtual void SetAccessoryInfo(const std::string& name, const std::array<uint8_t, 3>& firmware,
                                  const std::array<uint8_t, 3>& hardware, const std::string& manufacturer,
                                  const std::string& model);

    // The GeneralSetFIDTokenValues payload for a device id.
    std::vector<uint8_t> FidTokens(uint32_t deviceId) const;

    void OnStartIdpsAck(IapRefPtr<IapMessage> m);
    void OnReturnMaxPayloadSize(IapRefPtr<IapMessage> m);
    void OnAckFidTokenValues(IapRefPtr<IapMessage> m);
    void OnIdentifyLingosAck(IapRefPtr<IapMessage> m);
    void SendCertificateSection(IapRefPtr<IapMessage> m);
    void OnGetAuthenticationSignature(IapRefPtr<IapMessage> m);
    void OnAckAuthenticationSignature(IapRefPtr<IapMessage> m);
    void OnGetAccessoryInfo(IapRefPtr<IapMessage> m);
    void OnRetiPodOptionsForLingo(IapRefPtr<IapMessage> m);
    void OnOptionsForLingoAck(IapRefPtr<IapMessage> m);
    void OnReturnLingoProtocolVersion(IapRefPtr<IapMessage> m);
    void OnConsumed(IapRefPtr<IapMessage> m);

  private:
    void SendFidTokenValues();
    void NotifyListeners(int result);

    std::vector<IapGeneralListener*> m_listeners;
    bool m_bIdentifyStage = false;
    bool m_bOptionsStage = false;
    std::string m_name = "Accessory";
    std::array<uint8_t, 3> m_firmware{1, 0, 0};
    std::array<uint8_t, 3> m_hardware{1, 0, 0};
    std::string m_manufacturer = "Manufacturer";
    std::string m_model = "Model";
    int m_transport;
    IapRefPtr<IapDataTransfer> m_dataTransfer;
};

// Process-wide state of the certificate transfer (tests start it afresh).
void IapResetCertificateTransfer();
