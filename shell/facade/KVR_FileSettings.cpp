/*
 * Reads and writes a raw file's stored settings through image handles (rotation, mark bits,
 * picture adjustments, noise reduction, colour mode, white balance) and measures a neutral colour
 * at a point through the manager pool. Path entry points open a handle through OpenedHandle, which
 * holds the engine lock for the handle's life; handle entry points lock only around engine work.
 * Writes set properties and end with KVR_WriteProperties. Choices are lists of descriptors from
 * the file's readers plus the program's own.
 */
#include "shell/facade/KVR_FileSettings.h"

#include "fileio/RawPropertyKeys.h"
#include "foundation/FCLocale.h"
#include "foundation/FColorAdjust.h"
#include "foundation/FIFile.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPropTree.h"
#include "foundation/FSCDiskWin.h"
#include "managers/FIPManagerPool.h"
#include "managers/IPManagerData.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/KVRPropsReader.h"
#include "shell/facade/KVR_Adjustments.h"
#include "shell/facade/KVR_ApplicationState.h"
#include "shell/facade/KVR_EngineLock.h"
#include "shell/facade/KVR_Manager.h"
#include "shell/facade/KVR_Text.h"
#include "shell/facade/ShootingNames.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace {

// Room for any property value the facade compares.
constexpr size_t kPropertyBufferSize = 1024;

