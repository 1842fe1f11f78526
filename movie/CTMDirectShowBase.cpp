/*
 * Presents a movie player and a few media services through the method set of a DirectShow player,
 * with one TMPlayGraph doing the work. LoadFile builds a graph and renders the file.
 * AttachPreviewWindow then hands the same graph out again as the control, event and seeking
 * interfaces, each with its own reference, plus its video window when the movie has one.
 * Transport, volume, position and window methods go through those fields and answer 0 or 1 when a
 * field is missing. ConnectFile instead renders into an existing graph, such as the empty one
 * SuspendStream leaves. The static services sniff file types, read durations, list V4L2 capture
 * devices and FFmpeg software encoders, and turn result codes into text.
 */
#include "movie/CTMDirectShowBase.h"

#include "foundation/FUnicode.h"
#include "movie/TMMovieFile.h"
#include "movie/TMOwnerWindow.h"
#include "movie/TMPlayGraph.h"
#include "movie/TMResultTexts.h"
#include "platform/afx/AfxWin.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

using tkrmovie::OAFALSE;
using tkrmovie::OATRUE;
using tkrmovie::TMPlayGraph;

// The HRESULT bit pattern held in a signed LONG, so the value is negative and any test for a
// result below zero reads it as a failure.
constexpr LONG E_FAIL_CODE = static_cast<LONG>(0x80004005);

// Lets an interface go and clears it.
template <class Part>
void ReleaseAndClear(Part*& part)
{
    // A null part is skipped. Clearing after the release keeps a second call from releasing the
    // same reference twice.
    if (part)
        part->Release();
    part = nullptr;
}

// A graph interface: one more reference to the graph.
TMPlayGraph* Take(TMPlayGraph* graph)
{
    // The graph must be non-null. Each field filled this way holds its own reference, which
    // ReleaseAndClear later gives back, so the counts balance.
    graph->AddRef();
    return graph;
}

// The capture device behind a video device node, by the name its driver gives.
bool CaptureDeviceName(const std::filesystem::path& node, std::u16string& name)
{
    // The node is opened non-blocking so a busy node does not make the open wait. The descriptor
    // is closed right after the one query.
    const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    v4l2_capability caps{};
    const bool queried = ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    close(fd);
    // When the driver sets V4L2_CAP_DEVICE_CAPS, device_caps describes this node rather than the
    // whole device, so capture support is judged per node.
    const uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!queried || !(device & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)))
        return false;
    // card need not end in a zero byte, so its length is bounded by the array.
    const std::string card(reinterpret_cast<const char*>(caps.card),
                           strnlen(reinterpret_cast<const char*>(caps.card), sizeof(caps.card)));
    const auto wide = Utf8ToUtf16(card);
    // A card name that is empty or not valid UTF-8 falls back to the node's own file name, such as
    // video0.
    name = wide && !wide->empty() ? *wide : std::u16string(node.filename().u16string());
    return true;
}

std::vector<std::u16string> CaptureDevices()
{
    std::vector<std::filesystem::path> nodes;
    std::error_code error;
    // With the error_code overload, an unreadable /dev yields no devices instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error))
        if (entry.path().filename().string().rfind("video", 0) == 0)
            nodes.push_back(entry.path());
    // Nodes are sorted as text, so video10 comes before video2, and the order stays the same
    // between calls over the same nodes.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::u16string> names;
    std::u16string name;
    // Nodes that fail to open or cannot capture are dropped, so there may be fewer names than
    // nodes.
    for (const auto& node : nodes)
        if (CaptureDeviceName(node, name))
            names.push_back(name);
    return names;
}

// The encoders a compressor category lists: those FFmpeg runs in software
// for the category's media type.
template <class Visit>
void ForEachEncoder(emTMDEVICECATEGORY category, Visit&& visit)
{
    // Only the two compressor categories map to a media type; any other category lists nothing.
    const AVMediaType type = category == TMDEVICE_VIDEOCOMPRESSOR   ? AVMEDIA_TYPE_VIDEO
                             : category == TMDEVICE_AUDIOCOMPRESSOR ? AVMEDIA_TYPE_AUDIO
                                                                    : AVMEDIA_TYPE_UNKNOWN;
    if (type == AVMEDIA_TYPE_UNKNOWN)
        return;
    void* state = nullptr;
    // visit returns true to stop the walk early.
    while (const AVCodec* codec = av_codec_iterate(&state)) {
        if (codec->type == type && av_codec_is_encoder(codec) &&
            !(codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_EXPERIMENTAL)) && visit(codec))
            return;
    }
}

