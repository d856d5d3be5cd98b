// A virtual phone of the simulated Bluetooth stack: what it is (name, address, services), what it
// holds (contacts, call history, music) and its state as the car sees it (range, battery, signal).
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

namespace btsim {

struct Contact {
    std::string family, given, middle; // UTF-8 as the phone holds it, broken sequences included
    std::vector<std::pair<int, std::string>> numbers; // stack field number, digits
};

struct HistoryEntry {
    Contact who; // one number
    SYSTEMTIME when;
};

struct Track {
    std::string title, artist, album;
    DWORD lengthMs;
};

struct VirtualPhone {
    std::string name;
    BYTE addr[6]; // least significant byte first
    DWORD cod = 0x5A020C;
    bool discoverable = true;
    bool inRange = true;
    int battery = 4, signal = 5, service = 1;
    std::string operatorName = "Mirevo Mobile";
    std::vector<std::vector<BYTE>> uuid128; // as it reports them when found
    std::vector<Contact> contacts;
    std::vector<HistoryEntry> history[3]; // 1 missed, 2 received, 3 dialled
    std::vector<Track> tracks;
    size_t track = 0;
    bool playing = false;
    DWORD positionMs = 0;
    double driftPpm = 0; // the phone's clock against the unit's
    bool abortNextDownload = false;
    std::string lastDialled;
};

// The phones a fresh simulated stack knows.
std::vector<VirtualPhone> DefaultPhones();
// Contacts from a vCard file (N, FN, TEL lines); false with a reason when it cannot be read.
bool LoadContacts(const std::string& hostPath, std::vector<Contact>* out, std::string* why);
std::string AddrText(const BYTE addr[6]);
bool ParseAddr(const std::string& text, BYTE addr[6]);

} // namespace btsim