// False for an empty path, a missing one or an existing folder.
bool IsFile(const FString& nativePath)
{
    bool folder = false;
    return nativePath.GetLength() > 0 && PathExists(nativePath, &folder) && !folder;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A handle with its properties read, held with the engine lock for its life.
class OpenedHandle {
public:
    // m_Lock, declared first, is built before this initializer runs, so the handle opens only
    // under the engine lock; a refused lock or a null path leaves it null.
    explicit OpenedHandle(const char16_t* nativePath)
        : m_pHandle(m_Lock.IsLocked() && nativePath ? KVR_OpenHandle(nativePath) : nullptr)
    {
    }
    OpenedHandle(const OpenedHandle&) = delete;
    OpenedHandle& operator=(const OpenedHandle&) = delete;
    ~OpenedHandle() { KVR_CloseHandle(m_pHandle); }

    CKVR_ImageHandle* Get() const { return m_pHandle; }
    explicit operator bool() const { return m_pHandle != nullptr; }

private:
    KVREngineLockScope m_Lock; // declared first: released after the handle is closed
    CKVR_ImageHandle* m_pHandle;
};

// Lifts a file's write protection for a scope and restores it on every way out.
class WriteProtectionLift {
public:
    // Any failing or throwing step, or a file already writable, leaves m_bLifted false, so the
    // destructor changes nothing.
    explicit WriteProtectionLift(const FString& nativePath)
    {
        try {
            if (!NativePathToURL(nativePath, m_sURL))
                return;
            FFileInfo info;
            GetFileInfoByURL(m_sURL, info);
            if ((info.m_iFlags & FILEINFO_READONLY) == 0)
                return;
            info.m_iFlags &= ~FILEINFO_READONLY;
            m_bLifted = SetFileInfoByURL(m_sURL, info);
        } catch (...) {
            m_bLifted = false;
        }
    }
    WriteProtectionLift(const WriteProtectionLift&) = delete;
    WriteProtectionLift& operator=(const WriteProtectionLift&) = delete;
    ~WriteProtectionLift()
    {
        if (!m_bLifted)
            return;
        // A destructor must not throw, so a failed restore is swallowed and the file may stay
        // writable.
        try {
            FFileInfo info;
            info.m_iFlags = FILEINFO_READONLY;
            SetFileInfoByURL(m_sURL, info);
        } catch (...) {
        }
    }

private:
    FString m_sURL;
    bool m_bLifted = false;
};

std::optional<std::string> PropertyOf(const CKVR_ImageHandle* handle, const char* name)
{
    char value[kPropertyBufferSize];
    if (!KVR_GetProperty(handle, name, value, sizeof value))
        return std::nullopt;
    return std::string(value);
}

long IntegerOf(const std::string& text)
{
    // strtol stops at the first non-digit and gives 0 without a number: "90.0" gives 90, "abc"
    // gives 0.
    return std::strtol(text.c_str(), nullptr, 10);
}

// Degrees turned a quarter and brought into 0..359, whatever the file stored.
int TurnedRotation(long stored, bool clockwise)
{
    // stored % 360 keeps the sign, so the sum may be negative until the last step folds it; a
    // counter-clockwise quarter adds 270: stored -90 counter-clockwise gives 180, stored 450
    // clockwise gives 180.
    const long long turned = static_cast<long long>(stored % 360) + (clockwise ? 90 : 270);
    return static_cast<int>((turned % 360 + 360) % 360);
}

// Degrees brought into 0..359; -1 for a turn that is no whole number of quarters.
int QuarterRotation(long degrees)
{
    // -90 gives 270, 720 gives 0, 45 gives -1.
    const long normal = (degrees % 360 + 360) % 360;
    return normal % 90 == 0 ? static_cast<int>(normal) : -1;
}

// A point of a picture of width x height turned with it by quarters clockwise.
FDoublePoint TurnedPoint(FDoublePoint point, double width, double height, int quarters)
{
    // Each quarter sends (x, y) to (height - y, x) and swaps the sides: in a 100 x 50 picture (10,
    // 20) becomes (30, 10) of a 50 x 100 one.
    for (int turn = 0; turn < quarters; ++turn) {
        point = FDoublePoint(height - point.y, point.x);
        std::swap(width, height);
    }
    return point;
}

// The text table's id of a descriptor of the list (compared byte for byte); 0 when it has none.
int TextIdOf(const char* descriptor, std::span<const ShootingName> names)
{
    // The original descriptor is checked first, so it gets kKVROriginalTextId even if the list
    // names it; otherwise the first match wins.
    if (std::strcmp(descriptor, kKVROriginalDescriptor) == 0)
        return kKVROriginalTextId;
    for (const ShootingName& name : names) {
        if (std::strcmp(name.descriptor, descriptor) == 0)
            return name.textId;
    }
    return 0;
}

// The text table's name of a descriptor, else the descriptor itself.
FString DisplayName(const char* descriptor, std::span<const ShootingName> names)
{
    // A text that is empty falls back to the descriptor.
    if (const int textId = TextIdOf(descriptor, names)) {
        if (FString text = KVR_GetApplicationState().GetString(textId); text.GetLength() > 0)
            return text;
    }
    return KVR_WideText(descriptor);
}

template <class T>
void AppendChoice(CKVR_Data_FileList<T>& list, const char* descriptor, std::span<const ShootingName> names)
{
    auto item = std::make_unique<T>();
    KVR_CopyDescriptor(item->m_szDesc, descriptor);
    item->m_strName = DisplayName(item->m_szDesc, names);
    list.Add(std::move(item));
}

template <class T>
bool HasChoice(const CKVR_Data_FileList<T>& list, const char* descriptor)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (std::strcmp(list.GetAt(i)->m_szDesc, descriptor) == 0)
            return true;
    return false;
}

// The camera's choices from the reader, then the program's own (addOwn).
template <class T, class AddOwn>
int FillList(const char16_t* nativePath, CKVR_Data_FileList<T>* list, KVRPropsReader* (*createReader)(const char16_t*),
             std::span<const ShootingName> names, AddOwn addOwn)
{
    if (!list)
        return 0;
    // Cleared and given the path before any check, so every failure leaves an empty list naming
    // the path asked for.
    list->RemoveAll();
    list->m_strPath = FString(nativePath ? nativePath : u"");
    if (!nativePath || !IsFile(list->m_strPath))
        return 0;
    const std::unique_ptr<KVRPropsReader> reader(createReader(nativePath));
    if (!reader)
        return 0;
    std::string key;
    // GetNext yields a key into key and returns the following pair; the key is appended whatever
    // it returns, and the loop ends once that pair is null.
    for (const FPropPair* pair = reader->GetFirst(); pair;) {
        pair = reader->GetNext(pair, key);
        AppendChoice(*list, key.c_str(), names);
    }
    // 1 is returned even when the reader gave no choices.
    addOwn(*list);
    return 1;
}

