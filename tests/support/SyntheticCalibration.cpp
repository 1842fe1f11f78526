// The synthetic camera's camera data: every entry a development reads, with
// the element type and shape it is read as, in one table (SyntheticCalibration),
// and the writer that turns the table into a camera-data container.

#include "support/CamdataWriter.h"
#include "support/SyntheticCamera.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace testsupport {

namespace {

using T = CalibrationType;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Collects calibration entries in the order they are added. Each helper returns a reference to the
// entry it just appended, so Required and Malformed can mark it in the same expression. That
// reference is only good until the next Add, because push_back may move the vector's storage.
class Table {
public:
    // Nothing here checks that the product of dims equals values.size(); the helpers below keep
    // the two consistent, and List and Text pass both empty.
    CalibrationEntry& Add(const std::string& name, T type, std::vector<uint32_t> dims, std::vector<double> values)
    {
        CalibrationEntry e;
        e.name = name;
        e.type = type;
        e.dims = std::move(dims);
        e.values = std::move(values);
        m_Entries.push_back(std::move(e));
        return m_Entries.back();
    }
    // A single number, stored with shape {1}.
    CalibrationEntry& Scalar(const std::string& name, T type, double value) { return Add(name, type, {1}, {value}); }
    CalibrationEntry& Vector(const std::string& name, T type, std::vector<double> values)
    {
        // The element count becomes the one dimension, e.g. three values give shape {3}.
        const uint32_t n = uint32_t(values.size());
        return Add(name, type, {n}, std::move(values));
    }
    CalibrationEntry& Floats3(const std::string& name, const ColorTriple& v)
    {
        return Vector(name, T::Float, {v[0], v[1], v[2]});
    }
    CalibrationEntry& Matrix3x3(const std::string& name, const ColorMatrix9& m)
    {
        // Row-major order is kept as given: m[0..2] is the first row of the {3, 3} shape.
        return Add(name, T::Float, {3, 3}, std::vector<double>(m.begin(), m.end()));
    }
    // A rectangle, right and bottom exclusive, stored inclusive.
    CalibrationEntry& Rect(const std::string& name, const FIntRect& r)
    {
        // e.g. an area {8, 4, 488, 364} is written as 8, 4, 487, 363.
        return Add(name, T::Int32, {4}, {double(r.left), double(r.top), double(r.right - 1), double(r.bottom - 1)});
    }
    CalibrationEntry& List(const std::string& name, Pairs pairs)
    {
        // Lists and texts carry no numbers: the pairs map a list name to the name of another entry
        // in this table, or to an empty name.
        CalibrationEntry& e = Add(name, T::List, {}, {});
        e.pairs = std::move(pairs);
        return e;
    }
    CalibrationEntry& Text(const std::string& name, const std::string& text)
    {
        CalibrationEntry& e = Add(name, T::Text, {}, {});
        e.text = text;
        return e;
    }
    // Moves the entries out, leaving the table's own vector moved-from; SyntheticCalibration does
    // not use the table again.
    std::vector<CalibrationEntry> Take() { return std::move(m_Entries); }

private:
    std::vector<CalibrationEntry> m_Entries;
};

// RequiredCalibrationEntries reports exactly the entries marked here.
CalibrationEntry& Required(CalibrationEntry& e)
{
    e.required = true;
    return e;
}

// Records an alternative shape and values that ApplyDefect swaps in under
// CalibrationDefect::Malformed; numeric entries without them lose the last slice of their first
// dimension instead.
CalibrationEntry& Malformed(CalibrationEntry& e, std::vector<uint32_t> dims, std::vector<double> values)
{
    e.malformedDims = std::move(dims);
    e.malformedValues = std::move(values);
    return e;
}

ColorMatrix9 Diagonal(const ColorTriple& d)
{
    // Row-major: the triple lands on elements 0, 4 and 8.
    return {d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]};
}
constexpr ColorMatrix9 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

ColorTriple Divide(const ColorTriple& a, const ColorTriple& b)
{
    // Element by element with no guard, so a zero in b yields an infinity or NaN.
    return {a[0] / b[0], a[1] / b[1], a[2] / b[2]};
}

ColorTriple NormalisedToMax(ColorTriple v)
{
    // Scales so the largest component becomes 1, e.g. (0.5, 1, 2) gives (0.25, 0.5, 1).
    const double m = *std::max_element(v.begin(), v.end());
    for (double& c : v)
        c /= m;
    return v;
}

