// The rows of a media list (track, folder, search, failed-file and device lists) with the lock the
// walk thread and the UI thread share. It keeps what the list box's rows keep (name, value text,
// key, user data, icons, text colour, highlight, search key) and the selection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Windows.h"

struct MediaRow {
    std::u16string name;
    std::u16string value; // full path (kept, not drawn)
    int key = 0;
    intptr_t user = 0;             // -1 marks a file that failed
    int icon = 0, iconPressed = 0; // skin texture ids
    int textX = 0;
    BOOL grey = 0; // normal text colour 80/255 grey
    BOOL highlight = 1;
    std::u16string searchKey; // initials, built when the row is added
    std::u16string sortKey;   // the name case folded, built when the row is added
};

class CMediaRowList {
  public:
    CMediaRowList();
    ~CMediaRowList();
    CMediaRowList(const CMediaRowList&) = delete;
    CMediaRowList& operator=(const CMediaRowList&) = delete;

    void Lock() const { EnterCriticalSection(&m_cs); }
    void Unlock() const { LeaveCriticalSection(&m_cs); }

    void RemoveAll();
    int GetCount() const;
    int Append(const MediaRow& row);
    // Inserted among rows [first, last) in name order (case folded; last -1: the count), after
    // rows of an equal name; returns its index. Over the whole list (first 0, last -1) rows are
    // merged in at the next access by index, so a walk adding thousands of rows pays one merge
    // instead of moving the list at each row; -1 is returned for such a row.
    int AddSorted(const MediaRow& row, int first = 0, int last = -1);
    bool GetRow(int index, MediaRow* out) const;
    bool SetRow(int index, const MediaRow& row);
    // -1 when none.
    int IndexOfValue(const std::u16string& value) const;
    int IndexOfName(const std::u16string& name) const;
    int IndexOfKey(int key) const;
    int GetSelected() const;
    bool Select(int index); // false when out of range (the selection stays)
    bool SelectNext();      // wraps to 0
    bool SelectPrev();      // wraps to the last
    std::vector<MediaRow> Snapshot() const;

    static std::u16string Fold(const std::u16string& s);
    static std::u16string Initials(const std::u16string& s);

  private:
    static std::unique_ptr<MediaRow> Made(const MediaRow& row);
    void Flush() const; // merges the waiting rows (under the lock)
    mutable CRITICAL_SECTION m_cs;
    mutable std::vector<std::unique_ptr<MediaRow>> m_rows;
    mutable std::vector<std::unique_ptr<MediaRow>> m_waiting; // added sorted, not merged yet
    mutable int m_selected = -1;
};

// Locks a list for a scope.
class CMediaRowLock {
  public:
    explicit CMediaRowLock(const CMediaRowList& l) : m_l(l) { m_l.Lock(); }
    ~CMediaRowLock() { m_l.Unlock(); }
    CMediaRowLock(const CMediaRowLock&) = delete;
    CMediaRowLock& operator=(const CMediaRowLock&) = delete;

  private:
    const CMediaRowList& m_l;
};