// The audio compressors begin with plain PCM under the name the encode
// job's default gives it.
constexpr char16_t kPlainPcmName[] = u"PCM";

bool SameNameIgnoringCase(const char* name, const WCHAR* wanted)
{
    // Only ASCII letters are folded, so every other character must match exactly.
    const auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (; *name && *wanted; ++name, ++wanted)
        if (lower(static_cast<unsigned char>(*name)) != lower(*wanted))
            return false;
    // Both names must end together: PCM matches pcm, but not pcm_s16le.
    return *name == 0 && *wanted == 0;
}

} // namespace

CTMDirectShowBase::CTMDirectShowBase()
{
    Initialize();
}

CTMDirectShowBase::~CTMDirectShowBase()
{
    CancelEncode();
    ReleaseInterfaces();
}

void CTMDirectShowBase::Initialize()
{
    // This clears without releasing, so it suits only a state that holds no references, as in the
    // constructor. ReleaseInterfaces is the way to drop live references.
    m_pGraphBuilder = m_pMediaControl = m_pMediaEventEx = m_pMediaSeeking = nullptr;
    m_pVideoWindow = nullptr;
    m_pOwnerWnd = nullptr;
    m_nDispMode = 0;
    m_llTotalTime = 0;
    m_nPlayMode = -1;
    // This stays TMDX_VERSION_NONE until LoadFile or ConnectFile renders a file.
    m_emLoadVersion = TMDX_VERSION_NONE;
}

void CTMDirectShowBase::ReleaseInterfaces()
{
    ReleaseAndClear(m_pMediaSeeking);
    ReleaseAndClear(m_pMediaControl);
    ReleaseAndClear(m_pMediaEventEx);
    ReleaseAndClear(m_pVideoWindow);
    ReleaseAndClear(m_pGraphBuilder);
}

// ---- Graph set-up -------------------------------------------------------------

LONG CTMDirectShowBase::CreateBaseInterface()
{
    // Only the builder is replaced here. The other fields still point at the old graph until
    // AttachPreviewWindow swaps them, which is why LoadFile calls the two in that order.
    ReleaseAndClear(m_pGraphBuilder);
    m_pGraphBuilder = new TMPlayGraph;
    return 0;
}

LONG CTMDirectShowBase::LoadFile(const WCHAR* path, CWnd* owner, int playMode, int64_t start, int64_t stop)
{
    const std::u16string_view file = tkrmovie::PathText(path);
    // A missing file also tears down whatever was loaded before, leaving no graph, and gives -1.
    if (!tkrmovie::IsExistingFile(file)) {
        DestroyStream();
        return -1;
    }
    LONG rc = CreateBaseInterface();
    if (rc != 0)
        return rc;
    m_nPlayMode = playMode;
    // A negative render result is returned as it is, before any window or position is set.
    if ((rc = m_pGraphBuilder->RenderFile(file)) < 0)
        return rc;
    tkrmovie::CopyPath(m_szFileName, file);
    CRect client;
    if (owner && owner->GetSafeHwnd())
        owner->GetClientRect(&client);
    // On success this becomes the load's result: 1 when the movie's video window is attached to
    // owner, otherwise 0.
    const LONG attached = AttachPreviewWindow(owner, client);
    // Every load starts muted; for a movie without audio, SetVolume changes nothing.
    SetVolume(TM_VOLUME_SILENT);
    if (m_pMediaSeeking) {
        // A value of -1 leaves that end where it is. The total is read again afterwards because it
        // is the stop position, which a new stop changes.
        if (start != -1 || stop != -1)
            m_pMediaSeeking->SetPositions(start != -1 ? &start : nullptr, stop != -1 ? &stop : nullptr);
        GetTotalTime(&m_llTotalTime);
    }
    // Playback starts at once, hidden, because AttachPreviewWindow leaves the video window
    // invisible.
    Play();
    m_emLoadVersion = TMDX_VERSION_8;
    return attached;
}