// The six illuminants of the white-balance search, by their list names.
constexpr const char* kSearchIlluminants[6] = {"Sunlight", "Shade", "Overcast", "Incandescent", "Fluorescent", "Flash"};
// The white balances the camera offers: list name -> illuminant.
const std::vector<std::pair<std::string, std::string>>& PresetIlluminants()
{
    // Built once on first use. Daylight and Sunlight are separate list names, each getting its own
    // WBMatrix_ entry, though IlluminantXyz gives both the D65 white.
    static const std::vector<std::pair<std::string, std::string>> presets = {
        {"Daylight", "Daylight"},         {"Sunlight", "Sunlight"},       {"Shade", "Shade"}, {"Overcast", "Overcast"},
        {"Incandescent", "Incandescent"}, {"Fluorescent", "Fluorescent"}, {"Flash", "Flash"}};
    return presets;
}

std::string SearchName(const std::string& illuminant)
{
    // The search set has Sunlight but no Daylight, so Daylight's colour-correction and gain
    // entries point at the Sunlight ones that the kSearchIlluminants loop writes.
    return illuminant == "Daylight" ? "Sunlight" : illuminant;
}

void ApplyDefect(std::vector<CalibrationEntry>& entries, const SyntheticOptions& options)
{
    // With no defect the table is returned as built.
    if (options.defect == CalibrationDefect::None)
        return;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const CalibrationEntry& e) { return e.name == options.defectEntry; });
    // A defect aimed at an entry the table lacks throws instead of silently leaving the data
    // intact.
    if (it == entries.end())
        throw std::invalid_argument("the camera data has no entry " + options.defectEntry);
    CalibrationEntry& e = *it;
    switch (options.defect) {
    case CalibrationDefect::Missing:
        // it and e refer to the erased element, so nothing touches them after the erase.
        entries.erase(it);
        break;
    case CalibrationDefect::Zero:
        // Keeps the shape but zeroes every number and empties any list or text, so the entry is
        // present but blank.
        std::fill(e.values.begin(), e.values.end(), 0.0);
        e.pairs.clear();
        e.text.clear();
        break;
    case CalibrationDefect::Value:
        // Lists and texts have no numbers to overwrite. For numeric entries every element becomes
        // defectValue as the stored type would hold it, e.g. 70000 in an Int16 entry becomes 32767
        // throughout.
        if (e.type == T::List || e.type == T::Text)
            throw std::invalid_argument("the camera data's entry " + e.name + " holds no numbers");
        std::fill(e.values.begin(), e.values.end(), CalibrationStoredValue(e.type, options.defectValue));
        break;
    case CalibrationDefect::Malformed:
        // Each kind is broken its own way: list targets renamed to a name no entry has, text made
        // over-long, numbers swapped for the recorded malformed shape, or else trimmed.
        if (e.type == T::List) {
            for (auto& pair : e.pairs)
                pair.second = "NoSuchEntry";
        } else if (e.type == T::Text) {
            e.text.assign(300, 'x'); // longer than 100 and without the closing word
        } else if (!e.malformedDims.empty()) {
            e.dims = e.malformedDims;
            e.values = e.malformedValues;
        } else {
            // The first dimension one short.
            const size_t inner = e.values.size() / std::max<uint32_t>(1, e.dims[0]);
            // e.g. CamToXYZ_Flash with shape {3, 3} and nine values: inner is 3, so it becomes
            // shape {2, 3} holding its first six values.
            e.dims[0] -= 1;
            e.values.resize(e.values.size() - inner);
        }
        break;
    case CalibrationDefect::None:
        break;
    }
}

} // namespace

// Gives the number a reader of the container would get back for a value written as type: integer
// types clamp to their range with NaN becoming 0, Float rounds to single precision, and lists and
// texts pass the value through.
double CalibrationStoredValue(CalibrationType type, double value)
{
    // The argument only carries the integer type; e.g. 70000 held as int16_t gives 32767, and -5
    // held as uint16_t gives 0.
    const auto held = [&](auto typeOf) {
        using V = decltype(typeOf);
        return std::isnan(value)
                   ? 0.0
                   : std::clamp(value, double(std::numeric_limits<V>::lowest()), double(std::numeric_limits<V>::max()));
    };
    switch (type) {
    case T::Int16:
        return held(int16_t{});
    case T::UInt16:
        return held(uint16_t{});
    case T::Int32:
        return held(int32_t{});
    case T::UInt32:
        return held(uint32_t{});
    case T::UInt8:
        return held(uint8_t{});
    case T::Float:
        // Finite values beyond the float range become a signed infinity instead of going through
        // the narrowing conversion; others are rounded through float, e.g. 0.1 becomes
        // 0.100000001490116.
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
            return std::copysign(HUGE_VAL, value);
        return double(float(value));
    default:
        return value;
    }
}

