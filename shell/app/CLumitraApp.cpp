/*
 * Implements the application object's shared services: text and font tables looked up by id, the
 * settings file, a per-file cache of shooting information, per-file adjustment settings, and
 * per-file white-balance and colour-mode lists. Each cache sits behind its own lock, and readers
 * receive copies of cached records. Shooting-information removals go into a queue under a small
 * mutex. Whoever next holds the cache lock applies them, so a remover never waits for a reader.
 */
#include "shell/app/CLumitraApp.h"

#include "shell/app/AppMessages.h"

#include "platform/afx/AfxInstance.h"
#include "platform/win/WinGdi.h"
#include "shell/app/AppClipboard.h"
#include "shell/app/AppFiles.h"
#include "shell/facade/KVR_ApplicationState.h"
#include "shell/facade/KVR_FileSettings.h"

#include <algorithm>

namespace {

// The name of settings the user made: the default name of the custom raw settings.
constexpr int kCustomSettingsTextId = 105;

} // namespace

// Gives the white-balance list cache its filler, which fills a list for a path through
// KVR_FillWhiteBalanceList. ColorModeListFiller does the same for colour modes.
CKVR_Data_FileListArray<CKVR_WBData>::Filler WhiteBalanceListFiller()
{
    return [](const FString& path, CKVR_Data_FileList<CKVR_WBData>& list) {
        KVR_FillWhiteBalanceList(path.GetText(), &list);
    };
}

CKVR_Data_FileListArray<CKVR_CMData>::Filler ColorModeListFiller()
{
    return [](const FString& path, CKVR_Data_FileList<CKVR_CMData>& list) {
        KVR_FillColorModeList(path.GetText(), &list);
    };
}

CLumitraApp* GetLumitraApp()
{
    return dynamic_cast<CLumitraApp*>(AfxGetApp());
}

// Registers this object as the text table for its lifetime; the destructor withdraws it and frees
// the fonts.
CLumitraApp::CLumitraApp() : CWinApp(u"Lumitra4"), m_WBLists(WhiteBalanceListFiller()), m_CMLists(ColorModeListFiller())
{
    SetTextTable(this);
}

CLumitraApp::~CLumitraApp()
{
    SetTextTable(nullptr);
    FreeFontTable();
}

// ---- Engine lock

BOOL CLumitraApp::LockEngine(DWORD milliseconds)
{
    // The :: calls the global function of the same name; without it this method would call itself.
    return ::LockEngine(milliseconds) ? TRUE : FALSE;
}

void CLumitraApp::UnlockEngine()
{
    ::UnlockEngine();
}

// ---- Text and font tables

BOOL CLumitraApp::GetString(int id, std::u16string& text, CFont** font, COLORREF* colour) const
{
    // The font comes from m_FirstFont, the first font loaded for that id. When the id is 0, past
    // the table or has no font, *font is left as it was, so the caller's default stands. The
    // colour is always written when asked for.
    const CStringItem* item = m_StringTable.Find(id);
    if (!item)
        return FALSE;
    text = item->m_strText;
    const size_t fontId = static_cast<size_t>(item->m_nFontId);
    if (font && fontId != 0 && fontId < m_FirstFont.size() && m_FirstFont[fontId])
        *font = m_FirstFont[fontId];
    if (colour)
        *colour = item->m_Color;
    return TRUE;
}

BOOL CLumitraApp::GetString(int id, FString& text, CFont** font, COLORREF* colour) const
{
    std::u16string found;
    if (!GetString(id, found, font, colour))
        return FALSE;
    text = FString(std::u16string_view(found));
    return TRUE;
}

std::optional<TextTableEntry> CLumitraApp::Find(int id) const
{
    TextTableEntry entry;
    COLORREF colour = 0;
    // Gives nullopt for an id the string table does not hold.
    if (!GetString(id, entry.text, &entry.font, &colour))
        return std::nullopt;
    entry.colour = colour;
    return entry;
}

BOOL CLumitraApp::LoadStringTable(const FString& path)
{
    return m_StringTable.LoadFile(path) ? TRUE : FALSE;
}