LONG CTMDirectShowBase::ConnectFile(const WCHAR* path, int playMode)
{
    const std::u16string_view file = tkrmovie::PathText(path);
    if (!tkrmovie::IsExistingFile(file)) {
        DestroyStream();
        return -1;
    }
    // The graph must already exist, for instance the one SuspendStream leaves. No window is
    // attached and playback is not started.
    if (!m_pGraphBuilder)
        return 1;
    m_nPlayMode = playMode;
    const LONG rc = m_pGraphBuilder->RenderFile(file);
    if (rc < 0)
        return rc;
    tkrmovie::CopyPath(m_szFileName, file);
    SetVolume(TM_VOLUME_SILENT);
    m_emLoadVersion = TMDX_VERSION_8;
    return rc;
}

int CTMDirectShowBase::AttachPreviewWindow(CWnd* owner, CRect rect)
{
    // The owner is kept even without a graph, so SendNotifyDXMessage can still reach it.
    m_pOwnerWnd = owner;
    if (!m_pGraphBuilder)
        return 0;
    ReleaseAndClear(m_pMediaControl);
    ReleaseAndClear(m_pMediaEventEx);
    ReleaseAndClear(m_pMediaSeeking);
    ReleaseAndClear(m_pVideoWindow);
    // Control, events and seeking are the same graph under three fields, each holding its own
    // reference.
    m_pMediaControl = Take(m_pGraphBuilder);
    m_pMediaEventEx = Take(m_pGraphBuilder);
    m_pMediaSeeking = Take(m_pGraphBuilder);
    // The total is read before the window check, so it is known even without an owner window.
    GetTotalTime(&m_llTotalTime);
    const HWND window = owner ? owner->GetSafeHwnd() : nullptr;
    if (!window)
        return 0;
    m_pMediaEventEx->SetNotifyWindow(window, WM_TM_GRAPHNOTIFY, 0);
    // The one part a graph may lack: a movie without video has no video
    // window, while its sound, position and events work.
    if (!(m_pVideoWindow = m_pGraphBuilder->VideoWindow()))
        return 0;
    // The field takes a reference of its own, which ReleaseInterfaces gives back.
    m_pVideoWindow->AddRef();
    if (m_pVideoWindow->SetOwner(window) != 0)
        return 0;
    m_pVideoWindow->SetWindowPosition(rect.left, rect.top, rect.Width(), rect.Height());
    m_pVideoWindow->SetWindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
    m_pVideoWindow->SetMessageDrain(window);
    // The window starts hidden; ShowVideoWindow reveals it.
    m_pVideoWindow->SetVisible(OAFALSE);
    return 1;
}

void CTMDirectShowBase::DestroyStream()
{
    ReleaseInterfaces();
}

void CTMDirectShowBase::SuspendStream()
{
    DestroyStream();
    // An empty graph is left behind so ConnectFile can render into it; the owner pointer is kept.
    CreateBaseInterface();
}

// ---- Transport ------------------------------------------------------------------

LONG CTMDirectShowBase::Play()
{
    // Each transport call answers 1 while no file is attached; otherwise it returns the graph's
    // own result.
    return m_pMediaControl ? m_pMediaControl->Run() : 1;
}

LONG CTMDirectShowBase::Pause()
{
    return m_pMediaControl ? m_pMediaControl->Pause() : 1;
}

LONG CTMDirectShowBase::Stop()
{
    // The rewind to 0 happens only after a successful stop, and Replay relies on it to play from
    // the start.
    if (!m_pMediaControl || m_pMediaControl->Stop() != 0 || !m_pMediaSeeking)
        return 1;
    const int64_t start = 0;
    m_pMediaSeeking->SetPositions(&start, nullptr);
    // Shows the first frame.
    m_pMediaControl->StopWhenReady();
    return 0;
}

LONG CTMDirectShowBase::Replay()
{
    return Stop() != 0 ? 1 : Play();
}

int CTMDirectShowBase::GetState(LONG* state)
{
    if (!m_pMediaControl || !state)
        return 0;
    *state = static_cast<LONG>(m_pMediaControl->GetState());
    return 1;
}

// ---- Volume and rate ------------------------------------------------------------

int CTMDirectShowBase::SetVolume(LONG volume)
{
    // Values out of range, and movies without audio, are refused with 0 and change nothing.
    if (volume < TM_VOLUME_SILENT || volume > TM_VOLUME_FULL || !m_pGraphBuilder || !m_pGraphBuilder->HasAudio())
        return 0;
    m_pGraphBuilder->SetVolume(volume);
    return 1;
}

