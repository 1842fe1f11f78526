/*
 * Checks the labels BuildIPManagerLabels makes from a request, the file's property tree and an
 * identity string. There is one label per stage output and per lookup table, and each label should
 * change only when an input that shapes it changes. Changed builds the labels of two setups and
 * turns the ones that differ into a string of letters, so each case can state exactly which labels
 * a single change reaches. LabelInputs is the shared starting point. The last two tests fix the
 * text of the labels piece by piece, so the order of the values inside them is checked too.
 */
#include "managers/IPManagerLabels.h"

#include "foundation/FPropTree.h"
#include "managers/IPManagerData.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using testsupport::Utf8FromWide;

namespace {

// A 600 x 400 display request with the whole picture as its crop, plus a property tree holding the
// keys the labels read. Each case changes one thing in a fresh copy.
struct LabelInputs {
    IPManagerData request;
    // A root tree with no parent.
    FPropTree props{nullptr, "props"};
    FString id{"ID1"};

    LabelInputs()
    {
        request.SetURL(FString("disk://C/p/a.kvr"));
        request.m_OutputSize.Set(600, 400);
        request.m_Crop.Set(0, 0, 600, 400);
        request.m_eOutputFormat = kDisplay;
        // WB_DESC and CM_DESC end up side by side in the stage labels, giving "DaylightStandard".
        props.AddPair("WB_DESC", "Daylight");
        props.AddPair("CM_DESC", "Standard");
        props.AddPair("ROTATION", "0");
        props.AddPair("ISO", "200");
        props.AddPair("CAMMODEL", "KT6M");
        props.AddPair("FIRMVERS", "1.2");
    }
};

// One letter per label that differs between the two setups, in the order
// 1 (stage 1), 2 (the three stage-2 labels), 3 (stage 3), L (stage-3
// lightness), R (stage-3 Retinex), 4 (stage 4), T, G, X (the tone, gamma and
// Retinex tables).
std::string Changed(const LabelInputs& a, const LabelInputs& b)
{
    // Both label sets are built from scratch, so nothing one setup leaves behind can leak into the
    // other.
    const FIPManagerLabels x = BuildIPManagerLabels(a.request, a.props, a.id);
    const FIPManagerLabels y = BuildIPManagerLabels(b.request, b.props, b.id);
    std::string letters;
    auto note = [&](const FString& p, const FString& q, char letter) {
        if (p != q)
            letters += letter;
    };
    note(x.m_sStage1Out, y.m_sStage1Out, '1');
    // The three stage-2 labels count as one letter, so "2" means that at least one of them
    // differs.
    if (x.m_sStage2Out != y.m_sStage2Out || x.m_sStage2OutRtnx != y.m_sStage2OutRtnx ||
        x.m_sStage2OutRefKV != y.m_sStage2OutRefKV)
        letters += '2';
    note(x.m_sStage3Out, y.m_sStage3Out, '3');
    note(x.m_sStage3OutL, y.m_sStage3OutL, 'L');
    note(x.m_sStage3OutRtnx, y.m_sStage3OutRtnx, 'R');
    note(x.m_sStage4Out, y.m_sStage4Out, '4');
    note(x.m_sToneLUT, y.m_sToneLUT, 'T');
    note(x.m_sGammaLUT, y.m_sGammaLUT, 'G');
    note(x.m_sRtnxLUT, y.m_sRtnxLUT, 'X');
    return letters;
}

} // namespace

