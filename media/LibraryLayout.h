// The layout the media and the picture library pages share: the left column ("Playing" at its top,
// "Home" at its bottom, the device list between them), the category bar of five buttons along the
// top of the right area and the file lists filling the right area below the bar. Page coordinates:
// origin at the screen's centre, y upwards.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "gl/PanelGL.h"

class CSettingsStore;
class CTextureGL;

struct LibraryLayout {
    LibraryLayout(); // from the screen's size and scale
    float W, H;      // the screen
    float L;         // left column width
    float B;         // bar height

    float LeftX() const { return -W / 2 + L / 2; }
    float TopY() const { return H / 2 - B / 2; }
    float BottomY() const { return -H / 2 + B / 2; }
    // The right area's centre, below the bar.
    float RightX() const { return -W / 2 + L + (W - L) / 2; }
    float ListY() const { return -B / 2; }
    float BarWidth() const { return (W - L) / 5; }
    float BarX(int i) const { return -W / 2 + L + BarWidth() * (static_cast<float>(i) + 0.5f); }
};

// A button of the left column or the category bar: its state images stretched to its place, the
// caption white and centred on it beside the icon.
void SetupLibraryButton(CButtonGL& button, CPanelGL* page, int id, CTextureGL* normal, CTextureGL* pressed,
                        CTextureGL* selected, float x, float y, float width, float height);
// The device list between the two left buttons; font 0 keeps the list's own sizes.
void SetupDeviceList(CListBoxGL& list, CPanelGL* page, int id, int font);
// A file list over the right area below the bar, five rows visible, hidden until its view shows it.
void SetupFileList(CListBoxGL& list, CPanelGL* page, int id, BOOL letterSearch, int font);
// The hint over an empty list: no background, grey caption, in the middle of the right area.
void SetupHintLabel(CButtonGL& label, CPanelGL* page, const WCHAR* caption);
// The page background: the blurred or the plain wallpaper over the whole screen through image (the
// page's own), at the page's alpha times the settings' luminance.
void DrawLibraryBackground(CPanelGL& page, CImageGL& image, const CSettingsStore* settings);