BOOL CLumitraApp::LoadFontTable(const FString& path)
{
    std::string bytes;
    // The old fonts are freed only after the file has been read, so a failed read keeps the
    // previous table.
    if (!ReadTextTableFile(path, bytes))
        return FALSE;
    FreeFontTable();
    ForEachFontTableLine(bytes, [this](const CFontDescription& font) {
        auto item = std::make_unique<CFontItem>();
        item->m_nFontId = font.m_nFontId;
        // A line whose font cannot be created is dropped, and its id keeps whatever slot it had.
        if (!item->m_Font.CreateFontIndirect(&font.m_LogFont))
            return;
        const size_t id = static_cast<size_t>(item->m_nFontId);
        // Gaps are filled with null so that GetString can tell them apart. Example: ids 2 then 5
        // give size 6, with slots 0, 1, 3 and 4 null.
        if (id >= m_FirstFont.size())
            m_FirstFont.resize(id + 1, nullptr);
        // For a repeated id the first font wins the slot, while later ones are only kept owned.
        // The pointer stays valid after the push_back because the item lives on the heap and only
        // its owner moves.
        if (!m_FirstFont[id])
            m_FirstFont[id] = &item->m_Font;
        m_FontTable.push_back(std::move(item));
    });
    return TRUE;
}

void CLumitraApp::FreeStringTable()
{
    m_StringTable.Free();
}

void CLumitraApp::FreeFontTable()
{
    // m_FirstFont points into m_FontTable, so the two are cleared together.
    m_FirstFont.clear();
    m_FontTable.clear();
}

bool AreFileChangesUnderWay()
{
    CLumitraApp* app = GetLumitraApp();
    // False when no application object of this class exists.
    return app && app->Errands().IsUnderWay();
}

// ---- Settings file

BOOL CLumitraApp::ReadIniFile(const FString& path)
{
    FString defaultName;
    // An id that is not in the table leaves the default name empty.
    GetString(kCustomSettingsTextId, defaultName);
    LOGFONTW guiFont{};
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof guiFont, &guiFont);
    m_Settings.ReadFile(path, defaultName, guiFont);
    // TRUE whatever ReadFile reports; an unreadable file shows only later, as WriteFile's refusal
    // to replace it.
    return TRUE;
}

BOOL CLumitraApp::WriteIniFile(const FString& path)
{
    return m_Settings.WriteFile(path) ? TRUE : FALSE;
}

// ---- Shooting information

void CLumitraApp::ApplyPendingExifRemovals()
{
    // The queue is swapped out under the small mutex and worked through outside it, so RemoveExif
    // waits only for the swap. Every caller in this file holds m_ExifLock.
    std::vector<FString> removals;
    {
        std::lock_guard<std::mutex> lock(m_PendingExifLock);
        removals.swap(m_aPendingExifRemovals);
    }
    for (const FString& path : removals)
        m_ExifCache.Remove(path);
}

BOOL CLumitraApp::GetExif(const FString& path, CTLM_Exif* record)
{
    return GetCachedExif(
        path, [&path] { return CTLM_Exif::Create(path); }, record);
}

BOOL CLumitraApp::GetExif(const FString& path, const PictureFileRead& read, CTLM_Exif* record)
{
    return GetCachedExif(
        path, [&path, &read] { return CTLM_Exif::CreateFrom(path, read); }, record);
}

BOOL CLumitraApp::TryGetExif(const FString& path, CTLM_Exif* record)
{
    return GetCachedExif(
        path, [&path] { return CTLM_Exif::TryCreate(path); }, record);
}

BOOL CLumitraApp::GetExifWithoutWaiting(const FString& path, CTLM_Exif* record)
{
    // Returns TRUE only with a record in hand. Otherwise a background read is posted, at most one
    // per path, and FALSE is returned.
    if (TryGetExif(path, record))
        return TRUE;
    // Without the errands' worker (no main frame yet, or the end) the read is made here.
    if (!m_Errands.TakesErrands())
        return GetExif(path, record);
    // A null record is refused before anything is posted. A path already in m_ReadingExif has its
    // read under way and is not posted again.
    if (!record || !m_ReadingExif.insert(std::u16string(path.View())).second)
        return FALSE;
    m_Errands.Post(
        [this, path] {
            // The record read here is thrown away; what counts is that GetExif has cached it for
            // the next caller.
            CTLM_Exif read;
            GetExif(path, &read);
        },
        [this, path] {
            m_ReadingExif.erase(std::u16string(path.View()));
            // SendMessage waits for the window, so the address of this lambda's copy of path stays
            // valid while the message is handled.
            if (CWnd* main = AfxGetMainWnd())
                main->SendMessage(WM_APP_SHOOTING_INFO_READ, reinterpret_cast<WPARAM>(&path), 0);
        });
    return FALSE;
}

