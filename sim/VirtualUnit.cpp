/*
 * Builds the simulated unit around one process-wide record of its devices, and takes it down
 * again. Starting fills only the slots that are still empty: first the MCU side or a real port,
 * then the drivers, then the iPod and touch parts, and last the control server, whose commands
 * point at the others. Stopping empties part of the record under the lock and then dismantles
 * those parts in dependency order, users before what they use. Most stream drivers stay in the
 * record and are reused by a later start. The accessors hand out plain pointers that are good only
 * until the stop.
 */
#include "sim/VirtualUnit.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "platform/Serial.h"
#include "platform/Windows.h"
#include "sim/ControlServer.h"
#include "sim/McuControl.h"
#include "sim/SessionEvents.h"
#include "sim/McuSimulator.h"
#include "sim/RearCamera.h"
#include "sim/UnitPower.h"
#include "core/McuCommands.h"
#include "sim/DisplayDriver.h"
#include "sim/TouchDriver.h"
#include "sim/WaveDriver.h"
#include "sim/OemDataDriver.h"
#include "sim/StorageControl.h"
#include "sim/FactoryControl.h"
#include "sim/PageControl.h"
#include "sim/SettingsControl.h"
#include "sim/mcu/CanBox.h"
#include "sim/AudioControl.h"
#include "sim/MediaControl.h"
#include "sim/MemoryControl.h"
#include "sim/PhoneControl.h"
#include "sim/drivers/Ak7738Model.h"
#include "sim/drivers/AspDriver.h"
#include "sim/drivers/BacklightDriver.h"
#include "sim/drivers/MhlDriver.h"
#include "sim/drivers/HubDriver.h"
#include "sim/drivers/PhoneLinkDrivers.h"
#include "sim/drivers/LedDriver.h"
#include "sim/drivers/GpioDriver.h"
#include "sim/drivers/UpdDriver.h"
#include "sim/drivers/I2cDriver.h"
#include "sim/drivers/CarplayDataDriver.h"
#include "sim/drivers/ZrvDriver.h"
#include "sim/IpodAudio.h"
#include "sim/IpodSimulator.h"
#include "sim/mcu/Tuner.h"
#include "sim/mcu/TunerControl.h"