// The table traces how far each input reaches. The file or the identity changes every stage label
// but none of the three tables. Noise and white balance start at stage 2. Crop, size and rotation
// start at stage 3. Tone inputs touch only stage 4 and the tone table. The request kind and the
// dump path change no label at all.
TEST(IPManagerLabelsTest, EveryInputChangesExactlyTheLabelsOfWhatItShapes)
{
    struct Case {
        const char* name;
        std::function<void(LabelInputs&)> change;
        const char* changed;
    };
    const Case cases[] = {
        {"nothing", [](LabelInputs&) {}, ""},
        {"another file", [](LabelInputs& s) { s.request.SetURL(FString("disk://C/p/b.kvr")); }, "123LR4"},
        {"another identity", [](LabelInputs& s) { s.id = FString("ID2"); }, "123LR4"},
        {"chroma noise", [](LabelInputs& s) { s.request.m_dChromaNoise = 0.6; }, "23LR4"},
        {"luma noise", [](LabelInputs& s) { s.request.m_dLumaNoise = 0.25; }, "23LR4"},
        {"white balance of the file", [](LabelInputs& s) { s.props.SetValue(FString("WB_DESC"), FString("Shade")); },
         "23LR4"},
        {"white balance of the request", [](LabelInputs& s) { s.request.m_sWBDesc = FString("Shade"); }, "23LR4"},
        {"custom neutral", [](LabelInputs& s) { s.request.m_CustomNeutral = FDoubleTriple(1.5, 1, 2); }, "23LR4"},
        {"colour mode", [](LabelInputs& s) { s.props.SetValue(FString("CM_DESC"), FString("Vivid")); }, "23LR4T"},
        {"external camera data", [](LabelInputs& s) { s.request.m_sCamfileURL = FString("disk://C/p/c.cam"); },
         "23LR4T"},
        {"crop", [](LabelInputs& s) { s.request.m_Crop.Set(0, 0, 300, 400); }, "3LR4"},
        {"output size", [](LabelInputs& s) { s.request.m_OutputSize.Set(300, 200); }, "3LR4"},
        {"rotation", [](LabelInputs& s) { s.props.SetValue(FString("ROTATION"), FString("90")); }, "3LR4"},
        {"exposure", [](LabelInputs& s) { s.request.m_dExposure = 0.5; }, "4T"},
        {"shadow", [](LabelInputs& s) { s.request.m_dShadow = 0.5; }, "4T"},
        {"contrast", [](LabelInputs& s) { s.request.m_dContrast = 0.5; }, "4T"},
        {"highlight", [](LabelInputs& s) { s.request.m_dHighlight = 0.5; }, "4T"},
        {"colour adjust", [](LabelInputs& s) { s.request.m_ColorAdjust = FDoubleTriple(1, 0.9, 1); }, "4T"},
        {"ISO", [](LabelInputs& s) { s.props.SetValue(FString("ISO"), FString("400")); }, "4T"},
        {"firmware of the KT6M", [](LabelInputs& s) { s.props.SetValue(FString("FIRMVERS"), FString("1.1")); }, "4T"},
        {"camera model", [](LabelInputs& s) { s.props.SetValue(FString("CAMMODEL"), FString("HV25")); }, "4T"},
        {"colour space", [](LabelInputs& s) { s.request.m_iColorSpace = 11; }, "4G"},
        {"output format", [](LabelInputs& s) { s.request.m_eOutputFormat = kRGB48; }, "4G"},
        {"fill light", [](LabelInputs& s) { s.request.m_dFillLight = 0.5; }, "4X"},
        {"pipe flags", [](LabelInputs& s) { s.request.m_iPipeFlags = 2; }, "4TX"},
        {"sharpness", [](LabelInputs& s) { s.request.m_dSharpness = 0.5; }, "4"},
        {"saturation", [](LabelInputs& s) { s.request.m_dSaturation = 0.5; }, "4"},
        {"kind", [](LabelInputs& s) { s.request.m_eKind = kIPRequestAutoAdjust; }, ""},
        {"dump path", [](LabelInputs& s) { s.request.m_sOutputPath = FString("disk://C/p/out.tif"); }, ""},
    };
    // A new base and a new changed setup for every case, so one case's change never carries into
    // the next.
    for (const Case& c : cases) {
        LabelInputs base, changed;
        c.change(changed);
        EXPECT_EQ(Changed(base, changed), c.changed) << c.name;
    }
}