// Looks up under the lock, then builds the record outside it so that a slow read does not hold up
// other threads. It locks again to insert.
BOOL CLumitraApp::GetCachedExif(const FString& path, const std::function<std::unique_ptr<CTLM_Exif>()>& create,
                                CTLM_Exif* record)
{
    if (!record)
        return FALSE;
    {
        const KVROrderedLockScope hold(m_ExifLock, kKVRWaitForever);
        if (!hold.IsLocked())
            return FALSE;
        ApplyPendingExifRemovals();
        if (const CTLM_Exif* cached = m_ExifCache.FindCurrent(path)) {
            record->CopyFrom(cached);
            return TRUE;
        }
    }
    std::unique_ptr<CTLM_Exif> made = create();
    if (!made)
        return FALSE;
    const KVROrderedLockScope hold(m_ExifLock, kKVRWaitForever);
    if (!hold.IsLocked())
        return FALSE;
    ApplyPendingExifRemovals();
    // Another thread may have cached the file meanwhile: its record is kept.
    const CTLM_Exif* cached = m_ExifCache.FindOrCreate(path, [&made] { return std::move(made); });
    if (cached)
        record->CopyFrom(cached);
    return cached ? TRUE : FALSE;
}

BOOL CLumitraApp::UpdateExif(const FString& path, const CTLM_Exif* record)
{
    const KVROrderedLockScope hold(m_ExifLock, kKVRWaitForever);
    if (!hold.IsLocked())
        return FALSE;
    ApplyPendingExifRemovals();
    m_ExifCache.Update(path, record);
    return TRUE;
}

void CLumitraApp::RemoveExif(const FString& path)
{
    {
        std::lock_guard<std::mutex> lock(m_PendingExifLock);
        m_aPendingExifRemovals.push_back(path);
    }
    // The development facade removes records while its thread may hold the
    // engine lock, which a reader of the cache may be waiting for: only try.
    // A holder of the cache lock itself is inside a look-up, which must
    // not lose its record under it; the next look-up removes it.
    if (m_ExifLock.IsHeldByCallingThread())
        return;
    // A wait of 0 is a single try; when it fails, the queued path is removed by the next holder.
    const KVROrderedLockScope hold(m_ExifLock, 0);
    if (hold.IsLocked())
        ApplyPendingExifRemovals();
}

void CLumitraApp::ClearExifCache()
{
    const KVROrderedLockScope hold(m_ExifLock, kKVRWaitForever);
    if (!hold.IsLocked())
        return;
    ApplyPendingExifRemovals();
    m_ExifCache.RemoveAll();
}

// ---- Image settings

void CLumitraApp::SetImageSettings(const FString& path, const CET_FilterData* record)
{
    // Set removes the old entry and stores a clone, so the caller keeps ownership of record.
    std::lock_guard<std::mutex> lock(m_ImageSettingsLock);
    m_ImageSettings.Set(path, record);
}

std::unique_ptr<CET_FilterData> CLumitraApp::GetImageSettings(const FString& path)
{
    std::lock_guard<std::mutex> lock(m_ImageSettingsLock);
    return m_ImageSettings.Get(path);
}

void CLumitraApp::RemoveImageSettings(const FString& path)
{
    std::lock_guard<std::mutex> lock(m_ImageSettingsLock);
    m_ImageSettings.Remove(path);
}

// ---- White-balance and colour-mode lists

namespace {

// Finds or adds the path's list while holding that kind's lock and copies it out. Gives FALSE for
// a null list, a lock not taken or no list found.
template <class T>
BOOL CopyCachedList(KVROrderedLock& lock, CKVR_Data_FileListArray<T>& cache, const FString& path,
                    CKVR_Data_FileList<T>* list)
{
    if (!list)
        return FALSE;
    const KVROrderedLockScope hold(lock, kKVRWaitForever);
    if (!hold.IsLocked())
        return FALSE;
    const CKVR_Data_FileList<T>* cached = cache.FindOrAdd(path);
    if (cached)
        list->CopyFrom(cached);
    return cached ? TRUE : FALSE;
}

} // namespace

BOOL CLumitraApp::GetWBList(const FString& path, CKVR_Data_FileList<CKVR_WBData>* list)
{
    return CopyCachedList(m_WBListLock, m_WBLists, path, list);
}

BOOL CLumitraApp::GetColorModeList(const FString& path, CKVR_Data_FileList<CKVR_CMData>* list)
{
    return CopyCachedList(m_CMListLock, m_CMLists, path, list);
}

// ---- Colour profiles

FString CLumitraApp::GetColorSpaceProfilePath(int code) const
{
    // The :: reaches the global function; without it this method would call itself.
    return ::GetColorSpaceProfilePath(code);
}

FString CLumitraApp::GetImageProfilePath(const FString& path, const CET_ExifData* items, int* code)
{
    return m_TempProfiles.GetImageProfilePath(path, items, code, m_Settings);
}
