// The still part of a page kept as one screen-sized texture: drawn once, copied from the back buffer,
// then put back each frame as one unblended quad while nothing that shapes it changes, with the
// changing parts drawn live over it.
//
// What may change the still picture is counted by one revision: every toolkit object's change of
// placement, motion, colour, alpha, shown state, caption or image (CObjectGL::NoteChanged), every
// texture upload, every font or shaping change, every touch. Changes inside a subtree marked live
// (CObjectGL::SetLiveContent) do not count: such a subtree is drawn every frame over the picture.
#pragma once

#include <GLES/gl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace stillgl {

// The count of changes that may alter a still picture (any thread).
uint64_t Revision();
// Something outside the object tree changed that may alter a still picture (textures, fonts).
void NoteChange();

} // namespace stillgl

// Everything a frame drawn now would depend on, as far as a page can tell without drawing it: two
// equal keys mean the same picture. Values are kept, not hashed, so no two states can collide.
class CFrameKeyGL {
  public:
    void Add(uint64_t value) { m_values.push_back(value); }
    void AddFloat(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        Add(bits);
    }
    // The text's units and its end (null adds one marker of its own).
    void AddText(const char16_t* text) {
        if (!text) {
            Add(~0ull);
            return;
        }
        for (; *text; ++text)
            Add(*text);
        Add(0x10000);
    }
    void Clear() { m_values.clear(); }
    bool operator==(const CFrameKeyGL& other) const { return m_values == other.m_values; }

  private:
    std::vector<uint64_t> m_values;
};

class CStillCacheGL {
  public:
    CStillCacheGL() = default;
    ~CStillCacheGL();
    CStillCacheGL(const CStillCacheGL&) = delete;
    CStillCacheGL& operator=(const CStillCacheGL&) = delete;

    // True when the kept picture shows the still part as it would be drawn now: one was captured
    // at this revision and this viewport, and nothing was invalidated since.
    bool CanDraw() const;
    // The kept picture over the whole viewport, unblended, pixel for pixel; the GL state it
    // touches is restored.
    void Draw();
    // Copies the back buffer's viewport as it is now; the picture stands for revision. False (and
    // nothing kept) when the context cannot copy it.
    bool Capture(uint64_t revision);
    void Invalidate() { m_bValid = false; }
    // Frees the texture (the next Capture makes it again). Needs the context it was made in.
    void Release();
    bool HasTexture() const { return m_uTexture != 0; }

    // Pictures captured and drawn since construction (measurements and tests).
    int Captures() const { return m_nCaptures; }
    int Draws() const { return m_nDraws; }

  private:
    GLuint m_uTexture = 0;
    int m_nTexWidth = 0;
    int m_nTexHeight = 0;
    GLint m_viewport[4] = {0, 0, 0, 0};
    uint64_t m_revision = 0;
    bool m_bValid = false;
    bool m_bBroken = false; // the context refused the copy once: never tried again
    int m_nCaptures = 0;
    int m_nDraws = 0;
};