template <class T>
int FindIndex(const CKVR_ImageHandle* handle, const CKVR_Data_FileList<T>* list, const char* key)
{
    // -1 for a null handle or list, a missing property or no match; matching is byte-for-byte,
    // unlike ApplyChoice's comparison without case.
    if (!handle || !list)
        return -1;
    const std::optional<std::string> value = PropertyOf(handle, key);
    if (!value)
        return -1;
    for (int i = 0; i < list->GetCount(); ++i)
        if (std::strcmp(list->GetAt(i)->m_szDesc, value->c_str()) == 0)
            return i;
    return -1;
}

// The descriptor at the index of the file's list from the application; none
// for a missing path, a folder, no list or an index outside it.
template <class T, class GetList>
std::optional<std::string> ChosenDescriptor(const char16_t* nativePath, int index, GetList getList)
{
    if (!nativePath || !IsFile(FString(nativePath)))
        return std::nullopt;
    CKVR_Data_FileList<T> list;
    if (!getList(FString(nativePath), list))
        return std::nullopt;
    const T* item = list.GetAt(index);
    return item ? std::optional<std::string>(item->m_szDesc) : std::nullopt;
}

// A property that holds one of the file's choices.
struct ChoiceProperty {
    const char* key;
    const char* originalKey;     // the camera's own choice
    const char* originalDefault; // when the file names none; null: nothing to go back to
    void (*set)(CKVR_ImageHandle*, const char*);
    bool renewsShootingInformation;
};

// Going back to the original colour mode falls to "Standard" when the file names none; white
// balance has no default, so "Original" without a recorded choice writes nothing.
constexpr ChoiceProperty kColorModeChoice = {"CM_DESC", "CM_DESC_ORIG", "Standard", KVR_SetColorMode, true};
constexpr ChoiceProperty kWhiteBalanceChoice = {"WB_DESC", "WB_DESC_ORIG", nullptr, KVR_SetWhiteBalance, false};

// Writes the chosen descriptor ("Original": the camera's own) unless the file
// holds it already (compared without regard to case); 1 when written.
int ApplyChoice(const char16_t* nativePath, std::string chosen, const ChoiceProperty& property)
{
    int written = 0;
    {
        const OpenedHandle handle(nativePath);
        if (!handle)
            return 0;
        // A missing current value counts as empty, so any non-empty choice is written.
        const std::string current = PropertyOf(handle.Get(), property.key).value_or(std::string());
        if (EqualsIgnoringCase(chosen, kKVROriginalDescriptor)) {
            const std::optional<std::string> original = PropertyOf(handle.Get(), property.originalKey);
            // An original that is empty or all spaces counts as none.
            if (original && original->find_first_not_of(' ') != std::string::npos)
                chosen = *original;
            else if (property.originalDefault)
                chosen = property.originalDefault;
            else
                return 0;
        }
        // A choice equal to the current one, case aside, writes nothing.
        if (EqualsIgnoringCase(chosen, current))
            return 0;
        property.set(handle.Get(), chosen.c_str());
        written = KVR_WriteProperties(handle.Get());
    }
    // Runs after the handle's scope, once the engine lock is released, and only for properties
    // that renew the shooting information.
    if (written && property.renewsShootingInformation)
        KVR_GetApplicationState().RemoveExif(FString(nativePath));
    return written;
}

// A stored decimal value: "%.4f" in the "C" conventions.
std::string DecimalText(double value)
{
    // The "C" conventions keep a full stop as the decimal point whatever the user's locale: 0.5 is
    // stored as "0.5000".
    const FScopedCLocale cLocale;
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

} // namespace

