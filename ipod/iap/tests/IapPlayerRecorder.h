// A player listener that writes every call down as a line of text.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ipod/iap/IapPlayer.h"
#include "platform/Text.h"

// Turns each player callback into one line such as "index 5" and appends it to a list that tests
// compare whole or search. Texts are stored twice, as a UTF-8 line and as the original UTF-16, and
// images and lyrics are also kept as objects. One mutex guards all the lists, so a test can poll
// Count or Has while callbacks are still adding lines. Clear empties everything, which tests do
// before the step they want to look at.
class PlayerRecorder : public IapPlayerCallback {
  public:
    void onNotifyPlayStatus(uint32_t s) override { Add("status " + std::to_string(s)); }
    void onNotifyTrackLength(uint32_t s) override { Add("length " + std::to_string(s)); }
    void onNotifyTrackPosition(uint32_t s) override { Add("position " + std::to_string(s)); }
    void onNotifyTrackIndex(int32_t i) override { Add("index " + std::to_string(i)); }
    void onNotifyTrackTitle(const std::u16string& t) override { Text("title", t); }
    void onNotifyTrackArtist(const std::u16string& t) override { Text("artist", t); }
    void onNotifyTrackAlbum(const std::u16string& t) override { Text("album", t); }
    // The image must not be null, as its size is read for the line. The stored reference keeps it
    // alive until Clear or the end of the recorder.
    void onNotifyTrackArtwork(IapRefPtr<ArtworkImage> image) override {
        std::lock_guard<std::mutex> g(m_lock);
        images.push_back(image);
        events.push_back("artwork " + std::to_string(image->width) + "x" + std::to_string(image->height));
    }
    void onNotifyArtworkAvailable(int a) override { Add("available " + std::to_string(a)); }
    void onNotifyTrackLyric(IapRefPtr<LyricsBuffer> l) override {
        std::lock_guard<std::mutex> g(m_lock);
        lyrics.push_back(l);
        events.push_back("lyrics " + std::to_string(l->totalLength));
    }
    // The mode is read during the call and the pointer is not kept, so the caller's byte need not
    // outlive it.
    void onNotifyShuffle(const uint8_t* m) override { Add("shuffle " + std::to_string(*m)); }
    void onNotifyRepeat(const uint8_t* m) override { Add("repeat " + std::to_string(*m)); }
    void onNofityPlayingTrackNum(uint32_t n) override { Add("count " + std::to_string(n)); }

    // Returns a copy made under the lock, so the caller can compare it while new lines arrive.
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> g(m_lock);
        return events;
    }
    std::vector<std::u16string> Texts() const {
        std::lock_guard<std::mutex> g(m_lock);
        return texts;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> g(m_lock);
        return events.size();
    }
    // Matches a whole line: "index 1" is not found in "index 12".
    bool Has(const std::string& e) const {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& x : events)
            if (x == e) return true;
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_lock);
        events.clear();
        texts.clear();
        images.clear();
        lyrics.clear();
    }

    // These two lists have no copying accessor that takes the lock, so read them when no callback
    // can be running.
    std::vector<IapRefPtr<ArtworkImage>> images;
    std::vector<IapRefPtr<LyricsBuffer>> lyrics;

  private:
    void Add(std::string e) {
        std::lock_guard<std::mutex> g(m_lock);
        events.push_back(std::move(e));
    }
    // Locks by itself and does not call Add, because m_lock is not recursive and a second lock on
    // the same thread would hang. One lock over both pushes also keeps texts and events in step.
    void Text(const char* kind, const std::u16string& t) {
        std::lock_guard<std::mutex> g(m_lock);
        texts.push_back(t);
        events.push_back(std::string(kind) + " " + plat::ToUtf8(t));
    }
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_lock;
    std::vector<std::string> events;
    std::vector<std::u16string> texts;
};

// The loop-through as the player sees it.
class AudioRecorder : public IapAudioControl {
  public:
    void Open(DWORD rate) override {
        std::lock_guard<std::mutex> g(m_lock);
        opens.push_back(rate);
    }
    void Stop() override { ++stops; }
    void Resume() override { ++resumes; }
    void SetRate(uint32_t rate) override {
        std::lock_guard<std::mutex> g(m_lock);
        rates.push_back(rate);
    }
    std::vector<uint32_t> Rates() const {
        std::lock_guard<std::mutex> g(m_lock);
        return rates;
    }
    std::vector<DWORD> Opens() const {
        std::lock_guard<std::mutex> g(m_lock);
        return opens;
    }
    // Plain counters need no lock when atomic. Tests compare them with an earlier reading, not
    // with a fixed number.
    std::atomic<int> resumes{0};
    std::atomic<int> stops{0};

  private:
    mutable std::mutex m_lock;
    std::vector<uint32_t> rates;
    std::vector<DWORD> opens;
};
