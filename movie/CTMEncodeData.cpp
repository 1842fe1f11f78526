/*
 * Resets an encode job record to its defaults, writing each text field through a helper that
 * zero-fills it and copies at most N - 1 characters, so the field always ends in a terminator.
 */
#include "movie/CTMEncodeData.h"

#include <algorithm>
#include <string>

namespace {

template <size_t N>
void SetText(WCHAR (&field)[N], const char16_t* text)
{
    std::fill(std::begin(field), std::end(field), u'\0');
    // With N of 4, "PCMX" keeps "PCM" and the final zero.
    std::copy_n(text, std::min(std::char_traits<char16_t>::length(text), N - 1), field);
}

} // namespace

void CTMEncodeData::Init()
{
    SetText(szSourceFile, u"");
    SetText(szDestFile, u"");
    nBitRate = 5000000;
    dQuality = 1.0;
    nKeyFrameRate = 10;
    vihVideo = VIDEOINFOHEADER{};
    SetText(szVideoCompressor, u"Compressor");
    wfxAudio = WAVEFORMATEX{};
    SetText(szAudioCompressor, u"PCM");
    hNotifyWnd = nullptr;
    nPriority = 2;
}

CTMEncodeData& CTMEncodeData::operator=(const CTMEncodeData& other) = default;