int KVR_RotateFile(const char16_t* nativePath, int direction)
{
    if (!nativePath || !IsFile(FString(nativePath)))
        return 0;
    const WriteProtectionLift lift(FString{nativePath}); // restored after the handle is closed
    const OpenedHandle handle(nativePath);
    if (!handle)
        return 0;
    // Without a ROTATION property nothing is turned or written.
    const std::optional<std::string> stored = PropertyOf(handle.Get(), "ROTATION");
    if (!stored)
        return 0;
    // Any nonzero direction is clockwise: stored "270" becomes "0" with direction 1, "180" with
    // direction 0.
    const std::string turned = std::to_string(TurnedRotation(IntegerOf(*stored), direction != 0));
    if (!KVR_SetProperty(handle.Get(), "ROTATION", turned.c_str()))
        return 0;
    return KVR_WriteProperties(handle.Get());
}

int KVR_GetMarkBits(const CKVR_ImageHandle* handle, int* bits)
{
    // The property's presence decides the result: bits is optional, and a value with no number
    // gives 0 bits but still 1.
    const std::optional<std::string> value = PropertyOf(handle, "MARKBITS");
    if (!value)
        return 0;
    if (bits)
        *bits = static_cast<int>(IntegerOf(*value));
    return 1;
}

int KVR_GetFileMarkBits(const char16_t* nativePath, int* bits)
{
    const OpenedHandle handle(nativePath);
    return handle ? KVR_GetMarkBits(handle.Get(), bits) : 0;
}

int KVR_WriteFilterData(CKVR_ImageHandle* handle, const CKVR_FilterData* settings)
{
    if (!handle || !settings)
        return 0;
    // When called from KVR_WriteFileFilterData the lock is already held by its OpenedHandle; the
    // holder's second Lock gets through at once.
    const KVREngineLockScope lock;
    if (!lock.IsLocked())
        return 0;
    for (const KVRAdjustment& adjustment : kKVRPictureAdjustments) {
        const int32_t value = adjustment.FieldOf(*settings);
        if (value != kKVRUnsetValue)
            KVR_SetProperty(handle, adjustment.Core().key, DecimalText(adjustment.ValueOf(value)).c_str());
    }
    // The colour adjustment is written only when all three components are set; one unset component
    // skips the triple.
    if (settings->m_nCyan != kKVRUnsetValue && settings->m_nMagenta != kKVRUnsetValue &&
        settings->m_nYellow != kKVRUnsetValue) {
        char text[64];
        FormatCMYText(text, sizeof text, settings->m_nCyan, settings->m_nMagenta, settings->m_nYellow);
        KVR_SetProperty(handle, kRpColorAdjust, text);
    }
    return KVR_WriteProperties(handle);
}

int KVR_WriteFileFilterData(const char16_t* nativePath, const CKVR_FilterData* settings)
{
    const OpenedHandle handle(nativePath);
    return handle ? KVR_WriteFilterData(handle.Get(), settings) : 0;
}

int KVR_GetFilterData(CKVR_ImageHandle* handle, CKVR_FilterData* settings, int autoFlag, int run,
                      KVRProgressCallback callback, void* user)
{
    if (!handle || !settings)
        return 0;
    int result = 1;
    // With run, the lock is taken and the picture processed with auto adjustment on before the
    // auto values are read; without run, the handle's present auto values are read.
    if (autoFlag) {
        if (run) {
            const KVREngineLockScope lock;
            if (!lock.IsLocked())
                return 0;
            KVR_EnableAutoAdjust(handle);
            KVRProgressContext context{handle, callback, user};
            // A failure here returns 0 with settings untouched, m_nAuto included.
            if (!KVR_ProcessWithProgress(handle, KVR_ProgressTrampoline, &context))
                return 0;
        }
        if (!KVR_GetAutoFilterData(handle, settings))
            return 0;
    } else {
        // strtod then reads values written by DecimalText with their full stop.
        const FScopedCLocale cLocale;
        for (const KVRAdjustment& adjustment : kKVRPictureAdjustments) {
            const std::optional<std::string> text = PropertyOf(handle, adjustment.Core().key);
            // A missing property sets its field and the result to 0, but the loop goes on, so
            // every field is filled.
            adjustment.FieldOf(*settings) = text ? adjustment.RoundedFieldOf(std::strtod(text->c_str(), nullptr)) : 0;
            result = text ? result : 0;
        }
        int cyan = 0, magenta = 0, yellow = 0;
        if (const std::optional<std::string> text = PropertyOf(handle, kRpColorAdjust))
            ParseCMYText(cyan, magenta, yellow, text->c_str());
        else
            result = 0;
        settings->m_nCyan = cyan;
        settings->m_nMagenta = magenta;
        settings->m_nYellow = yellow;
    }
    // Set also when the manual path returns 0.
    settings->m_nAuto = autoFlag;
    return result;
}

