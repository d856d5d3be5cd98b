// The folder browser control: a full-width list of the storage volumes at the root and, inside a
// volume, "..", the subfolders and the files (optionally only those whose extension the filter
// names), each with the icon of its kind, under the current path drawn as a caption. Tapping a
// folder opens it, ".." goes up, a file becomes the selected file. Everything it lists comes from
// the platform's file search, so nothing outside the unit's volumes can be listed or chosen.
#pragma once

#include "gl/ControlGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "gl/WString.h"

class CExplorerListGL : public CControlGL {
  public:
    // Icon kinds; each has a normal and a selected image.
    enum IconKind {
        ICON_OTHER = 0,
        ICON_FOLDER = 1,
        ICON_VOLUME = 2,
        ICON_AUDIO = 3,
        ICON_VIDEO = 4,
        ICON_PICTURE = 5
    };
    static constexpr int kKinds = 6;
    // List keys: folders, volumes and ".." are 0, files 1.
    static constexpr int kKeyFolder = 0;
    static constexpr int kKeyFile = 1;
    static constexpr int kMaxPattern = 260;
    static constexpr int kMaxExtension = 7;

    CExplorerListGL();
    ~CExplorerListGL() override;
    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void*) override { return FALSE; }
    void SetTextObject(CTextGL* textObject) override;

    using CControlGL::Initialize;
    BOOL Initialize(int id, CControlGL* parent, CSkinGL* skin);

    // Both store and mark a refresh; the filter is kept in upper case.
    void SetPath(const WCHAR* path);
    void SetFilter(const WCHAR* filter);
    const WCHAR* GetCurrentPath() const { return m_strPath.GetText(); }
    const WCHAR* GetSelectedFile() const { return m_strSelected.GetText(); }
    const WCHAR* GetFilter() const { return m_strFilter.GetText(); }
    BOOL IsRefreshPending() const { return m_bRefresh; }

    BOOL IsAtRoot() const;
    // The selected entry's key is not 0 (also true with no selection).
    BOOL IsFileSelected();
    // The list is at rest and pt lies on the row pressed at touch-down.
    BOOL IsSelectedItemHit(POINT pt);
    void OpenSelected();
    void GoUp();
    void SelectNext();
    void SelectPrevious();

    static BOOL IsAudioFile(const WCHAR* name);
    static BOOL IsVideoFile(const WCHAR* name);
    static BOOL IsPictureFile(const WCHAR* name);

    // Rebuilds the list from a folder (path ends in "\"; "\" lists the volumes).
    void ListFolder(const WCHAR* path, const WCHAR* filter);
    // The pending refresh now (Render does it once the list is at rest).
    void Refresh();

    CListBoxGL& List() { return m_list; }
    // look 0 normal, 1 selected.
    CImageGL& Icon(int kind, int look) { return m_icons[2 * kind + look]; }

  private:
    void AddEntry(const WCHAR* name, int key, int kind);
    bool ListAtRest();

    CListBoxGL m_list;
    CImageGL m_icons[2 * kKinds];
    CWString m_strPath;
    CWString m_strSelected;
    BOOL m_bRefresh;
    CWString m_strFilter;
    // Not of the record: the row index under the last touch-down (-1 none).
    int m_nPressedRow;
};