// Derives the truth from the same options that MakeSyntheticTruth uses for the frames, so the
// areas, levels, neutrals, noise model and gain table written here describe exactly the frames
// that go with them. The defect is applied only after the whole table exists.
std::vector<CalibrationEntry> SyntheticCalibration(const SyntheticOptions& options)
{
    const SyntheticTruth t = MakeSyntheticTruth(options);
    const int32_t W = int32_t(t.storedColumns), H = int32_t(t.storedRows);
    const int32_t kl = t.keepArea.left, kt = t.keepArea.top;
    // Stored-frame rectangles are shifted by the keep area's origin into sensor coordinates, e.g.
    // the top shield {0, 0, 480, 6} becomes {8, 4, 488, 10}.
    const auto OnSensor = [&](const FIntRect& r) {
        return FIntRect(r.left + kl, r.top + kt, r.right + kl, r.bottom + kt);
    };
    const ColorMatrix9& camToXyz = t.camToXYZ;
    // Only the Incandescent shot; together with highIso it picks the stronger noise settings
    // below.
    const bool tungsten = t.illuminant == "Incandescent";
    const bool highIso = t.captureIso > 400;
    const double iso = t.captureIso;
    Table table;

    // ---- Levels, areas, linearisation (stage 1 and the level triple)
    {
        // An identity table per channel: entry i holds i, for 3 x 4096 values.
        std::vector<double> lut;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 4096; ++i)
                lut.push_back(i);
        std::vector<double> bad;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 1000; ++i)
                bad.push_back(i);
        Malformed(Required(table.Add("LinLUTs", T::Int16, {3, 4096}, lut)), {3, 1000}, bad); // not a power of two
    }
    // For the six-row top shield this writes 0, 5, 1. The malformed row index H lies one past the
    // stored frame's last row.
    Malformed(Required(table.Vector("RawOffsetSourceRows", T::UInt32, {0, double(t.shieldTop.bottom - 1), 1})), {3},
              {0, double(H), 1}); // last row beyond the frame
    table.Scalar("RawOffsetFilterShift", T::UInt32, 4);
    Malformed(Required(table.Vector("RawSaturationLevel", T::Int16, {4000, 4000, 4000})), {3}, {-1, -1, -1});
    // Saturation measured above the dark level, e.g. 4000 - 64 = 3936 for red.
    Malformed(Required(table.Vector("SaturationLevel", T::Int16,
                                    {4000 - t.darkLevel[0], 4000 - t.darkLevel[1], 4000 - t.darkLevel[2]})),
              {3}, {-1, -1, -1});
    // Rect writes the real area inclusive; the malformed swap is written exactly as given.
    Malformed(Required(table.Rect("KeepImageArea", t.keepArea)), {4},
              {double(kl + W), double(kt + H), double(kl), double(kt)}); // right and bottom before left and top
    Malformed(Required(table.Rect("ActiveImageArea", OnSensor(t.activeArea))), {4},
              {double(kl - 50), double(kt - 50), double(kl + W + 100), double(kt + H + 100)}); // beyond the frame
    Malformed(Required(table.Rect("DarkShieldTop", OnSensor(t.shieldTop))), {4},
              {double(kl), double(kt + H + 10), double(kl + W - 1), double(kt + H + 20)}); // below the frame
    Required(table.Rect("DarkShieldBottom", OnSensor(t.shieldBottom)));
    // Four column bounds of the side shields as a 2 x 2 table; at a width of 480 they are 2, 9,
    // 470, 477, each inside the twelve shielded columns of its side.
    Malformed(Required(table.Add("DarkShieldColRange", T::Int32, {2, 2},
                                 {double(t.shieldColumns[0]), double(t.shieldColumns[1]), double(t.shieldColumns[2]),
                                  double(t.shieldColumns[3])})),
              {2, 2}, {double(W), double(W + 8), -10, -2});
    table.Scalar("LinLUT_ReductionFactor", T::Float, 1.0);

    // ---- Capture and sensor
    table.Scalar("UseColorAverageRowOffset", T::UInt16, 0);
    table.Scalar("UseSlopeInDrift", T::UInt16, 1);
    table.Scalar("CaptureISO", T::Float, iso);
    table.Scalar("SensorISO", T::Float, t.sensorIso);
    table.Scalar("BulbFrameCount", T::UInt32, 0);
    table.Scalar("SkipStepFlags", T::UInt32, 0);
    // Microseconds, e.g. 8000 for the 1/125 s daylight shot.
    table.Scalar("CaptureShutter", T::Float, std::round(t.exposureSeconds * 1e6));
    table.Scalar("MaxConstrainTime", T::Float, 0.5);
    table.Scalar("DespeckleExpTimeThresh", T::UInt32, 150000);
    table.Scalar("EnableMovieDriftCorrection", T::UInt32, 0);

    // ---- Colour: the matrix, the neutrals and the white-balance tables
    Malformed(Required(table.Matrix3x3("CamToXYZ", camToXyz)), {3, 3}, {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3});
    table.Matrix3x3("CamToXYZ_Flash", camToXyz);
    Required(table.Floats3("RGBNeutral", t.sceneNeutral));
    Required(table.Floats3("AutoRGBNeutral", t.sceneNeutral));
    table.Floats3("CustomRGBNeutral", t.nativeNeutral);
    // Only mirrors the option; the per-illuminant matrices below are written either way.
    table.Scalar("CCMatrix_Flag", T::Int32, options.perIlluminantTables ? 1 : 0);
    table.Text("ColorspaceTestText", "Colour space of the tables: sRGB!");
    {
        // Camera RGB under an illuminant to D65-adapted XYZ: the camera's
        // white under that light goes to the D65 white.
        Pairs illuminants, corrections, gains, spatial;
        // e.g. Daylight maps to WBMatrix_Daylight, SunlightCCMatrix, SunlightWBGain and
        // SpatialGain.
        for (const auto& [name, illuminant] : PresetIlluminants()) {
            illuminants.push_back({name, "WBMatrix_" + name});
            corrections.push_back({name, SearchName(illuminant) + "CCMatrix"});
            gains.push_back({name, SearchName(illuminant) + "WBGain"});
            spatial.push_back({name, "SpatialGain"});
        }
        for (const char* name : {"Auto", "Custom"}) {
            // Auto and Custom have no illuminant matrix: their entry names an empty string, while
            // their corrections and gains are written under their own names below.
            illuminants.push_back({name, ""});
            corrections.push_back({name, std::string(name) + "CCMatrix"});
            gains.push_back({name, std::string(name) + "WBGain"});
            spatial.push_back({name, "SpatialGain"});
        }
        Required(table.List("WhiteBalanceIlluminants", illuminants));
        for (const auto& [name, illuminant] : PresetIlluminants()) {
            const ColorTriple neutral = SyntheticCameraNeutral(illuminant);
            // Camera RGB is first rescaled so the camera's white under this light matches its
            // daylight white, then taken through CamToXYZ; for Daylight the diagonal is the
            // identity and the matrix equals CamToXYZ.
            table.Matrix3x3("WBMatrix_" + name, Multiply(camToXyz, Diagonal(Divide(t.nativeNeutral, neutral))));
        }
        table.List("WhiteBalanceCorrections", {{"Daylight", "WBCorrection_Daylight"}});
        table.Matrix3x3("WBCorrection_Daylight", kIdentity);
        // Colour corrections to linear sRGB with their gains: CC x diag(gain)
        // takes the camera's white under the light to (1, 1, 1).
        table.List("WhiteBalanceColorCorrections", corrections);
        table.List("WhiteBalanceGains", gains);
        // Camera RGB to linear sRGB: CamToXYZ followed by the inverse of linear sRGB to XYZ.
        const ColorMatrix9 toLinear = Multiply(Inverse(kLinearSrgbToXyz), camToXyz);
        const auto correction = [&](const std::string& prefix, const ColorTriple& neutral) {
            // gain is the white-balance ratio normalised so its largest channel is 1 and scale is
            // that largest ratio, so cc x diag(gain) equals toLinear x diag(ratio); e.g. a ratio
            // of (2, 1, 0.5) gives gain (1, 0.5, 0.25) and scale 2.
            const ColorTriple gain = NormalisedToMax(Divide(t.nativeNeutral, neutral));
            const double scale = Divide(t.nativeNeutral, neutral)[0] / gain[0];
            ColorMatrix9 cc = toLinear;
            for (double& v : cc)
                v *= scale;
            table.Matrix3x3(prefix + "CCMatrix", cc);
            table.Floats3(prefix + "WBGain", gain);
        };
        for (const char* name : kSearchIlluminants)
            correction(name, SyntheticCameraNeutral(name));
        // Auto and Custom use the daylight white itself, so their ratio and gain are (1, 1, 1) and
        // their matrix is toLinear.
        correction("Auto", t.nativeNeutral);
        correction("Custom", t.nativeNeutral);
        table.Scalar("BVTHRESH", T::Float, 2.0);
        table.List("ColorModeCompensations", {{"Standard", "CM_Standard"}});
        table.Matrix3x3("CM_Standard", kIdentity);
        table.List("ColorModeContrastCompensations", {{"Standard", "CMContrast_Standard"}});
        table.Scalar("CMContrast_Standard", T::Float, 0);
        table.Floats3("FnumberGainFact", {1, 1, 1});
        table.Floats3("TempGainFact", {1, 1, 1});

        // ---- Sensor corrections (step 0)
        table.List("SpatialGainTables", spatial);
    }
    {
        // The truth's float gain table widened to doubles, node by node with three channels per
        // node.
        std::vector<double> gain(t.spatialGainTable.begin(), t.spatialGainTable.end());
        // Shape rows x columns x 3, which is 5 x 7 x 3 for the synthetic camera; the malformed
        // version keeps a single node.
        Malformed(Required(table.Add("SpatialGain", T::Float, {t.spatialGainRows, t.spatialGainColumns, 3}, gain)),
                  {1, 1, 3}, {1, 1, 1}); // a single column
        for (const char* name : kSearchIlluminants)
            table.Add(std::string("SpatialGain_") + name, T::Float, {t.spatialGainRows, t.spatialGainColumns, 3}, gain);
        table.Add("Shading", T::Float, {t.spatialGainRows, t.spatialGainColumns, 3},
                  std::vector<double>(gain.size(), 1.0));
    }
    table.Add("RawDrift", T::Float, {2, 3, 2}, std::vector<double>(12, 0.0));
    table.Add("DarkDrift", T::Float, {2, 3, 2}, std::vector<double>(12, 0.0));
    table.Scalar("UsePreComputedDrift", T::UInt32, 0);
    table.Vector("BulbAccumOffset", T::Int32, {4095, 4095, 4095});
    table.Vector("BulbAccumOffsetN", T::Int32, {4095, 4095, 4095});
    table.Floats3("DarkGainFactor", {1.25, 1.25, 1.25});
    table.Floats3("DarkGainScale", {0, 0, 0});
    table.Floats3("DarkNormalOffset", {0, 0, 0});
    table.Add("PostPolyMatrix", T::Float, {3, 9}, std::vector<double>(27, 0.0));
    table.Scalar("BulbCurvatureOffset", T::Float, 0);
    table.Floats3("BulbCurvatureFactor", {1, 1, 1});
    table.Floats3("FlareFactor", {0, 0, 0});
    table.Scalar("ColumnFilter", T::Float, 0);
    table.Floats3("ColumnFilterRGB", {0, 0, 0});
    table.Floats3("ColumnFilterSquareRGB", {0, 0, 0});
    table.Scalar("RowCorrectionGain", T::Float, 0.75);
    table.Scalar("RowCorrectionScale", T::Float, 13);
    table.Scalar("SegmentCapacitance", T::Float, 0);
    table.Scalar("SegmentChargeFeedThrough", T::Float, 0);
    table.Scalar("SegmentBoundaryInterval", T::Int32, 0);

    // ---- Bad pixels (step 1): sensor positions, row << 20 | column << 8 | the four direct neighbours
    {
        std::vector<double> positions, badness;
        const auto add = [&](const std::pair<int32_t, int32_t>& p, double b) {
            // p is (column, row) in the stored frame; the keep-area origin moves it onto the
            // sensor before packing, e.g. stored (100, 50) becomes row 54 and column 108, i.e. 54
            // << 20 | 108 << 8 plus the low byte.
            positions.push_back(double(uint32_t(p.second + kt) << 20 | uint32_t(p.first + kl) << 8 | 0x5Au));
            badness.push_back(b);
        };
        for (const auto& p : t.hotPixelsBoth)
            add(p, 100); // cancelled by the dark frame: below the threshold
        // Raw-only hot pixels get twice the badness of the ones the dark frame cancels.
        for (const auto& p : t.hotPixelsRawOnly)
            add(p, 200);
        std::vector<double> hostile = positions;
        hostile.push_back(double(0xFFFFFFFFu)); // outside every frame, and one more than BPBadness
        // The malformed list is the real positions plus that extra word, so BadPixels and
        // BPBadness then differ in length.
        Malformed(Required(table.Vector("BadPixels", T::UInt32, positions)), {uint32_t(hostile.size())}, hostile);
        // One badness per position, in the same order as BadPixels.
        Required(table.Vector("BPBadness", T::UInt8, badness));
    }
    table.Vector("BadPixThreshLevels", T::UInt32, {128, 30});
    table.Vector("BadPixThreshTimes", T::Float, {2.0, 10.0});
    table.Scalar("RedSharpen", T::Float, 0);
    table.Scalar("RedLeftWeight", T::Int32, 2048);
    table.Scalar("RedRightWeight", T::Int32, 0);

    // ---- Noise: the model the frames were made with (variance a + b x signal, counts)
    Malformed(Required(table.Add("ColorNoiseModel", T::Float, {3, 3},
                                 {t.readVariance[0], t.readVariance[1], t.readVariance[2], t.shotVariance[0],
                                  t.shotVariance[1], t.shotVariance[2], 0, 0, 0})),
              {3, 3}, {-6, -5, -5, -0.1, -0.1, -0.1, 0, 0, 0});
    // The green channel's read and shot variances, with a zero third term.
    Required(table.Floats3("IntensityNoiseModel", {t.readVariance[1], t.shotVariance[1], 0}));
    table.Scalar("MaxNoiseScalingFactor", T::Float, 0.02);
    table.Scalar("MinNoiseScalingFactor", T::Float, 4.0);
    table.Scalar("MaxAnisoDiffScaleNMFactor", T::Float, 2.0);
    table.Scalar("MinAnisoDiffScaleNMFactor", T::Float, 0.5);
    table.Scalar("MaxResidualScalingFactor", T::Float, 0.75);
    table.Scalar("MinResidualScalingFactor", T::Float, 1.0);
    // 4 for the tungsten or above-ISO-400 shots, otherwise 2; the malformed value is 3.
    Malformed(Required(table.Scalar("DownSampleFactor", T::Int16, tungsten || highIso ? 4 : 2)), {1}, {3});
    table.Scalar("BilateralFilterRadius", T::Int16, 5);
    table.Scalar("SubSampleKernel", T::Int16, 1);
    table.Scalar("NoiseScaling", T::Float, 0.5);
    table.Scalar("EdgeMapScale", T::Float, 0.5);
    table.Scalar("LocalMeanDecay", T::Float, 0.9);
    table.Scalar("LocalMeanIters", T::Int16, 1);
    table.Scalar("DarkNeutralizeLow", T::Int16, 2);
    table.Scalar("DarkNeutralizeHigh", T::Int16, 50);
    table.Scalar("ResidualAnisoDiffK2", T::Int16, 2);
    // Like DownSampleFactor, one extra iteration only for the tungsten or high-ISO shots.
    table.Scalar("ResidualAnisoDiffIters2", T::Int16, tungsten || highIso ? 1 : 0);
    // 0.75 only for ISO 800 in daylight, i.e. the DaylightIso800Auto shot.
    table.Scalar("ResidualAnisoDiffScaleNM", T::Float, iso == 800 && !tungsten ? 0.75 : 1.0);
    table.Scalar("AnisoLambda", T::Float, 0.25);
    table.Scalar("ResidualEpsilon", T::Float, 5.0);
    table.Scalar("ResidualScaling", T::Float, 1.0);
    table.Scalar("WBMixing", T::Float, 0.5);
    table.Scalar("MatrixMixing", T::Float, 0.5);
    // The colour noise of the colour transform and the noise-model recombination, in working units at ISO
    // 100: both core every channel by up to about this much (scaled by the gains), so it is the stage's
    // own default (4 at ISO 100); larger values visibly crush and tint the dark patches.
    Required(table.Floats3("ColorDQCamRGB", {4, 4, 4}));

    // ---- Chroma blur
    Malformed(Required(table.Scalar("ChromaBlur", T::Float, 60)), {1}, {-60});
    table.Scalar("ChromaSumShift", T::UInt16, 3);
    Malformed(Required(table.Scalar("SpatialDQ", T::Float, 4)), {1}, {-4});
    Required(table.Floats3("ChromaDQ", {24, 16, 24}));

    // ---- FIR noise reduction (the ISO defaults, written out)
    table.Scalar("FIR_DisableStep", T::UInt16, 0);
    table.Scalar("FIR_ProportionLocalMeanRef", T::Float, 0.0011);
    // These FIR entries switch at ISO 600, so only the ISO 800 shot takes the first values.
    table.Scalar("FIR_ProportionLocalMeanEdgeRef", T::Float, iso > 600 ? 0.001 : 0.0019);
    table.Scalar("FIR_ProportionLocalMeanImgWithEdgeRef", T::Float, iso > 600 ? 0.015 : 0.019);
    table.Scalar("FIR_Locality", T::Float, iso > 600 ? 1.5 : 1.0);
    table.Scalar("FIR_ScaleFactorEdgeRef", T::Float, 5.0);
    table.Scalar("FIR_ScaleFactorLocalMeanEdgeRef", T::Float, 7.0);
    table.Scalar("FIR_Iterations", T::UInt16, 1);
    table.Scalar("FIR_SigmoidOffset", T::Float, 0.55);
    table.Scalar("FIR_EdgeMapExponent", T::Float, 0.7);

    // ---- Green detail of stage 3 (the stage's own defaults, written out)
    table.Scalar("GreenWeight", T::Float, 0.001);
    table.Scalar("GreenHighLimit", T::Int32, 200);
    table.Scalar("GreenLowLimit", T::Int32, 0);

    std::vector<CalibrationEntry> entries = table.Take();
    // Defects are applied to the finished list, so defectEntry may name any entry written above,
    // and Malformed finds the alternative recorded on it.
    ApplyDefect(entries, options);
    return entries;
}