int CTMDirectShowBase::GetVolume(LONG* volume)
{
    if (!m_pGraphBuilder) {
        // With no graph the caller still reads silent, although the result is 0.
        if (volume)
            *volume = TM_VOLUME_SILENT;
        return 0;
    }
    if (!m_pGraphBuilder->HasAudio() || !volume)
        return 0;
    *volume = m_pGraphBuilder->Volume();
    return 1;
}

int CTMDirectShowBase::GetPlayRate(double* rate)
{
    if (!rate)
        return 0;
    *rate = 1.0;
    // rate already holds 1.0 here, so a caller that ignores the 0 result still reads normal speed.
    if (!m_pMediaSeeking)
        return 0;
    *rate = m_pMediaSeeking->Rate();
    return 1;
}

int CTMDirectShowBase::ModifyPlayRate(double rate)
{
    // Zero passes the check and only negative rates are refused. The graph ends up running,
    // whatever its state was before.
    if (rate < 0.0 || !m_pMediaControl || !m_pMediaSeeking)
        return 0;
    m_pMediaControl->Pause();
    m_pMediaSeeking->SetRate(rate);
    m_pMediaControl->Run();
    return 1;
}

// ---- Position -------------------------------------------------------------------

int64_t CTMDirectShowBase::GetCurrentPosition()
{
    return m_pMediaSeeking ? m_pMediaSeeking->CurrentPosition() : -1;
}

int CTMDirectShowBase::GetCurrentPercent(double* fraction)
{
    if (!m_pMediaSeeking || !fraction)
        return 0;
    // A position past the total gives 0. Otherwise the result is a fraction from 0 to 1, such as
    // 0.25 for 30 of 120 units.
    const int64_t position = m_pMediaSeeking->CurrentPosition();
    // A movie of no length has no fraction.
    if (m_llTotalTime <= 0 || position > m_llTotalTime)
        return 0;
    *fraction = double(position) / double(m_llTotalTime);
    return 1;
}

int CTMDirectShowBase::MovePosition(double percent)
{
    LONG state = 0;
    // The negated range test also refuses NaN, and a graph without a control interface fails
    // GetState.
    if (!m_pGraphBuilder || !(percent >= 0.0 && percent <= 100.0) || !GetState(&state))
        return 0;
    // The graph is left paused at the new position.
    if (state != TM_STATE_PAUSED)
        Pause();
    if (!m_pMediaSeeking)
        return 0;
    // The cached total from the load is used: for a total of 600 units and a percent of 25, the
    // target is 150.
    const int64_t target = int64_t(double(m_llTotalTime) * percent / 100.0);
    m_pMediaSeeking->SetPositions(&target, nullptr);
    return 1;
}

int CTMDirectShowBase::GetTotalTime(int64_t* total)
{
    // total must point to storage, because it is written without a check.
    if (!m_pMediaSeeking)
        return 0;
    *total = m_pMediaSeeking->StopPosition();
    return 1;
}

// ---- The video window -----------------------------------------------------------

int CTMDirectShowBase::FullScreen()
{
    if (!m_pVideoWindow)
        return 0;
    // m_nDispMode is 0 when windowed and -1 when full screen. It flips only when the switch
    // succeeds, yet the result is 1 either way.
    if (m_nDispMode == 0) {
        if (m_pVideoWindow->SetFullScreenMode(OATRUE) == 0)
            m_nDispMode = -1;
    } else if (m_pVideoWindow->SetFullScreenMode(OAFALSE) == 0) {
        m_nDispMode = 0;
    }
    return 1;
}

int CTMDirectShowBase::GetVideoWindowRect(CRect* rect)
{
    if (!m_pVideoWindow || !rect)
        return 0;
    LONG left = 0, top = 0, width = 0, height = 0;
    m_pVideoWindow->GetWindowPosition(&left, &top, &width, &height);
    // Position and size become edges: left 10, top 20 and a size of 320 by 240 give 10, 20, 330,
    // 260.
    rect->SetRect(left, top, left + width, top + height);
    return 1;
}

int CTMDirectShowBase::SetVideoWindowRect(CRect* rect)
{
    if (!m_pVideoWindow || !rect)
        return 0;
    m_pVideoWindow->SetWindowPosition(rect->left, rect->top, rect->Width(), rect->Height());
    return 1;
}

