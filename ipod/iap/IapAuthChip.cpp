/*
 * Reaches the authentication chip through the I2C bus driver and has it sign challenges.
 * IapI2cDevice turns register reads and writes into driver transactions, with multi-byte values
 * sent high byte first. IapAuthChip maps the chip's registers onto such a device, which must be
 * set with SetDevice before there is anything to talk to. IapSignChallenge runs the whole sequence
 * on the shared chip object: write the challenge, start, poll the status, then read the
 * signature's length and bytes.
 */
#include "ipod/iap/IapAuthChip.h"

#include "platform/Driver.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace {
// The transaction holds pointers to these words rather than their values, so they need storage
// that outlives the call.
const DWORD kRead1Word = I2C_SUBADDR_READ1;
const DWORD kRead2Word = I2C_SUBADDR_READ2;
} // namespace

// On success the returned object owns the bus handle and closes it in its destructor.
IapRefPtr<IapI2cDevice> IapI2cDevice::Open(const std::u16string& driver, uint16_t readAddress,
                                           uint16_t writeAddress, DWORD speed) {
    HANDLE h = CreateFile(driver.c_str(), 0, 0, nullptr, 0, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DebugPrintfA("###<IapI2cDevice::Open> Open I2C Err %x\r\n", unsigned(GetLastError()));
        return {};
    }
    return IapRefPtr<IapI2cDevice>(new IapI2cDevice(h, readAddress, writeAddress, speed));
}

IapI2cDevice::~IapI2cDevice() {
    if (m_hBus != INVALID_HANDLE_VALUE) CloseHandle(m_hBus);
}

// Fields not set here stay zero, among them the direction and both read words. The data is only
// pointed to, so the buffer must live until Transact returns.
I2cTransaction IapI2cDevice::Descriptor(uint8_t reg, BYTE* data, size_t n) const {
    I2cTransaction t{};
    t.writeAddress = m_writeAddress;
    t.readAddress = m_readAddress;
    t.speed = m_speed;
    t.reg = reg;
    t.pData = data;
    t.dataCount = DWORD(n);
    return t;
}

// A failed request is repeated at once, up to 100 times with no pause between. The logged error is
// that of the last attempt.
int IapI2cDevice::Transact(I2cTransaction& t) {
    BYTE in[16] = {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        DWORD returned = 0;
        if (DeviceIoControl(m_hBus, IOCTL_I2C_TRANSACT, in, sizeof in, &t, sizeof t, &returned, nullptr))
            return 1;
    }
    DebugPrintfA("###<IapI2cDevice::Transact> IOCTL_I2C_TRANSACT Err %x\r\n", unsigned(GetLastError()));
    return 0;
}

// Returns 0 without touching the bus when n is zero or larger than the buffer. The bytes are
// copied because the descriptor takes a non-const pointer.
int IapI2cDevice::WriteBlock(uint8_t reg, const std::vector<uint8_t>& bytes, size_t n) {
    if (bytes.empty() || n == 0 || n > bytes.size()) return 0;
    std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + long(n));
    I2cTransaction t = Descriptor(reg, copy.data(), n);
    return Transact(t);
}

// A read takes two transactions on the same register: the first carries the READ1 word, the second
// the READ2 word with direction 1. If the first fails the second is not sent. The vector has n
// bytes afterwards even on failure, so go by the return value and not by its size.
int IapI2cDevice::ReadBlock(uint8_t reg, std::vector<uint8_t>& v, size_t n) {
    v.assign(n, 0);
    I2cTransaction t1 = Descriptor(reg, v.data(), n);
    t1.pRead1Word = &kRead1Word;
    t1.read1Count = 2;
    if (!Transact(t1)) return 0;
    I2cTransaction t2 = Descriptor(reg, v.data(), n);
    t2.pRead2Word = &kRead2Word;
    t2.read2Count = 2;
    t2.direction = 1;
    return Transact(t2);
}

int IapI2cDevice::WriteByte(uint8_t reg, uint8_t value) {
    return WriteBlock(reg, {value}, 1);
}

// On failure the caller's value is left as it was; ReadShort and ReadInt do the same.
int IapI2cDevice::ReadByte(uint8_t reg, uint8_t* value) {
    std::vector<uint8_t> v;
    if (!ReadBlock(reg, v, 1)) return 0;
    *value = v[0];
    return 1;
}

// High byte first: 0x0180 goes out as 01 80.
int IapI2cDevice::WriteShort(uint8_t reg, uint16_t value) {
    return WriteBlock(reg, {uint8_t(value >> 8), uint8_t(value)}, 2);
}

int IapI2cDevice::ReadShort(uint8_t reg, uint16_t* value) {
    std::vector<uint8_t> v;
    if (!ReadBlock(reg, v, 2)) return 0;
    *value = uint16_t(v[0] << 8 | v[1]);
    return 1;
}