// The firmware enters the labels only for the KT6M. A lower-case model name with a suffix,
// "kt6m-b", still counts, while the KT5R's firmware changes nothing.
TEST(IPManagerLabelsTest, FirmwareCountsOnlyForTheModelWhoseToneDependsOnIt)
{
    LabelInputs base, other;
    for (LabelInputs* s : {&base, &other})
        s->props.SetValue(FString("CAMMODEL"), FString("kt6m-b")); // tested in capitals
    // Only the firmware differs between the two setups.
    other.props.SetValue(FString("FIRMVERS"), FString("1.1"));
    EXPECT_EQ(Changed(base, other), "4T");

    for (LabelInputs* s : {&base, &other})
        s->props.SetValue(FString("CAMMODEL"), FString("KT5R"));
    EXPECT_EQ(Changed(base, other), "");
}

// Pins the full text of the labels for the baseline. The stage labels start with the URL and the
// identity. White balance and colour mode follow, then the two noise values, and stage 3 adds its
// geometry values after them.
TEST(IPManagerLabelsTest, LabelsReadAsTheirPieces)
{
    LabelInputs s;
    const FIPManagerLabels labels = BuildIPManagerLabels(s.request, s.props, s.id);
    EXPECT_EQ(Utf8FromWide(labels.m_sStage1Out), "disk://C/p/a.kvr-ID1-Stage1Out");
    EXPECT_EQ(Utf8FromWide(labels.m_sStage2Out), "disk://C/p/a.kvr-ID1-Stage2Out-DaylightStandard-,0.5,0.5");
    EXPECT_EQ(Utf8FromWide(labels.m_sStage3Out),
              "disk://C/p/a.kvr-ID1-Stage3-DaylightStandard-,0.5,0.5,0x0,600x400,600x400,0");
    // The ISO, colour mode, model and firmware are joined without separators after the numeric
    // tone values.
    EXPECT_EQ(Utf8FromWide(labels.m_sToneLUT), "ToneLUT-,0,0,0,0,0,0,0,200StandardKT6M1.2-PipeFlags-0-");
    EXPECT_EQ(Utf8FromWide(labels.m_sGammaLUT), "GammaLUT-,2,1");
    EXPECT_EQ(Utf8FromWide(labels.m_sRtnxLUT), "RtnxLUT-,0-PipeFlags-0-");
}

// Every adjustment gets a distinct value, so the position of each value in the text shows which
// setting it came from.
TEST(IPManagerLabelsTest, EachStepsAdjustmentsStandInTheirPlaces)
{
    LabelInputs s;
    s.request.m_dExposure = 0.1;
    s.request.m_dContrast = 0.2;
    s.request.m_dShadow = 0.3;
    s.request.m_dHighlight = 0.4;
    s.request.m_dSaturation = 0.5;
    s.request.m_dSharpness = 0.6;
    s.request.m_dFillLight = 0.7;
    s.request.m_dChromaNoise = 0.25;
    s.request.m_dLumaNoise = 0.75;
    const FIPManagerLabels labels = BuildIPManagerLabels(s.request, s.props, s.id);
    EXPECT_EQ(Utf8FromWide(labels.m_sStage2Out), "disk://C/p/a.kvr-ID1-Stage2Out-DaylightStandard-,0.25,0.75");
    // In the tone table the order is shadow (0.3), contrast (0.2), exposure (0.1), then highlight
    // (0.4).
    EXPECT_EQ(Utf8FromWide(labels.m_sToneLUT), "ToneLUT-,0.3,0.2,0.1,0.4,0,0,0,200StandardKT6M1.2-PipeFlags-0-");
    EXPECT_EQ(Utf8FromWide(labels.m_sRtnxLUT), "RtnxLUT-,0.7-PipeFlags-0-");
    const std::string stage4 = Utf8FromWide(labels.m_sStage4Out);
    // Takes the tail after the last "-PipeFlags-0-" of the stage-4 label, where sharpness (0.6)
    // comes before saturation (0.5).
    EXPECT_EQ(stage4.substr(stage4.rfind("-PipeFlags-0-")), "-PipeFlags-0-,0.6,0.5");
}
