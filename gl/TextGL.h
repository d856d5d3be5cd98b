// Text in the GL scene without textures: the text is drawn with GDI into a shared screen-sized
// 5-6-5 bitmap, and every pixel it touched becomes one coloured GL point, the font's anti-aliasing
// turned into alpha. One object serves every control; a control sets text, size and colour,
// places the object and calls Render.
#pragma once

#include <memory>
#include <string>

#include "gl/ObjectGL.h"
#include "platform/Types.h"

class CTextArbicGL;

class CTextGL : public CObjectGL {
  public:
    // Pixel sizes of the shared fonts: index = size - 14.
    static constexpr int kMinFontSize = 14;
    static constexpr int kFontCount = 96;
    // Points per draw (512 KB of vertices, 512 KB of colours).
    static constexpr int kMaxPoints = 131072;

    CTextGL();
    ~CTextGL() override;
    BOOL IsAnimationDone() override;
    void Render() override;

    BOOL InitFonts(CSkinGL* skin, int fontIndex, float widthScale);
    BOOL IsReady() const { return m_bReady; }
    // With shaping on, a text holding right-to-left letters is stored in visual order and shaped,
    // each line in the direction of its first strong letter; the text as set is kept beside it.
    void SetText(const WCHAR* text);
    // The text to draw (in visual order when it was reordered).
    const WCHAR* GetText() const { return m_pText; }
    // The text as set, in reading order, when SetText reordered it; null otherwise.
    const WCHAR* GetSourceText() const { return m_pSource; }
    void SetFontSize(int size);
    int GetFontSize() const { return m_nFontSize; }
    void SetTextScale(float x, float y);
    float GetTextScaleX() const { return m_fScaleX; }
    float GetTextScaleY() const { return m_fScaleY; }
    void SetMaxWidth(BOOL on, int width);
    BOOL IsMaxWidthOn() const { return m_bMaxWidth; }
    int GetMaxWidth() const { return m_nMaxWidth; }
    void SetShapingDisabled(BOOL flag);
    BOOL IsShapingDisabled() const { return m_bShapingOff; }
    int GetFontIndex() const { return m_nFontIndex; }

    void MeasureText(const WCHAR* text, int* width, int* height);
    // MeasureText at a font size without touching any text object: safe from any thread (its own
    // device context under its own lock). 0 x 0 before the first InitFonts.
    static void MeasureTextAtSize(int fontSize, const WCHAR* text, int* width, int* height);
    void GetTextExtent(int* width, int* height);
    void DrawTextPoints(const WCHAR* text);
    // The own text laid out for a width in reading order: each line that is wider is broken
    // between words (wrap) or cut with "..." at its end in reading order, then reordered and shaped.
    // The drawn text unchanged when it was not reordered or every line fits.
    std::u16string FitToWidth(int width, BOOL wrap);

    // What one DrawTextPoints put on the screen: the text, the object it was drawn for (the text
    // object's parent at that moment, with that object's touch rectangle then) and the screen
    // rectangle its points cover (y from the top; empty when nothing was drawn).
    struct DrawRecord {
        const WCHAR* text;
        const CObjectGL* owner;
        RECT ownerRect;
        RECT drawn;
    };
    using DrawObserver = void (*)(const DrawRecord& record, void* user);
    // Tests: called after every text draw of the UI thread; null stops it.
    static void SetDrawObserver(DrawObserver observer, void* user);

    // Points written by the last DrawTextPoints (tests and benchmarks look at them).
    static int LastPointCount();
    static const short* PointVertices();
    static const unsigned char* PointColors();
    // The shared bitmap's 5-6-5 pixel at (x, y), y from the top; 0xFFFF without a bitmap.
    static uint16_t SharedPixel(int x, int y);
    // Tests and benchmarks: drop the shared context, bitmap, fonts and buffers; the next InitFonts
    // creates them again.
    static void ReleaseSharedState();

  private:
    // The font for the current size, selected into the shared context.
    void SelectFontForSize();
    void ClampExtent(int measuredW, int measuredH, int* w, int* h) const;
    void ClearCachedExtent();
    // Width of a text in the selected font as one line.
    static int LineWidth(const WCHAR* text, size_t n);
    // Logical line [s, s + n) in the given direction, in visual order and shaped.
    std::u16string VisualLine(const WCHAR* s, size_t n, int base);

    // The points of the last caption drawn, kept while its text, font, box and layout stay the same:
    // a still page does not lay out and scan the same caption every frame.
    struct PointCache;
    std::unique_ptr<PointCache> m_pointCache;
    WCHAR* m_pText;
    WCHAR* m_pSource;
    BOOL m_bReady;
    int m_nFontSize;
    float m_fScaleX;
    float m_fScaleY;
    BOOL m_bMaxWidth;
    int m_nMaxWidth;
    int m_nFontIndex;
    int m_extent[4]; // clamped width, clamped height, measured width, measured height
    BOOL m_bShapingOff;
    CTextArbicGL* m_pShaper;
};