LONG CTMDirectShowBase::ShowVideoWindow(LONG visible)
{
    if (!m_pVideoWindow)
        return 1;
    LONG current = OAFALSE;
    LONG rc = m_pVideoWindow->GetVisible(&current);
    // A kNeedOwner answer ends the call with 1 before anything changes.
    if (rc == tkrmovie::kNeedOwner)
        return 1;
    const LONG wanted = visible ? OATRUE : OAFALSE;
    // SetVisible is called only when the state changes; otherwise the result is GetVisible's. The
    // window is brought forward in every case.
    if (wanted != current)
        rc = m_pVideoWindow->SetVisible(wanted);
    m_pVideoWindow->SetWindowForeground(OATRUE);
    return rc;
}

int CTMDirectShowBase::IsVisible()
{
    LONG visible = OAFALSE;
    return m_pVideoWindow && m_pVideoWindow->GetVisible(&visible) == 0 && visible != OAFALSE ? 1 : 0;
}

LONG CTMDirectShowBase::InvalidateVideo()
{
    if (!m_pVideoWindow)
        return 1;
    SetVideoWindowForeground(OATRUE);
    return m_pVideoWindow->SetWindowState(SW_SHOWNORMAL);
}

LONG CTMDirectShowBase::SetVideoWindowForeground(LONG focus)
{
    return m_pVideoWindow ? m_pVideoWindow->SetWindowForeground(focus) : 1;
}

int CTMDirectShowBase::ModifyCursorVisible(int show)
{
    // show is inverted because HideCursor takes true to hide.
    return m_pVideoWindow && m_pVideoWindow->HideCursor(show ? OAFALSE : OATRUE) == 0 ? 1 : 0;
}

LONG CTMDirectShowBase::NotifyOwnerMessage(LONG message, LONG wParam, LONG lParam)
{
    return m_pVideoWindow
               ? m_pVideoWindow->NotifyOwnerMessage(static_cast<UINT>(message), static_cast<WPARAM>(wParam), lParam)
               : 1;
}

// ---- Events and notifications ---------------------------------------------------

int CTMDirectShowBase::GetEventCode(LONG* code, LONG* param1, LONG* param2)
{
    LONG event = 0, first = 0, second = 0;
    // Each call takes at most one event, and any output pointer may be null to skip that value.
    if (!m_pMediaEventEx || !m_pMediaEventEx->GetEvent(event, first, second))
        return 0;
    if (code)
        *code = event;
    if (param1)
        *param1 = first;
    if (param2)
        *param2 = second;
    return 1;
}

void CTMDirectShowBase::SendNotifyDXMessage(UINT wParam, LONG lParam, int send)
{
    if (!m_pOwnerWnd)
        return;
    // A send value of 0 posts and returns at once. Any other value sends and waits for the owner,
    // and only when the owner has a window.
    if (!send)
        tkrmovie::PostToOwner(m_pOwnerWnd, TM_DIRECTXNOTIFY_MESSAGE, wParam, lParam);
    else if (const HWND window = m_pOwnerWnd->GetSafeHwnd())
        ::SendMessageW(window, TM_DIRECTXNOTIFY_MESSAGE, wParam, lParam);
}

// Both table methods return the failure code and touch neither argument.
LONG CTMDirectShowBase::AddGraphToRot(void*, ULONG*)
{
    return E_FAIL_CODE;
}

LONG CTMDirectShowBase::RemoveGraphFromRot(ULONG)
{
    return E_FAIL_CODE;
}

// ---- Static services ------------------------------------------------------------

emTMMEDIAFILETYPE CTMDirectShowBase::GetMediaFileType(const WCHAR* path)
{
    std::vector<BYTE> head;
    // Four bytes decide the type; a shorter or unreadable file is unknown.
    if (!tkrmovie::ReadFileStart(tkrmovie::PathText(path), 4, head) || head.size() < 4)
        return TMMEDIAFILE_UNKNOWN;
    const auto is = [&head](BYTE a, BYTE b, BYTE c, BYTE d) {
        return head[0] == a && head[1] == b && head[2] == c && head[3] == d;
    };
    // Each type is one exact four-byte signature, checked in turn; nothing else in the file is
    // looked at.
    if (is('R', 'I', 'F', 'F'))
        return TMMEDIAFILE_RIFF;
    if (is(0x00, 0x00, 0x01, 0xBA))
        return TMMEDIAFILE_MPEG;
    if (is(0x30, 0x26, 0xB2, 0x75))
        return TMMEDIAFILE_ASF;
    if (is('F', 'L', 'V', 0x01))
        return TMMEDIAFILE_FLV;
    if (is('C', 'W', 'S', 0x06))
        return TMMEDIAFILE_SWF;
    return TMMEDIAFILE_UNKNOWN;
}