int KVR_ComputeAutoFilterData(CKVR_ImageHandle* handle, CKVR_FilterData* settings, KVRProgressCallback callback,
                              void* user)
{
    if (!handle || !settings)
        return 0;
    const KVREngineLockScope lock;
    if (!lock.IsLocked())
        return 0;
    KVR_EnableAutoAdjust(handle);
    KVRProgressContext context{handle, callback, user};
    // Uses ComputeAutoAdjust rather than KVR_ProcessWithProgress, and leaves m_nAuto as it was.
    if (!handle->ComputeAutoAdjust(KVR_ProgressTrampoline, &context))
        return 0;
    return KVR_GetAutoFilterData(handle, settings);
}

int KVR_WriteFileNoiseReduction(const char16_t* nativePath, const CKVR_FilterData* settings)
{
    if (!settings)
        return 0;
    int written = 0;
    {
        const OpenedHandle handle(nativePath);
        if (!handle)
            return 0;
        for (const KVRAdjustment& strength : kKVRNoiseStrengths) {
            const int32_t steps = strength.FieldOf(*settings);
            // A negative step count leaves that strength as stored.
            if (steps >= 0)
                KVR_SetProperty(handle.Get(), strength.Core().key, DecimalText(strength.ValueOf(steps)).c_str());
        }
        written = KVR_WriteProperties(handle.Get());
    }
    if (written)
        KVR_GetApplicationState().RemoveExif(FString(nativePath));
    return written;
}

int KVR_ApplyColorModeToFile(const char16_t* nativePath, const CKVR_FilterData* settings)
{
    // A null settings asks for index -1, which ChosenDescriptor turns into none, so 0 is returned.
    const std::optional<std::string> chosen =
        ChosenDescriptor<CKVR_CMData>(nativePath, settings ? settings->m_nColorMode : -1,
                                      [](const FString& path, CKVR_Data_FileList<CKVR_CMData>& list) {
                                          return KVR_GetApplicationState().GetColorModeList(path, list);
                                      });
    return chosen ? ApplyChoice(nativePath, *chosen, kColorModeChoice) : 0;
}

int KVR_ApplyWhiteBalanceToFile(const char16_t* nativePath, const CKVR_FilterData* settings)
{
    const std::optional<std::string> chosen =
        ChosenDescriptor<CKVR_WBData>(nativePath, settings ? settings->m_nWhiteBalance : -1,
                                      [](const FString& path, CKVR_Data_FileList<CKVR_WBData>& list) {
                                          return KVR_GetApplicationState().GetWBList(path, list);
                                      });
    return chosen ? ApplyChoice(nativePath, *chosen, kWhiteBalanceChoice) : 0;
}

int KVR_FillColorModeList(const char16_t* nativePath, CKVR_Data_FileList<CKVR_CMData>* list)
{
    return FillList(nativePath, list, KVR_CreateColorModeList, kColorModeNames, [](auto& filled) {
        // Original is offered only when the file gave at least one colour mode.
        if (filled.GetCount() > 0)
            AppendChoice(filled, kKVROriginalDescriptor, kColorModeNames);
    });
}

int KVR_FillWhiteBalanceList(const char16_t* nativePath, CKVR_Data_FileList<CKVR_WBData>* list)
{
    return FillList(nativePath, list, KVR_CreateIlluminantList, kWhiteBalanceNames, [](auto& filled) {
        // Auto and Monochrome are added unless the reader gave the same bytes, and Original
        // always, so a filled white balance list is never empty.
        for (const char* own : {"Auto", "Monochrome"})
            if (!HasChoice(filled, own))
                AppendChoice(filled, own, kWhiteBalanceNames);
        AppendChoice(filled, kKVROriginalDescriptor, kWhiteBalanceNames);
    });
}