int IapI2cDevice::WriteInt(uint8_t reg, uint32_t value) {
    return WriteBlock(reg, {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)},
                      4);
}

int IapI2cDevice::ReadInt(uint8_t reg, uint32_t* value) {
    std::vector<uint8_t> v;
    if (!ReadBlock(reg, v, 4)) return 0;
    *value = uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3];
    return 1;
}

// ---- the coprocessor ------------------------------------------------------------------------

IapAuthChip& IapAuthChip::GetInstance() {
    static IapAuthChip* chip = new IapAuthChip; // never deleted: used until the process ends
    return *chip;
}

void IapAuthChip::SetDevice(IapRefPtr<IapRegisterDevice> device) {
    m_device = std::move(device);
}

int IapAuthChip::ReadInfo(uint8_t* major, uint8_t* minor, uint32_t* deviceId) {
    if (!m_device) return 1;
    m_device->ReadByte(AUTH_REG_MAJOR, major);
    m_device->ReadByte(AUTH_REG_MINOR, minor);
    m_device->ReadInt(AUTH_REG_DEVICE_ID, deviceId);
    return 1;
}

int IapAuthChip::WriteChallenge(size_t length, const std::vector<uint8_t>& bytes) {
    if (m_device) m_device->WriteBlock(AUTH_REG_CHALLENGE, bytes, length);
    return 1;
}

int IapAuthChip::StartSignature() {
    if (m_device) m_device->WriteByte(AUTH_REG_CONTROL, 1);
    return 1;
}

// The 0x80 given for a failed read has none of the bits that IsSignatureReady tests, so a bus
// error reads as not ready.
uint8_t IapAuthChip::ReadStatus() {
    uint8_t status = 0;
    if (!m_device || !m_device->ReadByte(AUTH_REG_CONTROL, &status)) return 0x80;
    return status & 0xF0;
}

// The top bit is masked out: status 0x10 gives ready, while 0x80 & 0x70 is 0 and gives not ready.
int IapAuthChip::IsSignatureReady() {
    return (ReadStatus() & 0x70) == 0x10 ? 1 : 0;
}

uint8_t IapAuthChip::ReadErrorCode() {
    uint8_t code = 0;
    if (!m_device || !m_device->ReadByte(AUTH_REG_ERROR, &code)) return 0;
    return code;
}

// A length that is already non-zero is taken as known and the chip is not asked. Otherwise the
// register is read up to 21 times until it gives a non-zero value; zero counts as no answer yet.
int IapAuthChip::ReadLength(uint8_t reg, uint16_t* length) {
    if (*length != 0) return 1;
    for (int i = 0; i < 21 && m_device; ++i) {
        uint16_t v = 0;
        if (m_device->ReadShort(reg, &v) && v != 0) {
            *length = v;
            return 1;
        }
    }
    DebugPrintfA("###<IapAuthChip::ReadLength> FAIL: Get data length from reg %x  failed\n", unsigned(reg));
    return 0;
}

int IapAuthChip::ReadCertificate(uint16_t* length, std::vector<uint8_t>& v) {
    if (!ReadLength(AUTH_REG_CERTIFICATE_LENGTH, length)) return 0;
    return m_device->ReadBlock(AUTH_REG_CERTIFICATE, v, *length);
}

int IapAuthChip::ReadSignature(uint16_t* length, std::vector<uint8_t>& v) {
    if (!ReadLength(AUTH_REG_SIGNATURE_LENGTH, length)) return 0;
    return m_device->ReadBlock(AUTH_REG_SIGNATURE, v, *length);
}

namespace {

// Blocks the calling thread for about 1.1 seconds at worst, as it also sleeps after the eleventh
// check.
bool IapWaitSignatureReady() {
    IapAuthChip& chip = IapAuthChip::GetInstance();
    for (int i = 0; i < 11; ++i) {
        if (chip.IsSignatureReady()) return true;
        Sleep(100);
    }
    DebugPrintfA("###<IapWaitSignatureReady> WARNING: Wait for signature generation finished time out!\n");
    return false;
}

} // namespace

bool IapSignChallenge(const std::vector<uint8_t>& challenge, std::vector<uint8_t>& signature) {
    IapAuthChip& chip = IapAuthChip::GetInstance();
    signature.clear();
    chip.WriteChallenge(challenge.size(), challenge);
    chip.StartSignature();
    if (!IapWaitSignatureReady()) {
        DebugPrintfA("###<IapSignChallenge> ERROR: Read signature data failed, error %d!\n",
                     int(chip.ReadErrorCode()));
        return false;
    }
    // Must start at zero, or ReadLength would keep it and not ask the chip.
    uint16_t length = 0;
    if (!chip.ReadSignature(&length, signature)) {
        // A failed block read leaves zero-filled or partial bytes behind, so they are dropped to
        // keep the promise of an empty signature on failure.
        signature.clear();
        return false;
    }
    return true;
}