LONG CTMDirectShowBase::GetPlayTotalSec(const WCHAR* path, int64_t* seconds)
{
    if (!seconds)
        return 1;
    tkrmovie::TMMovieFile movie;
    const int rc = movie.Open(tkrmovie::PathText(path));
    if (rc < 0)
        return rc;
    // The result is truncated to whole seconds, so 2.9 seconds gives 2. A negative stop gives 0.
    const int64_t stop = movie.StopPosition();
    *seconds = stop >= 0 ? stop / tkrmovie::kTimeUnitsPerSecond : 0;
    return 0;
}

LONG CTMDirectShowBase::GetDirectXVersionViaDxDiag(ULONG*, ULONG*, WCHAR*)
{
    // Always returns the failure code and leaves all three outputs as the caller set them.
    return E_FAIL_CODE;
}

std::u16string CTMDirectShowBase::GetDirectXVersion(ULONG* major, ULONG* minor, WCHAR* letter)
{
    ULONG foundMajor = 0;
    ULONG foundMinor = 0;
    WCHAR foundLetter = u' ';
    // The result is ignored. Because this call reports failure, the defaults stand and the text
    // comes out as 0.0 followed by a space.
    GetDirectXVersionViaDxDiag(&foundMajor, &foundMinor, &foundLetter);
    if (foundLetter >= u'A' && foundLetter <= u'Z')
        foundLetter = static_cast<WCHAR>(foundLetter + (u'a' - u'A'));
    // The outputs are written only when all three pointers are given.
    if (major && minor && letter) {
        *major = foundMajor;
        *minor = foundMinor;
        *letter = foundLetter;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%lu.%lu", static_cast<unsigned long>(foundMajor),
                  static_cast<unsigned long>(foundMinor));
    std::u16string version(text, text + std::char_traits<char>::length(text));
    return version + foundLetter;
}

LONG CTMDirectShowBase::GetDeviceList(std::vector<std::u16string>* names)
{
    if (!names)
        return 1;
    const std::vector<std::u16string> devices = CaptureDevices();
    names->insert(names->end(), devices.begin(), devices.end());
    // Found names are appended to whatever names already holds; the result 1 means no device was
    // found.
    return devices.empty() ? 1 : 0;
}

LONG CTMDirectShowBase::GetDeviceCompressorList(emTMDEVICECATEGORY category, std::vector<std::u16string>& names)
{
    if (category == TMDEVICE_VIDEOINPUT)
        return GetDeviceList(&names);
    // Success is judged by growth, so entries already present in names do not count.
    const std::size_t before = names.size();
    if (category == TMDEVICE_AUDIOCOMPRESSOR)
        names.emplace_back(kPlainPcmName);
    ForEachEncoder(category, [&names](const AVCodec* codec) {
        names.emplace_back(codec->name, codec->name + std::char_traits<char>::length(codec->name));
        return false;
    });
    return names.size() > before ? 0 : 1;
}

const AVCodec* CTMDirectShowBase::FindCompressDevice(emTMDEVICECATEGORY category, const WCHAR* name)
{
    // The listed PCM entry maps to the 16-bit little-endian PCM encoder, and the name is matched
    // without regard to case.
    if (category == TMDEVICE_AUDIOCOMPRESSOR && name && SameNameIgnoringCase("PCM", name))
        return avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    const AVCodec* found = nullptr;
    // A null name finds nothing; otherwise the first encoder whose name matches wins.
    if (name)
        ForEachEncoder(category, [&](const AVCodec* codec) {
            if (SameNameIgnoringCase(codec->name, name))
                found = codec;
            return found != nullptr;
        });
    return found;
}

std::u16string CTMDirectShowBase::GetResultFormatMessage(LONG code)
{
    // -1 is the library's own "no file, no frame", not a decoder's code.
    if (code < 0 && code != -1) {
        char text[160];
        // A negative code that av_strerror cannot name, or text that is not valid UTF-8, falls
        // through to the library's table.
        if (av_strerror(code, text, sizeof(text)) == 0)
            if (const auto wide = Utf8ToUtf16(text))
                return *wide;
    }
    const char16_t* text = tkrmovie::ResultText(code);
    // A code missing from that table gives an empty string.
    return text ? std::u16string(text) : std::u16string();
}