int KVR_FindColorModeIndex(const CKVR_ImageHandle* handle, const CKVR_Data_FileList<CKVR_CMData>* list, int original)
{
    return FindIndex(handle, list, original ? "CM_DESC_ORIG" : "CM_DESC");
}

int KVR_FindWhiteBalanceIndex(const CKVR_ImageHandle* handle, const CKVR_Data_FileList<CKVR_WBData>* list, int original)
{
    return FindIndex(handle, list, original ? "WB_DESC_ORIG" : "WB_DESC");
}

int KVR_GetFileWhiteBalanceIndex(const char16_t* nativePath, const CKVR_Data_FileList<CKVR_WBData>* list, int original)
{
    if (!list || !nativePath || !IsFile(FString(nativePath)))
        return -1;
    const OpenedHandle handle(nativePath);
    return handle ? KVR_FindWhiteBalanceIndex(handle.Get(), list, original) : -1;
}

int KVR_GetNeutralAtPoint(const char16_t* nativePath, int x, int y, FDoubleTriple* gains)
{
    if (!nativePath)
        return 0;
    const KVREngineLockScope lock;
    // Held across the whole request, since the manager pool has no lock of its own.
    if (!lock.IsLocked())
        return 0;
    FString url;
    if (!NativePathToURL(FString(nativePath), url))
        return 0;
    IPManagerData request;
    request.Reset();
    request.SetURL(url);
    request.m_eKind = kIPRequestNeutralAtPoint;
    request.m_PickPoint = FIntPoint(x, y);
    FIPManager* pool = GetIPManagerPool();
    pool->Request(&request);
    // The request is driven on this thread by calling the pool's Idle until its result is no
    // longer pending.
    while (request.m_Result.IsPending())
        pool->Idle();
    ReleaseIPManager(pool);
    if (request.m_Result.m_eStatus != kIPStatusDone)
        return 0;
    if (gains)
        *gains = request.m_ColorAdjust;
    return 1;
}

int KVR_GetNeutralAtTurnedPoint(const char16_t* nativePath, const FDoublePoint& point, int rotation,
                                FDoubleTriple* gains)
{
    if (!nativePath)
        return 0;
    // The file's turn is read and the point measured under one hold of the
    // engine lock, so no turn of the file comes between them.
    const KVREngineLockScope lock;
    if (!lock.IsLocked())
        return 0;
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return 0;
    FDoublePoint measured = point;
    const int taken = QuarterRotation(rotation);
    // A negative rotation, or one that is no whole quarter, measures the point as given.
    if (rotation >= 0 && taken >= 0) {
        // OpenedHandle takes the engine lock again, which its holder gets at once; the handle
        // closes at the end of this block.
        const OpenedHandle handle(nativePath);
        if (!handle)
            return 0;
        const std::optional<std::string> stored = PropertyOf(handle.Get(), "ROTATION");
        // No ROTATION counts as unturned; a stored turn that is no whole quarter measures the
        // point as given.
        const int now = stored ? QuarterRotation(IntegerOf(*stored)) : 0;
        if (now >= 0) {
            // The handle gives the picture's size as the file turns it now.
            const int quarters = (now - taken + 360) % 360 / 90;
            // After an odd number of quarters the point's picture has its sides swapped: one now
            // 50 x 100 was 100 x 50.
            const bool across = quarters % 2 != 0;
            const double width = across ? KVR_GetImageHeight(handle.Get()) : KVR_GetImageWidth(handle.Get());
            const double height = across ? KVR_GetImageWidth(handle.Get()) : KVR_GetImageHeight(handle.Get());
            measured = TurnedPoint(point, width, height, quarters);
        }
    }
    // Far outside any picture stays outside it, and within the int range.
    const auto pixel = [](double v) { return static_cast<int>(std::clamp(v, -1.0, double(1 << 30))); };
    // The cast truncates toward zero after the clamp: 12.9 gives 12, -0.5 gives 0, -5000 gives -1.
    return KVR_GetNeutralAtPoint(nativePath, pixel(measured.x), pixel(measured.y), gains);
}
