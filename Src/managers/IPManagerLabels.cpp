/*
 * Builds the cache labels of each development stage from the request fields and the capture
 * properties, so that two developments share a cached stage result only when every input that
 * stage uses is equal. PiecesOf works out the shared pieces once, Join concatenates them in order,
 * and each stage label carries the pieces of the stages before it, so the stage-4 label holds all
 * of them. The three table labels start with the table name and carry no base piece, so they match
 * across files whose inputs are equal. PropertiesLabel names the cached property set of one
 * capture.
 */
#include "managers/IPManagerLabels.h"

#include "foundation/FPropTree.h"
#include "managers/IPAdjustments.h"
#include "managers/IPManagerData.h"

namespace {

FString Formatted(const char* format, double value)
{
    FString text;
    text.Format(format, value);
    return text;
}

FString Property(const FPropTree& tree, const char* key)
{
    // The value is copied out of what GetValue points to before the local default goes out of
    // scope.
    const FString empty;
    return *tree.GetValue(FString(key), &empty);
}

// The values of the adjustments a step develops with, in their label places.
FString StepValues(const IPManagerData& request, IPEngineStep step)
{
    FString text;
    // Adjustments come out in label-place order whatever their order in kIPAdjustments: two of
    // this step with places 1 and 0 and values 10 and 0.5 give ",0.5,10". One whose place is not
    // below kIPAdjustmentCount never appears.
    for (int place = 0; place < kIPAdjustmentCount; ++place)
        for (const IPAdjustment& adjustment : kIPAdjustments)
            if (adjustment.input.step == step && adjustment.input.labelPlace == place)
                text += Formatted(",%g", request.*adjustment.request);
    return text;
}

struct Pieces {
    FString base, camfile, s2, geometry, t, g, r;
};

Pieces PiecesOf(const IPManagerData& request, const FPropTree& props, const FString& uniqueId)
{
    Pieces p;
    p.base = request.m_sURL;
    // The unique id ties every file label to one capture, not only to its path.
    p.base += "-";
    p.base += uniqueId;

    // Empty when the file's own camera data is used, so such labels read as if the piece did not
    // exist.
    if (request.m_sCamfileURL.GetLength() > 0) {
        p.camfile = "-";
        p.camfile += request.m_sCamfileURL;
    }

    p.s2 = Property(props, "WB_DESC");
    p.s2 += Property(props, "CM_DESC");
    p.s2 += "-";
    p.s2 += StepValues(request, kIPStepStage2);
    // Stage 2 also takes the request's own white balance and neutral.
    if (request.m_sWBDesc.GetLength() > 0) {
        p.s2 += "-WB-";
        p.s2 += request.m_sWBDesc;
    }
    const FDoubleTriple& neutral = request.m_CustomNeutral;
    // -1 in all three components means none; any other value puts the custom neutral into the
    // label.
    if (neutral.r != -1.0 || neutral.g != -1.0 || neutral.b != -1.0) {
        FString text;
        text.Format("-Neutral-%g,%g,%g", neutral.r, neutral.g, neutral.b);
        p.s2 += text;
    }

    const int rotation = props.GetInt(FString("ROTATION"), 0);
    // Crop 0,0,100,50 in a 200 by 100 output with rotation 90 gives ",0x0,100x50,200x100,90".
    p.geometry.Format(",%dx%d,%dx%d,%dx%d,%d", request.m_Crop.left, request.m_Crop.top, request.m_Crop.right,
                      request.m_Crop.bottom, request.m_OutputSize.width, request.m_OutputSize.height, rotation);

    p.t = StepValues(request, kIPStepToneLUT);
    FString colourAndIso;
    // ISO counts as 100 when the capture properties lack it.
    colourAndIso.Format(",%g,%g,%g,%d", request.m_ColorAdjust.r, request.m_ColorAdjust.g, request.m_ColorAdjust.b,
                        props.GetInt(FString("ISO"), 100));
    p.t += colourAndIso;
    p.t += Property(props, "CM_DESC");
    FString model = Property(props, "CAMMODEL");
    p.t += model;
    // The tone table tests the model in capitals, so the label does too.
    model.MakeUpper();
    if (model.Find(FString("KT6M")))
        p.t += Property(props, "FIRMVERS");
    // The colour mode's contrast compensation comes from the camera data.
    p.t += p.camfile;
    FString flags;
    // The pipe flags go into both the tone and the retinex table labels, so changing a flag makes
    // both tables anew.
    flags.Format("-PipeFlags-%d-", request.m_iPipeFlags);
    p.t += flags;

    // The gamma table label depends only on the colour space and the output format.
    p.g.Format(",%d,%d", request.m_iColorSpace, request.m_eOutputFormat);

    p.r = StepValues(request, kIPStepRetinexLUT);
    p.r += flags;
    return p;
}

FString Join(std::initializer_list<const FString*> parts)
{
    FString text;
    for (const FString* part : parts)
        text += *part;
    return text;
}

} // namespace

FIPManagerLabels BuildIPManagerLabels(const IPManagerData& request, const FPropTree& captureProps,
                                      const FString& uniqueId)
{
    const Pieces p = PiecesOf(request, captureProps, uniqueId);
    const FString stage1("-Stage1Out"), stage2("-Stage2Out-"), stage2Rtnx("-Stage2RtnxOut-"),
        stage2RefKV("-Stage2RefKVOut-"), stage3("-Stage3-"), stage3L("-Stage3L-"), stage3Rtnx("-Stage3Rtnx-"),
        stage4("-Stage4-"), tone("ToneLUT-"), gamma("GammaLUT-"), rtnx("RtnxLUT-");
    // The stage-4 adjustment values appear only in the final output label.
    const FString finish = StepValues(request, kIPStepStage4);

    FIPManagerLabels labels;
    // The stage-1 output depends on the capture alone, so its label carries no settings.
    labels.m_sStage1Out = Join({&p.base, &stage1});
    labels.m_sStage2Out = Join({&p.base, &p.camfile, &stage2, &p.s2});
    labels.m_sStage2OutRtnx = Join({&p.base, &p.camfile, &stage2Rtnx, &p.s2});
    labels.m_sStage2OutRefKV = Join({&p.base, &p.camfile, &stage2RefKV, &p.s2});
    labels.m_sStage3Out = Join({&p.base, &p.camfile, &stage3, &p.s2, &p.geometry});
    // The lightness detail is made from the stage-2 picture too, so it takes
    // the camera-data piece like its siblings.
    labels.m_sStage3OutL = Join({&p.base, &p.camfile, &stage3L, &p.s2, &p.geometry});
    labels.m_sStage3OutRtnx = Join({&p.base, &p.camfile, &stage3Rtnx, &p.s2, &p.geometry});
    labels.m_sToneLUT = Join({&tone, &p.t});
    labels.m_sGammaLUT = Join({&gamma, &p.g});
    labels.m_sRtnxLUT = Join({&rtnx, &p.r});
    labels.m_sStage4Out = Join({&p.base, &p.camfile, &stage4, &p.s2, &p.geometry, &p.t, &p.g, &p.r, &finish});
    return labels;
}

FString PropertiesLabel(const FString& url, const FString& uniqueId)
{
    // URL "a" and unique id "b" give "a-b-Properties".
    FString label = url;
    label += "-";
    label += uniqueId;
    label += "-Properties";
    return label;
}