// Builds the table with default-constructed options and keeps the names of the entries marked
// Required, in table order.
std::vector<std::string> RequiredCalibrationEntries()
{
    std::vector<std::string> names;
    for (const CalibrationEntry& e : SyntheticCalibration({}))
        if (e.required)
            names.push_back(e.name);
    return names;
}

namespace {

template <class V>
std::vector<V> Cast(const std::vector<double>& values)
{
    std::vector<V> out;
    for (const double v : values)
        out.push_back(V(std::llround(v)));
    return out;
}

} // namespace

// Writes each entry with the writer call for its type, in table order; only the name, dims and the
// numbers, pairs or text reach the file, so the required and malformed markings stay behind.
std::vector<uint8_t> BuildCalibration(const std::vector<CalibrationEntry>& entries)
{
    CamdataWriter writer;
    for (const CalibrationEntry& e : entries) {
        switch (e.type) {
        case T::Int16:
            writer.AddInt16s(e.name, e.dims, Cast<int16_t>(e.values));
            break;
        case T::UInt16:
            writer.AddUInt16s(e.name, e.dims, Cast<uint16_t>(e.values));
            break;
        case T::Int32:
            writer.AddInt32s(e.name, e.dims, Cast<int32_t>(e.values));
            break;
        case T::UInt32:
            writer.AddUInt32s(e.name, e.dims, Cast<uint32_t>(e.values));
            break;
        case T::UInt8:
            writer.AddBytes(e.name, e.dims, Cast<uint8_t>(e.values));
            break;
        case T::Float: {
            // Float entries are narrowed to single precision, as CalibrationStoredValue predicts
            // for T::Float.
            std::vector<float> floats;
            for (const double v : e.values)
                floats.push_back(float(v));
            writer.AddFloats(e.name, e.dims, floats);
            break;
        }
        case T::List:
            writer.AddProperties(e.name, e.pairs);
            break;
        case T::Text:
            writer.AddText(e.name, e.text);
            break;
        }
    }
    return writer.BuildCamfile();
}

} // namespace testsupport