namespace sim {
namespace {

constexpr char16_t kMcuPort[] = u"COM3:";
constexpr char16_t kIpodPort[] = u"COM1:";

// The lock guards the pointers here, not the devices behind them. StopVirtualUnit takes out the
// MCU, CAN box, tuner, camera, control server, touch driver, recalibrator and iPod serial link;
// the other members keep their value for the life of the process.
struct Unit {
    std::mutex lock;
    std::unique_ptr<McuSimulator> mcu;
    std::unique_ptr<CanBox> canBox; // behind the MCU
    std::unique_ptr<TunerSimulator> tuner;
    std::unique_ptr<CRearCamera> camera;
    std::unique_ptr<ControlServer> control;
    std::shared_ptr<CWaveDriver> wave;
    std::shared_ptr<CDisplayDriver> display;
    std::unique_ptr<TouchDriver> touch;
    std::shared_ptr<CAspDriver> asp;
    std::shared_ptr<CGpioDriver> gpio;
    std::shared_ptr<CUpdDriver> upd;
    std::shared_ptr<CBacklightDriver> backlight;
    std::shared_ptr<CMhlDriver> mhl;
    std::shared_ptr<CLedDriver> leds;
    std::shared_ptr<CHubDriver> hub;
    std::unique_ptr<TouchRecalibrator> recalibrator;
    std::shared_ptr<CI2cDriver> i2c;
    std::shared_ptr<CZrvDriver> zrv;
    std::shared_ptr<CIpodSimulator> ipod; // behind "ZRV1:", unplugged at start, and "COM1:"
    std::shared_ptr<CIpodSerialLink> ipodSerial;
    std::unique_ptr<CIpodAudioDevice> ipodAudio; // its USB audio input, wave device 4
    std::shared_ptr<CVsrDriver> vsr;             // the phone-link client's bridge
    std::shared_ptr<CPhoneStatusDriver> adb;     // the easy-connect phone's debug bridge
    std::shared_ptr<CPhoneStatusDriver> frd;     // the easy-connect phone's cable
};

template <class T>
using DeviceCommand = int (*)(T& device, const std::vector<std::string>& args, std::string* reply);

// A unitctl command on a device the unit always has (dev: a pointer or a shared owner).
template <class Ptr, class T> ControlHandler OnDevice(Ptr dev, DeviceCommand<T> run) {
    // dev is captured by value: a shared owner keeps the device alive as long as the handler, but
    // a plain pointer does not. Devices passed as plain pointers must therefore outlive the
    // control server.
    return [dev, run](const std::vector<std::string>& args, std::string* reply) {
        return run(*dev, args, reply);
    };
}

// A unitctl command on a side behind the MCU's port, which a real port leaves out: missing is
// the reply then.
template <class T> ControlHandler OnPortSide(T* side, DeviceCommand<T> run, const char* missing) {
    // The choice is made once, at registration. A side that is null then answers with the missing
    // text until a new control server is built.
    if (side) return OnDevice(side, run);
    return [missing](const std::vector<std::string>&, std::string* reply) {
        *reply = missing;
        return CTL_FAILED;
    };
}

Unit& TheUnit() {
    // Never deleted, so the record and its mutex are still valid when the exit handler runs,
    // whatever the order in which static objects are destroyed.
    static Unit* u = new Unit;
    return *u;
}

// Harmless after an explicit stop: the slots are null by then and each step of the teardown is
// skipped or does nothing.
void StopAtExit() {
    StopVirtualUnit();
}

} // namespace

// False means that the MCU simulator, the iPod serial link or the control socket did not start.
// The remaining parts are set up all the same, and since a failed part leaves its slot null,
// calling again retries just that part.
bool StartVirtualUnit(const std::string& unitDir, const VirtualUnitOptions& options) {
    Unit& u = TheUnit();
    std::lock_guard<std::mutex> g(u.lock);
    // Read and written under the unit's lock, so repeated starts register the exit handler once.
    static bool atExit = false;
    if (!atExit) {
        atExit = true;
        std::atexit(StopAtExit);
    }
    bool ok = true;
    // The unit's drivers, their state kept in the unit directory.
    RegisterOemDataDriver(unitDir + "/state");
    RegisterCarplayDataDriver(unitDir + "/state");
    if (!options.com3Path.empty()) {
        plat::BindSerialPort(kMcuPort, options.com3Path);
        DebugPrintfA("MSG:[sim]: COM3: is %s\n", options.com3Path.c_str());
    } else if (!u.mcu) {
        auto mcu = std::make_unique<McuSimulator>();
        // The port is bound and the slot filled only after a successful start, because the path to
        // bind comes from the running simulator.
        if (mcu->Start()) {
            plat::BindSerialPort(kMcuPort, mcu->SlavePath());
            DebugPrintfA("MSG:[sim]: MCU simulator on %s\n", mcu->SlavePath().c_str());
            u.mcu = std::move(mcu);
            // The box and the tuner refer to the MCU and the MCU refers back to them. The stop has
            // to break the MCU's side of these links before either one is destroyed.
            u.canBox = std::make_unique<CanBox>(u.mcu.get());
            u.mcu->AttachCanBox(u.canBox.get());
            u.tuner = std::make_unique<TunerSimulator>(*u.mcu);
            LoadUnitTunerStations(*u.tuner);
            u.mcu->AttachModule(u.tuner.get());
            // The camera side sees reverse gear as the MCU reports it.
            u.camera = std::make_unique<CRearCamera>();
            u.camera->Start();
            CRearCamera* camera = u.camera.get();
            // The listener holds a plain camera pointer, so it must be removed before the camera
            // goes. Other status ids are ignored; for MCU_REVERSE_STATE a value of 1 sets reverse
            // and 0 clears it.
            u.mcu->SetStatusListener([camera](BYTE id, BYTE value) {
                if (id == MCU_REVERSE_STATE) camera->SetReverse(value != 0);
            });
            // The hook keeps its own copy of unitDir, since the caller's string may be gone when
            // the power step comes. EndArmSide leaves through _exit, so StopAtExit does not run on
            // that path.
            if (options.powerCycle)
                u.mcu->SetArmPowerHook([unitDir](McuArmPower what) { EndArmSide(unitDir, what); });
        } else {
            ok = false;
        }
    }
    // The stream drivers and the display and touch drivers of the unit.
    if (!u.wave) u.wave = RegisterWaveDriver();
    if (!u.display) u.display = InstallDisplayDriver();
    // The DSP port with the unit's AK7738 on its SPI bus, and the GPIO lines.
    if (!u.asp) {
        // Driver and chip are made together under one check, so a later start does not attach a
        // second chip to the surviving driver.
        u.asp = RegisterAspDriver();
        u.asp->AttachSpiChip(std::make_shared<CAk7738Model>());
    }
    if (!u.gpio) u.gpio = RegisterGpioDriver();
    if (!u.upd) u.upd = RegisterUpdDriver();
    if (!u.backlight) u.backlight = RegisterBacklightDriver();
    if (!u.mhl) u.mhl = RegisterMhlDriver();
    if (!u.vsr) u.vsr = RegisterVsrDriver();
    if (!u.adb) u.adb = RegisterAdbDriver();
    if (!u.frd) u.frd = RegisterFrdDriver();
    if (!u.leds) u.leds = RegisterLedDriver();
    if (!u.hub) u.hub = RegisterHubDriver();
    // The stop destroys this one, so each start after a stop gets a fresh recalibrator with its
    // request count at 0 and its answer back to Finished.
    if (!u.recalibrator) {
        u.recalibrator = std::make_unique<TouchRecalibrator>();
        u.recalibrator->Start();
    }
    if (!u.i2c) u.i2c = RegisterI2cDriver();
    // The I2C driver has to be registered before this block, because the iPod takes its
    // authentication chip from it. The simulator and its audio device are made once, along with
    // the stream driver they belong to.
    if (!u.zrv) {
        u.zrv = RegisterZrvDriver();
        u.ipod = std::make_shared<CIpodSimulator>(u.zrv);
        u.ipod->SetAuthChip(u.i2c->AuthChip());
        u.ipodAudio = std::make_unique<CIpodAudioDevice>(u.ipod);
        u.ipodAudio->Install();
    }
    // Checked apart from the iPod itself: a stop drops the link but keeps the simulator, so the
    // next start makes a new link and attaches it to the same iPod.
    if (!u.ipodSerial) {
        auto serial = std::make_shared<CIpodSerialLink>();
        if (serial->Start()) {
            plat::BindSerialPort(kIpodPort, serial->SlavePath());
            DebugPrintfA("MSG:[sim]: iPod serial link on %s\n", serial->SlavePath().c_str());
            u.ipod->AttachSerial(serial);
            u.ipodSerial = std::move(serial);
        } else {
            ok = false;
        }
    }
    if (!u.touch) {
        u.touch = std::make_unique<TouchDriver>();
        u.touch->Start();
    }
    // Comes last because the handlers capture the device pointers as they are now. A start without
    // the socket followed by one with it adds just the server.
    if (options.controlSocket && !u.control) {
        auto control = std::make_unique<ControlServer>();
        control->RegisterCommand(
            "mcu", OnPortSide(u.mcu.get(), RunMcuCommand, "no MCU simulator: COM3: is a real port\n"));
        control->RegisterCommand(
            "can", OnPortSide(u.canBox.get(), RunCanCommand, "no CAN box: COM3: is a real port\n"));
        control->RegisterCommand(
            "radio", OnPortSide(u.tuner.get(), RunRadioCommand, "no tuner: COM3: is a real port\n"));
        // A plain pointer is enough here, as the record keeps its share of the display driver even
        // through a stop.
        CDisplayDriver* display = u.display.get();
        control->RegisterCommand(
            "display", [display](const std::vector<std::string>& args, std::string* reply) {
                if (!args.empty()) {
                    *reply = "usage: display\n";
                    return CTL_USAGE;
                }
                *reply = "pixel clock " + std::to_string(display->PixelClock()) + " Hz, set " +
                         std::to_string(display->SetCount()) + " times\n";
                const auto ramp = display->GammaRamp();
                *reply += "gamma ramp set " + std::to_string(display->GammaSetCount()) +
                          " times, level 64 -> " + std::to_string(ramp[64]) + ", 128 -> " +
                          std::to_string(ramp[128]) + ", 192 -> " + std::to_string(ramp[192]) + "\n";
                return CTL_OK;
            });
        control->RegisterCommand("touch", OnDevice(u.touch.get(), RunTouchCommand));
        control->RegisterCommand("page", RunPageCommand);
        control->RegisterCommand("settings", RunSettingsCommand);
        control->RegisterCommand("factory", RunFactoryCommand);
        control->RegisterCommand("storage", RunStorageCommand);
        control->RegisterCommand("upd", OnDevice(u.upd.get(), RunUpdCommand));
        control->RegisterCommand("audio", RunAudioCommand);
        control->RegisterCommand("media", RunMediaCommand);
        control->RegisterCommand("memory", RunMemoryCommand);
        // A handler receives the arguments but not the command word, so each one carries its own
        // copy of the name and a single function can serve them all.
        for (int i = 0; i < kSessionCommandCount; ++i) {
            const std::string name = kSessionCommands[i];
            control->RegisterCommand(name, [name](const std::vector<std::string>& args, std::string* reply) {
                return RunSessionCommand(name, args, reply);
            });
        }
        control->RegisterCommand("phone", RunPhoneCommand);
        control->RegisterCommand("touchkey", OnDevice(u.touch.get(), RunTouchKeyCommand));
        control->RegisterCommand(
            "camera", OnPortSide(u.camera.get(), RunCameraCommand, "no camera side: COM3: is a real port\n"));
        control->RegisterCommand("mhl", OnDevice(u.mhl, RunMhlCommand));
        control->RegisterCommand("easyconnect", [frd = u.frd, adb = u.adb](const std::vector<std::string>& args,
                                                                          std::string* reply) {
            return RunEasyConnectCommand(*frd, *adb, args, reply);
        });
        control->RegisterCommand("leds", OnDevice(u.leds, RunLedsCommand));
        control->RegisterCommand("i2c", OnDevice(u.i2c, RunI2cCommand));
        control->RegisterCommand("ipod", [ipod = u.ipod](const std::vector<std::string>& args, std::string* reply) {
            // The announcement follows a successful command, so listeners find the iPod's state
            // already changed. "ipod plug" announces an arrival and "ipod unplug" a removal; a
            // failed command or one with further arguments announces nothing.
            const int rc = RunIpodCommand(*ipod, args, reply);
            // The unit's USB stack announces the iPod's stream device as it comes and goes.
            if (rc == CTL_OK && args.size() == 1 && (args[0] == "plug" || args[0] == "unplug"))
                plat::BroadcastDeviceChange(args[0] == "plug", u"ZRV1:");
            return rc;
        });
        std::string dir = unitDir.empty() ? std::string(".") : unitDir;
        ::mkdir(dir.c_str(), 0700); // usually there already; the socket needs it first
        // Every command is registered before the socket opens, so an early client cannot meet a
        // half-filled table. If the start fails, the local server is destroyed and the slot stays
        // empty.
        if (control->Start(dir + "/" + CTL_SOCKET_NAME))
            u.control = std::move(control);
        else
            ok = false;
    }
    return ok;
}

// Ownership moves to locals under the lock and the slow stops run after it is released. A command
// still running that asks for VirtualUnitMcu() meanwhile gets null instead of waiting for the
// whole teardown.
void StopVirtualUnit() {
    Unit& u = TheUnit();
    std::unique_ptr<ControlServer> control;
    std::unique_ptr<McuSimulator> mcu;
    std::unique_ptr<CanBox> canBox;
    std::unique_ptr<TunerSimulator> tuner;
    std::unique_ptr<TouchDriver> touch;
    std::unique_ptr<CRearCamera> camera;
    std::shared_ptr<CIpodSerialLink> ipodSerial;
    {
        std::lock_guard<std::mutex> g(u.lock);
        ipodSerial = std::move(u.ipodSerial);
        // The iPod outlives this stop, so it must let go of the link before the link is stopped.
        if (u.ipod) u.ipod->AttachSerial(nullptr);
        camera = std::move(u.camera);
        u.recalibrator.reset();
        control = std::move(u.control);
        mcu = std::move(u.mcu);
        canBox = std::move(u.canBox);
        tuner = std::move(u.tuner);
        touch = std::move(u.touch);
    }
    if (ipodSerial) {
        // The binding is changed first, so that the port name no longer leads to the path of a
        // link that is about to stop.
        plat::BindSerialPort(kIpodPort, "");
        ipodSerial->Stop();
    }
    if (control) control->Stop();
    control.reset(); // its "mcu", "touch" and "camera" commands refer to the simulators
    // The listener's plain camera pointer would dangle after the next line, and the MCU is still
    // running here.
    if (mcu) mcu->SetStatusListener(nullptr);
    camera.reset();
    touch.reset();
    // With a real port there is no MCU, and then no box or tuner either, since they are only made
    // beside it.
    if (mcu) {
        plat::BindSerialPort(kMcuPort, "");
        mcu->Stop(); // the reader no longer reaches the box or the tuner
        // Detached once the reader has stopped and before the two objects are destroyed, so the
        // MCU is not left with pointers to them.
        mcu->AttachCanBox(nullptr);
        mcu->AttachModule(nullptr);
    }
    // The box and the tuner go before the MCU they refer to, which lives until this function
    // returns.
    canBox.reset();
    tuner.reset(); // after the MCU's reader, which calls it, has stopped
}

// Null before the start, after the stop and when COM3: is a real port. The lock covers only
// reading the pointer, so the caller must be done with it before StopVirtualUnit runs.
McuSimulator* VirtualUnitMcu() {
    Unit& u = TheUnit();
    std::lock_guard<std::mutex> g(u.lock);
    return u.mcu.get();
}

// The camera is created and removed together with the MCU simulator, so it is null in the same
// cases and its pointer has the same limit.
CRearCamera* VirtualUnitCamera() {
    Unit& u = TheUnit();
    std::lock_guard<std::mutex> g(u.lock);
    return u.camera.get();
}

// Null as well when the start did not ask for a control socket or the socket could not be opened.
ControlServer* VirtualUnitControl() {
    Unit& u = TheUnit();
    std::lock_guard<std::mutex> g(u.lock);
    return u.control.get();
}

} // namespace sim
