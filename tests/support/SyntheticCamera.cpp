/*
 * Generates a synthetic raw capture for tests, the same for the same options. MakeSyntheticTruth
 * lays out the stored frame, its shields and active area, places the chart, its counterparts and
 * the test areas, and fixes the shot's ISO, neutrals, levels, noise and vignetting; SceneAt gives
 * the linear sRGB reflectance at any output pixel. ExposeFrames turns that scene into raw and dark
 * counts through the inverse camera matrix, the neutral, the exposure and the gain table, adding
 * column pattern, seeded noise and hot pixels. MakeSyntheticRaw packs camera data, capture
 * properties, frames and JPEG previews into one container.
 */
#include "support/SyntheticCamera.h"

#include "support/HuffmanM4Encoder.h"
#include "support/PixelFormatEncoder.h"

#include "fileio/codecs/FJPEGImageWriter.h"
#include "foundation/FHasProperties.h"
#include "foundation/FPixmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// ---- The camera model

// Camera RGB balanced on its own D65 white to linear sRGB: the three layers
// overlap widely, so the matrix saturates. Rows sum to 1 (white stays white)
// and its off-diagonal terms are negative, so its inverse (the sensor's view
// of a colour) never turns a real colour negative.
constexpr ColorMatrix9 kBalancedCamToLinearSrgb{1.80, -0.62, -0.18, -0.32, 1.62, -0.30, -0.04, -0.46, 1.50};
// The camera RGB of a linear-sRGB white: CamToXyz divides each camera channel by it before the
// balanced matrix, whose rows sum to 1, so this triple maps to the XYZ of linear sRGB (1, 1, 1).
constexpr ColorTriple kNativeNeutral{0.55, 1.0, 0.75};

// Black level per channel in counts; every frame pixel starts here plus its column pattern.
constexpr ColorTriple kDarkLevel{64, 62, 66};
// ExposeFrames clamps the exposed, noisy samples to this count.
constexpr int32_t kSaturation = 4000;
// Noise variance in counts squared is read + shot x signal, e.g. a green signal of 1000 counts
// gives 5.2 + 100 = 105.2, a deviation of about 10.3.
constexpr ColorTriple kReadVariance{6.4, 5.2, 5.3};
constexpr ColorTriple kShotVariance{0.12, 0.10, 0.11};
// Added to both frames at hotPixelsBoth, so subtracting the dark frame removes it; kStuckValue
// replaces the raw value at hotPixelsRawOnly only.
constexpr int32_t kHotPixelLift = 400;
constexpr uint16_t kStuckValue = 3900;

// Stored-frame layout.
constexpr int32_t kKeepLeft = 8, kKeepTop = 4; // the stored frame's place on the sensor
// Six shielded rows at top and bottom and twelve shielded columns at each side receive no scene
// signal.
constexpr int32_t kShieldRows = 6, kShieldColumns = 12;
// The picture proper starts 16 columns and 10 rows in, so the output is the stored size less 32
// columns and 20 rows, e.g. 480 x 360 stored gives 448 x 340.
constexpr int32_t kActiveInsetColumns = 16, kActiveInsetRows = 10;

// Vignetting: a gain table of kGainRows x kGainColumns nodes, 1 in the centre
// rising to 1 + k at the corners, stronger in blue.
constexpr uint32_t kGainRows = 5, kGainColumns = 7;
// Corner gain excess per channel, e.g. blue corners reach 1.11 against 1 in the centre.
constexpr ColorTriple kVignetting{0.06, 0.08, 0.11};

struct ChartColour {
    const char* name;
    uint8_t r, g, b;
};
// Twelve colours of a familiar reflective chart (sRGB, D65).
constexpr ChartColour kChartColours[12] = {
    {"dark skin", 115, 82, 68},    {"light skin", 194, 150, 130},  {"blue sky", 98, 122, 157},
    {"foliage", 87, 108, 67},      {"orange", 214, 126, 44},       {"purplish blue", 80, 91, 166},
    {"moderate red", 193, 90, 99}, {"yellow green", 157, 188, 64}, {"blue", 56, 61, 150},
    {"green", 70, 148, 73},        {"red", 175, 54, 60},           {"yellow", 231, 199, 31},
};
// The six greys of the chart's first row, named by percent, e.g. "neutral 18 %".
constexpr double kNeutralReflectances[6] = {0.03, 0.09, 0.18, 0.36, 0.59, 0.90};
constexpr double kHighlightReflectance = 20.0; // clips every channel at ISO 800 too
// The background: its brightness varies by +-50 % with a period of 0.12 of
// the picture's width; its hue turns once every 0.2 widths across and 0.32
// down, with a chroma of 0.4 of its level along two axes of the sRGB plane of
// colours that leave grey unchanged.
constexpr double kBackgroundTexture = 0.5;
constexpr double kBackgroundPeriod = 0.12;
constexpr double kHuePeriodX = 0.2, kHuePeriodY = 0.32;
constexpr double kBackgroundChroma = 0.4;
constexpr ColorTriple kHueAxisU{0.816496580927726, -0.408248290463863, -0.408248290463863}; // (2, -1, -1) / sqrt 6
constexpr ColorTriple kHueAxisV{0.0, 0.707106781186548, -0.707106781186548};                // (0, 1, -1) / sqrt 2
constexpr double kPi = 3.14159265358979323846;

ColorMatrix9 CamToXyz()
{
    // Divides each camera channel by the native neutral, then applies the balanced matrix and
    // linear sRGB to XYZ: CamToXYZ = sRGB-to-XYZ x balanced x diag(1 / native).
    const ColorMatrix9 unbalance{1 / kNativeNeutral[0], 0, 0, 0, 1 / kNativeNeutral[1], 0, 0, 0, 1 / kNativeNeutral[2]};
    return Multiply(Multiply(kLinearSrgbToXyz, kBalancedCamToLinearSrgb), unbalance);
}

ColorTriple XyzOfChromaticity(double x, double y)
{
    // XYZ with Y fixed at 1, e.g. (0.3217, 0.3378) gives about (0.952, 1, 1.008).
    return {x / y, 1.0, (1.0 - x - y) / y};
}

// Studio tungsten lamps burn at 3200 K.
constexpr double kTungstenKelvin = 3200.0;

ColorTriple Normalised(ColorTriple v, int channel = 1)
{
    // Divides by the chosen channel, green by default, so that channel becomes 1; a zero there
    // gives infinities or NaN.
    const double d = v[size_t(channel)];
    for (double& c : v)
        c /= d;
    return v;
}

struct Shot {
    const char* whiteBalance;
    const char* illuminant;
    double iso;
    double exposureMicroseconds;
};

// Any other shot takes daylight white balance and light at ISO 100 with 8000 microseconds (1/125
// s).
Shot ShotOf(SyntheticShot shot)
{
    switch (shot) {
    case SyntheticShot::DaylightIso800Auto:
        return {"Auto", "Daylight", 800, 1000};
    // Indoor tungsten light is dim: 1/8 s at f/5.6 and ISO 100 (a brightness
    // value near 3), short enough for the neutral polygons to apply.
    case SyntheticShot::TungstenIso100:
        return {"Incandescent", "Incandescent", 100, 125000};
    default:
        return {"Daylight", "Daylight", 100, 8000};
    }
}

// Sizes not listed fall back to 480 x 360.
void StoredSizeOf(SyntheticSize size, uint32_t& columns, uint32_t& rows)
{
    switch (size) {
    case SyntheticSize::Medium:
        columns = 2304, rows = 1536;
        break;
    case SyntheticSize::Large:
        columns = 4704, rows = 3136;
        break;
    case SyntheticSize::Tiny:
        columns = 64, rows = 48;
        break;
    case SyntheticSize::Mp32:
        columns = 6912, rows = 4608;
        break;
    case SyntheticSize::Mp48:
        columns = 8496, rows = 5664;
        break;
    default:
        columns = 480, rows = 360;
        break;
    }
}

} // namespace

namespace {

// The illuminants the camera knows, by the names of its white-balance lists.
ColorTriple IlluminantXyz(const std::string& name)
{
    // Daylight and Sunlight share the D65 white; any name outside this list, Auto and Custom
    // included, throws.
    if (name == "Daylight" || name == "Sunlight")
        return kD65White;
    if (name == "Shade")
        return XyzOfChromaticity(0.2990, 0.3149);
    if (name == "Overcast")
        return XyzOfChromaticity(0.3064, 0.3166);
    if (name == "Incandescent")
        return BlackBodyXyz(kTungstenKelvin);
    if (name == "Fluorescent")
        return XyzOfChromaticity(0.3721, 0.3751);
    if (name == "Flash")
        return XyzOfChromaticity(0.3217, 0.3378);
    throw std::invalid_argument("unknown illuminant " + name);
}

} // namespace

// The fitted CIE 1960 (u, v) is turned into (x, y) with x = 3u / d and y = 2v / d, then into XYZ
// with Y = 1.
ColorTriple BlackBodyXyz(double kelvin)
{
    // Krystek's rational fit of the Planckian locus in CIE 1960 (u, v),
    // within 1e-4 of Planck's law from 1000 K to 15000 K.
    const double T = kelvin;
    const double u =
        (0.860117757 + 1.54118254e-4 * T + 1.28641212e-7 * T * T) / (1.0 + 8.42420235e-4 * T + 7.08145163e-7 * T * T);
    const double v =
        (0.317398726 + 4.22806245e-5 * T + 4.20481691e-8 * T * T) / (1.0 - 2.89741816e-5 * T + 1.61456053e-7 * T * T);
    const double d = 2.0 * u - 8.0 * v + 4.0;
    return XyzOfChromaticity(3.0 * u / d, 2.0 * v / d);
}

ColorTriple SyntheticCameraNeutral(const std::string& illuminant)
{
    // The camera RGB that a white lit by the illuminant produces, through the inverse of CamToXyz,
    // scaled so green is 1; e.g. a light whose XYZ is CamToXyz x (0.5, 1, 0.8) gives exactly (0.5,
    // 1, 0.8).
    return Normalised(Multiply(Inverse(CamToXyz()), IlluminantXyz(illuminant)));
}

std::string ShotName(SyntheticShot shot)
{
    switch (shot) {
    case SyntheticShot::DaylightIso800Auto:
        return "daylight-iso800-auto";
    case SyntheticShot::TungstenIso100:
        return "tungsten-iso100";
    default:
        return "daylight-iso100";
    }
}

std::string SizeName(SyntheticSize size)
{
    uint32_t columns = 0, rows = 0;
    StoredSizeOf(size, columns, rows);
    // e.g. the fallback size gives "480x360".
    return std::to_string(columns) + "x" + std::to_string(rows);
}

// ---- Ground truth

ColorTriple SyntheticTruth::SpatialGainAt(int32_t x, int32_t y) const
{
    // Rows spread over the first to the last row, columns over W pixels per
    // (columns - 1) intervals, as the correction kernel walks them.
    const double t =
        storedRows > 1 ? std::clamp(double(y) / (storedRows - 1.0), 0.0, 1.0) * (spatialGainRows - 1.0) : 0.0;
    // Columns scale by (columns - 1) / W rather than / (W - 1), so the last pixel stops just short
    // of the last node; e.g. W = 480 and x = 240 give u = 240 x 6 / 480 = 3, exactly node 3.
    const double u = std::clamp(double(x) * (spatialGainColumns - 1.0) / storedColumns, 0.0, spatialGainColumns - 1.0);
    // Capping the lower node at count - 2 keeps r0 + 1 and c0 + 1 inside the table, so the last
    // row reaches the last node with a fraction of 1; the table needs at least two nodes each way.
    const uint32_t r0 = std::min(uint32_t(t), spatialGainRows - 2), c0 = std::min(uint32_t(u), spatialGainColumns - 2);
    const double fr = t - r0, fc = u - c0;
    ColorTriple gain{};
    for (size_t k = 0; k < 3; ++k) {
        const auto at = [&](uint32_t r, uint32_t c) {
            // Node (r, c) holds its three channels at (r x columns + c) x 3.
            return double(spatialGainTable[(r * spatialGainColumns + c) * 3 + k]);
        };
        const double top = at(r0, c0) + fc * (at(r0, c0 + 1) - at(r0, c0));
        const double bottom = at(r0 + 1, c0) + fc * (at(r0 + 1, c0 + 1) - at(r0 + 1, c0));
        // Bilinear: interpolate along columns in both rows, then between the rows.
        gain[k] = top + fr * (bottom - top);
    }
    return gain;
}

namespace {

bool Inside(const FIntRect& r, int32_t x, int32_t y)
{
    // Right and bottom are exclusive.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

ColorTriple Grey(double reflectance)
{
    return {reflectance, reflectance, reflectance};
}

} // namespace

ColorTriple SyntheticTruth::SceneAt(int32_t x, int32_t y) const
{
    // Coordinates outside the output are clamped, so requests past an edge repeat the border
    // pixel.
    x = std::clamp<int32_t>(x, 0, int32_t(outputColumns) - 1);
    y = std::clamp<int32_t>(y, 0, int32_t(outputRows) - 1);
    // The disk test uses the square's centre and half its width; with the highlight's square of 2
    // x radius + 1 the disk reaches radius + 0.5, and the square's corners fall through to what
    // lies beneath.
    if (Inside(highlight, x, y)) {
        const double cx = (highlight.left + highlight.right - 1) / 2.0,
                     cy = (highlight.top + highlight.bottom - 1) / 2.0;
        const double r = (highlight.right - highlight.left) / 2.0;
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
            return Grey(kHighlightReflectance);
    }
    // The order sets priority where areas overlap: highlight, chart patches, counterparts,
    // gradient, edge, detail, then the background.
    for (const std::vector<ChartPatch>* set : {&patches, &counterparts})
        for (const ChartPatch& patch : *set)
            if (Inside(patch.rect, x, y))
                return patch.linearSrgb;
    if (Inside(gradient, x, y))
        return Grey((x - gradient.left + 0.5) / (gradient.right - gradient.left));
    if (Inside(edge, x, y))
        return Grey(x < edgeColumn ? 0.03 : 0.90);
    if (Inside(detail, x, y)) {
        static constexpr int32_t kPeriods[4] = {2, 3, 4, 6};
        // Four horizontal bands of equal height hold periods of 2, 3, 4 and 6 pixels from the top
        // down.
        const int32_t band = std::min(3, (y - detail.top) * 4 / std::max(1, detail.bottom - detail.top));
        const int32_t period = kPeriods[band];
        // period / 2 rounds down, so period 3 has one bright column in three, e.g. offsets 0, 3
        // and 6 read 0.60.
        return Grey((x - detail.left) % period < period / 2 ? 0.60 : 0.10);
    }
    return BackgroundAt(x, y);
}

ColorTriple SyntheticTruth::BackgroundAt(int32_t x, int32_t y) const
{
    // Real surroundings are never one flat grey: the background's brightness
    // and hue drift softly around a grey of backgroundReflectance, and every
    // hue is met as often as its opposite, so the surround stays grey on
    // average while a histogram of the picture sees a spread of colours.
    const double W = outputColumns;
    // Brightness follows a product of sines, so it averages to backgroundReflectance over whole
    // periods; a 448-column output gives a period of about 53.8 pixels.
    const double period = kBackgroundPeriod * W;
    const double level = backgroundReflectance * (1.0 + kBackgroundTexture * std::sin(2.0 * kPi * x / period) *
                                                            std::sin(2.0 * kPi * y / period));
    const double hue = 2.0 * kPi * (x / (kHuePeriodX * W) + y / (kHuePeriodY * W));
    ColorTriple c;
    // Both hue axes sum to zero over the channels, so the chroma shifts the colour without
    // changing its channel mean, which stays at level.
    for (size_t k = 0; k < 3; ++k)
        c[k] = level * (1.0 + kBackgroundChroma * (std::cos(hue) * kHueAxisU[k] + std::sin(hue) * kHueAxisV[k]));
    return c;
}

SyntheticTruth MakeSyntheticTruth(const SyntheticOptions& options)
{
    SyntheticTruth t;
    const Shot shot = ShotOf(options.shot);
    t.shot = options.shot;
    StoredSizeOf(options.size, t.storedColumns, t.storedRows);
    const int32_t W = int32_t(t.storedColumns), H = int32_t(t.storedRows);
    // Sensor coordinates: the stored frame sits at (8, 4).
    t.keepArea = {kKeepLeft, kKeepTop, kKeepLeft + W, kKeepTop + H};
    // Stored-frame coordinates; ExposeFrames subtracts this origin to reach the output coordinates
    // SceneAt takes.
    t.activeArea = {kActiveInsetColumns, kActiveInsetRows, W - kActiveInsetColumns, H - kActiveInsetRows};
    t.outputColumns = uint32_t(t.activeArea.right - t.activeArea.left);
    t.outputRows = uint32_t(t.activeArea.bottom - t.activeArea.top);
    t.shieldTop = {0, 0, W, kShieldRows};
    t.shieldBottom = {0, H - kShieldRows, W, H};
    // Column bounds within the side shields, e.g. 2, 9, 470, 477 for a width of 480.
    t.shieldColumns = {2, kShieldColumns - 3, W - kShieldColumns + 2, W - 3};

    const int32_t Wo = int32_t(t.outputColumns), Ho = int32_t(t.outputRows);
    // Fractions of the output size to rounded output pixels, e.g. X(0.04) is 18 for 448 columns.
    const auto X = [Wo](double f) { return int32_t(std::lround(f * Wo)); };
    const auto Y = [Ho](double f) { return int32_t(std::lround(f * Ho)); };

    // The chart: neutrals in the first row, colours in the next two; inside
    // the picture's outer tenth, where analyses of the whole frame look.
    const int32_t chartLeft = X(0.08), chartTop = Y(0.05);
    // For 448 x 340: cellW = (287 - 18) / 6 = 44, chartTop = 17, cellH = (211 - 17) / 3 = 64, with
    // insets of 5 and 8.
    const int32_t cellW = (X(0.64) - X(0.04)) / 6, cellH = (Y(0.62) - chartTop) / 3;
    const int32_t insetX = std::max(2, cellW / 8), insetY = std::max(2, cellH / 8);
    // Patches 0 to 5 are the neutral first row, 6 to 17 the twelve colours in rows two and three,
    // six to a row.
    for (int i = 0; i < 18; ++i) {
        ChartPatch p;
        const int32_t left = chartLeft + (i % 6) * cellW, top = chartTop + (i / 6) * cellH;
        p.rect = {left + insetX, top + insetY, left + cellW - insetX, top + cellH - insetY};
        if (i < 6) {
            p.neutral = true;
            p.reflectance = kNeutralReflectances[i];
            p.name = "neutral " + std::to_string(int(std::lround(p.reflectance * 100))) + " %";
            p.linearSrgb = Grey(p.reflectance);
        } else {
            const ChartColour& c = kChartColours[i - 6];
            p.name = c.name;
            // The chart bytes are sRGB-encoded, so they are decoded to the linear values SceneAt
            // returns.
            p.linearSrgb = {SrgbDecode(c.r / 255.0), SrgbDecode(c.g / 255.0), SrgbDecode(c.b / 255.0)};
        }
        for (size_t k = 0; k < 3; ++k)
            p.srgb[k] = SrgbEncode(p.linearSrgb[k]);
        p.xyz = LinearSrgbToXyz(p.linearSrgb);
        p.lab = XyzToLab(p.xyz);
        t.patches.push_back(p);
    }
    // Below the chart, a counterpart of each colour: together they make a
    // grey of the colour's brightest channel, with the same area, so that the
    // scene, like the scenes automatic white balances are made for, averages
    // to grey by area and by colours alike.
    const ChartPatch& first = t.patches.front();
    const int32_t patchArea = (first.rect.right - first.rect.left) * (first.rect.bottom - first.rect.top);
    const int32_t counterW = cellW - insetX;
    // Rounded division so a counterpart has the patch's area, e.g. a 34 x 48 = 1632 patch with
    // counterW 39 gives counterH 42.
    const int32_t counterH = (patchArea + counterW / 2) / counterW;
    const int32_t counterTop = Y(0.63);
    for (int i = 0; i < 12; ++i) {
        const ChartPatch& colour = t.patches[size_t(6 + i)];
        ChartPatch p;
        p.name = "counter " + colour.name;
        const int32_t left = chartLeft + (i % 6) * cellW + insetX / 2;
        // Counterparts sit below the chart, six to a row, with rows insetY / 2 apart.
        const int32_t top = counterTop + (i / 6) * (counterH + insetY / 2);
        p.rect = {left, top, left + counterW, top + counterH};
        // Colour plus counterpart is a grey at the colour's largest channel, e.g. (0.5, 0.2, 0.1)
        // gets (0, 0.3, 0.4).
        const double grey = *std::max_element(colour.linearSrgb.begin(), colour.linearSrgb.end());
        for (size_t k = 0; k < 3; ++k) {
            p.linearSrgb[k] = grey - colour.linearSrgb[k];
            p.srgb[k] = SrgbEncode(p.linearSrgb[k]);
        }
        p.xyz = LinearSrgbToXyz(p.linearSrgb);
        p.lab = XyzToLab(p.xyz);
        t.counterparts.push_back(p);
    }
    t.gradient = {X(0.04), Y(0.90), X(0.64), Y(0.99)};
    t.edge = {X(0.70), Y(0.05), X(0.96), Y(0.35)};
    // Middle column of the edge area, where dark steps to light.
    t.edgeColumn = (t.edge.left + t.edge.right) / 2;
    t.detail = {X(0.70), Y(0.40), X(0.96), Y(0.70)};
    // At least 3 pixels; for a 340-row output 0.025 x 340 = 8.5 rounds to 9, a square 19 pixels
    // wide.
    const int32_t radius = std::max(3, int32_t(std::lround(0.025 * std::min(Wo, Ho))));
    const int32_t cx = X(0.83), cy = Y(0.85);
    t.highlight = {cx - radius, cy - radius, cx + radius + 1, cy + radius + 1};

    // Hot pixels on the background, away from every object; columns stay
    // below 4096 on the sensor, which is all the bad-pixel list can address.
    const auto Stored = [&](double fx, double fy) {
        // Output fractions to stored-frame pixels, e.g. (0.685, 0.10) at 448 x 340 gives (307 +
        // 16, 34 + 10) = (323, 44).
        return std::pair<int32_t, int32_t>{t.activeArea.left + X(fx), t.activeArea.top + Y(fy)};
    };
    t.hotPixelsBoth = {Stored(0.685, 0.10), Stored(0.685, 0.40), Stored(0.685, 0.75), Stored(0.03, 0.30)};
    t.hotPixelsRawOnly = {Stored(0.69, 0.20), Stored(0.69, 0.50), Stored(0.03, 0.70), Stored(0.92, 0.92)};

    t.whiteBalance = shot.whiteBalance;
    t.illuminant = shot.illuminant;
    t.captureIso = shot.iso;
    t.sensorIso = 100;
    t.exposureSeconds = shot.exposureMicroseconds / 1e6;
    // ExposeFrames divides the exposure by this, so the ISO 800 shot records an eighth of the
    // counts of ISO 100.
    t.gainRatio = t.captureIso / t.sensorIso;
    t.camToXYZ = CamToXyz();
    // Daylight's neutral is the one the camera data's matrices are balanced to; the scene neutral
    // follows the shot's light.
    t.nativeNeutral = SyntheticCameraNeutral("Daylight");
    t.sceneNeutral = SyntheticCameraNeutral(t.illuminant);
    // The brightest channel of a perfect white at ISO 100 reads 4096 counts.
    t.whiteCounts = 4096.0 / *std::max_element(t.sceneNeutral.begin(), t.sceneNeutral.end());
    t.darkLevel = kDarkLevel;
    t.saturation = kSaturation;
    t.readVariance = kReadVariance;
    t.shotVariance = kShotVariance;

    t.spatialGainRows = kGainRows;
    t.spatialGainColumns = kGainColumns;
    for (uint32_t r = 0; r < kGainRows; ++r)
        for (uint32_t c = 0; c < kGainColumns; ++c) {
            // Node positions run from -1 to 1 across and down, so rr is 0 at the centre node and 1
            // at the corners, giving 1 + kVignetting there.
            const double px = 2.0 * c / (kGainColumns - 1) - 1.0, py = 2.0 * r / (kGainRows - 1) - 1.0;
            const double rr = (px * px + py * py) / 2.0;
            for (size_t k = 0; k < 3; ++k)
                t.spatialGainTable.push_back(float(1.0 + kVignetting[k] * rr));
        }
    return t;
}

// ---- Frames

namespace {

// Advances the state by a fixed increment and mixes it with shifts and multiplies; the same
// starting state always yields the same sequence.
uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Standard normal deviates by table look-up: the quantiles of 65536 equal
// slices, so making the large frames costs little more than the small ones.
const std::vector<float>& NormalTable()
{
    // Built once on first use; C++ initialises a function-local static only once even when
    // ForEachRow's threads reach it together.
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (size_t i = 0; i < t.size(); ++i) {
            // Midpoints of 65536 equal probability slices: index i stands for the quantile at (i +
            // 0.5) / 65536.
            const double p = (i + 0.5) / t.size();
            // Acklam's rational approximation of the inverse normal CDF, with one Newton step.
            static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                           1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
            static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                           6.680131188771972e+01, -1.328068155288572e+01};
            static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                           -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
            static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                           3.754408661907416e+00};
            double x;
            // The two tails, below 0.02425 and above 1 - 0.02425, share one rational form in
            // sqrt(-2 log p); the centre uses another in p - 0.5.
            if (p < 0.02425) {
                const double q = std::sqrt(-2 * std::log(p));
                x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                    ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
            } else if (p > 1 - 0.02425) {
                const double q = std::sqrt(-2 * std::log(1 - p));
                x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                    ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
            } else {
                const double q = p - 0.5, r = q * q;
                x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
                    (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
            }
            t[i] = float(x);
        }
        return t;
    }();
    return table;
}

class NormalSource {
public:
    explicit NormalSource(uint64_t seed) : m_State(seed) {}
    // Each SplitMix value yields four 16-bit table indexes, lowest bits first, so one mixing step
    // serves four deviates.
    float Next()
    {
        if (m_iLeft == 0) {
            m_Bits = SplitMix(m_State);
            m_iLeft = 4;
        }
        --m_iLeft;
        const uint16_t index = uint16_t(m_Bits);
        m_Bits >>= 16;
        return NormalTable()[index];
    }

private:
    uint64_t m_State;
    uint64_t m_Bits = 0;
    int m_iLeft = 0;
};

// The fixed column pattern of the sensor's read-out: -3..3 counts per column and channel.
int32_t ColumnPattern(uint32_t x, size_t channel)
{
    // Depends only on column and channel, so the raw and dark frames carry the same pattern and
    // dark subtraction cancels it.
    uint64_t state = 0xC0FFEEull * 31 + x * 3 + channel;
    return int32_t(SplitMix(state) % 7) - 3;
}

uint16_t ClampCount(double v, int32_t top)
{
    // Rounds to the nearest count and clamps to 0..top, e.g. -2.4 becomes 0 and 4100.6 becomes
    // 4000 with top 4000.
    return uint16_t(std::clamp(std::lround(v), 0l, long(top)));
}

struct Frames {
    std::vector<uint16_t> raw, dark;
};

// Calls row(y, gains) for every row, on every core the machine has: the rows
// of a frame are independent (each draws its noise from a seed of its own),
// and the large sizes take tens of seconds on one. gains is a row's worth of
// a thread's own scratch.
template <class Row>
void ForEachRow(int32_t rows, int32_t columns, Row row)
{
    // Rows are handed out one at a time through the shared counter, so no two threads take the
    // same row and rows finish in any order.
    std::atomic<int32_t> next{0};
    const auto work = [&] {
        std::vector<ColorTriple> gains(static_cast<size_t>(columns));
        for (int32_t y = next++; y < rows; y = next++)
            row(y, gains);
    };
    // hardware_concurrency may report 0; the max keeps at least the calling thread, which also
    // works, so there is one helper fewer than the reported cores.
    std::vector<std::thread> helpers(std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (std::thread& helper : helpers)
        helper = std::thread(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

Frames ExposeFrames(const SyntheticTruth& t, const SyntheticOptions& options)
{
    const int32_t W = int32_t(t.storedColumns), H = int32_t(t.storedRows);
    Frames f;
    f.raw.resize(size_t(W) * H * 3);
    f.dark.resize(f.raw.size());
    // Linear sRGB to camera RGB balanced on the native white; the balanced rows sum to 1, so grey
    // stays grey.
    const ColorMatrix9 sensorView = Inverse(kBalancedCamToLinearSrgb);
    // Counts per unit reflectance after the ISO gain, e.g. whiteCounts 4096 at ISO 800 gives 512.
    const double exposure = t.whiteCounts / t.gainRatio;
    ForEachRow(H, W, [&](int32_t y, std::vector<ColorTriple>& gains) {
        // A seed per row from the options' seed and the row index, so the frames do not depend on
        // which thread draws which row.
        NormalSource normal(options.seed * 0x100000001B3ull + uint64_t(y) * 0x9E37ull + 1);
        const bool shieldRow = Inside(t.shieldTop, 0, y) || Inside(t.shieldBottom, 0, y);
        for (int32_t x = 0; x < W; ++x)
            gains[size_t(x)] = t.SpatialGainAt(x, y);
        for (int32_t x = 0; x < W; ++x) {
            // Shielded pixels carry no signal, only dark level, column pattern and read noise,
            // like the dark frame.
            const bool shielded = shieldRow || x < kShieldColumns || x >= W - kShieldColumns;
            ColorTriple signal{};
            if (!shielded) {
                // The scene is sampled in output coordinates; pixels outside the active area take
                // SceneAt's clamped border.
                const ColorTriple seen = Multiply(sensorView, t.SceneAt(x - t.activeArea.left, y - t.activeArea.top));
                // Dividing by the gain table means a correction that multiplies by it recovers the
                // flat scene; e.g. a perfect white lands exposure x sceneNeutral[k] / gain counts
                // above the dark level.
                for (size_t k = 0; k < 3; ++k)
                    signal[k] = exposure * t.sceneNeutral[k] * seen[k] / gains[size_t(x)][k];
            }
            const size_t at = (size_t(y) * W + x) * 3;
            for (size_t k = 0; k < 3; ++k) {
                const double level = kDarkLevel[k] + ColumnPattern(uint32_t(x), k);
                double raw = level + signal[k], dark = level;
                if (options.noise) {
                    // Deviates are drawn in a fixed order, raw then dark for each channel, which
                    // keeps each row's noise reproducible.
                    raw += std::sqrt(kReadVariance[k] + kShotVariance[k] * signal[k]) * normal.Next();
                    dark += std::sqrt(kReadVariance[k]) * normal.Next();
                }
                f.raw[at + k] = ClampCount(raw, kSaturation);
                f.dark[at + k] = ClampCount(dark, kSaturation);
            }
        }
    });
    // Hot pixels are applied after the threads join. The raw lift is capped at saturation but the
    // dark one is not, so where the raw caps, subtraction no longer cancels exactly.
    for (const auto& [x, y] : t.hotPixelsBoth)
        for (size_t k = 0; k < 3; ++k) {
            const size_t at = (size_t(y) * W + x) * 3 + k;
            f.raw[at] = uint16_t(std::min<int32_t>(f.raw[at] + kHotPixelLift, kSaturation));
            f.dark[at] = uint16_t(f.dark[at] + kHotPixelLift);
        }
    // Raw-only pixels read kStuckValue in every channel whatever the scene, while the dark frame
    // stays as exposed there.
    for (const auto& [x, y] : t.hotPixelsRawOnly)
        for (size_t k = 0; k < 3; ++k)
            f.raw[(size_t(y) * W + x) * 3 + k] = kStuckValue;
    return f;
}

std::vector<uint8_t> BytesOf(const std::vector<uint16_t>& samples)
{
    std::vector<uint8_t> bytes(samples.size() * 2);
    // Copies the samples' bytes in the machine's own byte order.
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// ---- Embedded pictures

std::vector<uint8_t> RenderJpeg(const SyntheticTruth& t, uint32_t columns, uint32_t rows)
{
    std::vector<uint8_t> pixels(size_t(columns) * rows * 3);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x) {
            // Nearest scene sample at each picture pixel's centre, e.g. a 221-column thumbnail of
            // a 448-column output samples column int((x + 0.5) x 448 / 221).
            const int32_t sx = int32_t((x + 0.5) * t.outputColumns / columns);
            const int32_t sy = int32_t((y + 0.5) * t.outputRows / rows);
            const ColorTriple linear = t.SceneAt(sx, sy);
            for (size_t k = 0; k < 3; ++k)
                pixels[(size_t(y) * columns + x) * 3 + k] = uint8_t(std::lround(255.0 * SrgbEncode(linear[k])));
        }
    // Three bytes per pixel, rows packed with no padding.
    FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), int32_t(columns), int32_t(rows), int32_t(columns * 3));
    std::vector<uint8_t> jpeg;
    {
        FJPEGImageWriter writer(jpeg, 10, true);
        writer.WriteImage(&pixmap, FHasProperties());
    }
    return jpeg;
}

PdxbImageSpec FrameSection(uint32_t kind, uint32_t format, uint32_t columns, uint32_t rows,
                           const std::vector<uint8_t>& pixels)
{
    // The section takes its columns, rows and row size from the encoder's result, not from the
    // arguments.
    FixedRows stored = EncodeFixedRows(format, columns, rows, pixels);
    PdxbImageSpec section;
    section.kind = kind;
    section.pixelFormat = format;
    section.columns = stored.columns;
    section.rows = stored.rows;
    section.rowSize = stored.rowSize;
    section.data = std::move(stored.data);
    return section;
}

std::u16string Wide(const std::string& text)
{
    // Each byte becomes one UTF-16 unit; every property written here is plain ASCII.
    return std::u16string(text.begin(), text.end());
}

// The capture properties the camera writes.
std::vector<std::pair<std::string, std::string>> CapturePropertyPairs(const SyntheticTruth& t)
{
    const Shot shot = ShotOf(t.shot);
    // e.g. 8000 microseconds gives SHUTTER 0.008 and SH_DESC 1/125; 125000 gives 0.125 and 1/8.
    const double seconds = shot.exposureMicroseconds / 1e6;
    const std::string shutter = "1/" + std::to_string(int(std::lround(1 / seconds)));
    char secondsText[32];
    std::snprintf(secondsText, sizeof secondsText, "%.6g", seconds);
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"CAMMANUF", "TALVO"},
        {"CAMMODEL", "TALVO KT9"},
        {"CAMSERIAL", "00130013"},
        {"FIRMVERS", "1.0"},
        {"TIME", "1718000000"},
        {"ISO", std::to_string(int(t.captureIso))},
        {"EXPTIME", std::to_string(int(shot.exposureMicroseconds))},
        {"SHUTTER", secondsText},
        {"SH_DESC", shutter},
        {"APERTURE", "5.6"},
        {"AP_DESC", "5.6"},
        {"EXPCOMP", "0"},
        {"EXPNET", "0"},
        {"FLENGTH", "50"},
        {"LENSFRANGE", "24-70"},
        {"PMODE", "P"},
        {"AEMODE", "Evaluative"},
        {"AFMODE", "Single"},
        {"DRIVE", "SINGLE"},
        {"FLASH", "OFF"},
        {"FLASHEXPCOMP", "0"},
        {"WB_DESC", t.whiteBalance},
        {"CM_DESC", "Standard"},
        {"COLORSPACE", "sRGB"},
        {"RESOLUTION", std::to_string(t.outputColumns) + "x" + std::to_string(t.outputRows)},
    };
    return pairs;
}

PdxbPropertySpec CaptureProperties(const SyntheticTruth& t)
{
    PdxbPropertySpec section;
    for (const auto& [name, value] : CapturePropertyPairs(t))
        section.pairs.push_back({Wide(name), Wide(value)});
    return section;
}

// Mixes shot, size and seed into two SplitMix values, so the same options always give the same 16
// bytes.
std::array<uint8_t, 16> UniqueIdOf(const SyntheticOptions& options)
{
    uint64_t state = uint64_t(options.shot) * 1000003 + uint64_t(options.size) * 7919 + options.seed;
    std::array<uint8_t, 16> id{};
    const uint64_t a = SplitMix(state), b = SplitMix(state);
    std::memcpy(id.data(), &a, 8);
    std::memcpy(id.data() + 8, &b, 8);
    return id;
}

constexpr uint32_t kCamfileColumns = 1024;

} // namespace

std::vector<std::pair<std::string, std::string>> SyntheticCaptureProperties(const SyntheticTruth& truth)
{
    return CapturePropertyPairs(truth);
}

SyntheticRaw MakeSyntheticRaw(const SyntheticOptions& options)
{
    SyntheticRaw shot;
    // SyntheticCalibration derives its own truth from the same options, so the camera data and the
    // frames agree.
    shot.truth = MakeSyntheticTruth(options);
    const SyntheticTruth& t = shot.truth;
    shot.camdata = BuildCalibration(SyntheticCalibration(options));

    PdxbHeaderSpec header;
    header.version = PdxbVersion(2, 3);
    header.uniqueId = UniqueIdOf(options);
    // The header states the output size, not the stored frame's.
    header.columns = t.outputColumns;
    header.rows = t.outputRows;
    header.rotation = options.rotation;
    PdxbBuilder builder(header);
    builder.AddProperties(CaptureProperties(t));

    PdxbCamfileSpec camfile;
    // The unencoded size in both cases; type 4 carries the Huffman-encoded bytes, type 1 the plain
    // ones.
    camfile.dataLength = uint32_t(shot.camdata.size());
    if (options.plainCamfile) {
        camfile.type = 1;
        camfile.data = shot.camdata;
    } else {
        camfile.type = 4;
        camfile.data = EncodeHuffmanM4Camfile(shot.camdata, kCamfileColumns, 0x200);
    }
    builder.AddCamfile(camfile);

    Frames frames = ExposeFrames(t, options);
    if (options.darkSubtracted) {
        // One signed frame of raw minus dark, which goes negative where noise puts dark above raw;
        // shot.raw and shot.dark stay empty.
        shot.darkSubtractedFrame.resize(frames.raw.size());
        for (size_t i = 0; i < frames.raw.size(); ++i)
            shot.darkSubtractedFrame[i] = int16_t(int32_t(frames.raw[i]) - int32_t(frames.dark[i]));
        std::vector<uint8_t> bytes(shot.darkSubtractedFrame.size() * 2);
        std::memcpy(bytes.data(), shot.darkSubtractedFrame.data(), bytes.size());
        builder.AddImage(FrameSection(3, 29, t.storedColumns, t.storedRows, bytes));
    } else {
        // Otherwise two sections in order, raw then dark, and the count frames are kept in the
        // result.
        builder.AddImage(FrameSection(1, 13, t.storedColumns, t.storedRows, BytesOf(frames.raw)));
        builder.AddImage(FrameSection(0, 13, t.storedColumns, t.storedRows, BytesOf(frames.dark)));
        shot.raw = std::move(frames.raw);
        shot.dark = std::move(frames.dark);
    }

    if (options.previews) {
        const uint32_t previewColumns =
            options.previewColumns > 0 ? options.previewColumns : std::min<uint32_t>(t.outputColumns, 1536);
        const uint32_t previewRows = uint32_t(std::lround(double(t.outputRows) * previewColumns / t.outputColumns));
        shot.previewJpeg = RenderJpeg(t, previewColumns, previewRows);
        builder.AddImage(PdxbEmbeddedPicture(18, previewColumns, previewRows, shot.previewJpeg), kPdxbIma2);
        if (!options.previewOnly) {
            // A fixed 221 x 147 thumbnail unless only the preview is wanted.
            shot.thumbnailJpeg = RenderJpeg(t, 221, 147);
            builder.AddImage(PdxbEmbeddedPicture(18, 221, 147, shot.thumbnailJpeg), kPdxbIma2);
        }
    }
    shot.file = builder.Build();
    return shot;
}

SyntheticTruth WriteSyntheticRaw(const std::filesystem::path& path, const SyntheticOptions& options)
{
    // Returns only the truth; the built container is dropped once written.
    SyntheticRaw shot = MakeSyntheticRaw(options);
    shot.file.WriteTo(path);
    return shot.truth;
}

std::string DescribeTruth(const SyntheticTruth& t)
{
    std::string out;
    char line[512];
    // With no values the text is appended as is, without printf formatting; otherwise each line is
    // formatted into the 512-byte buffer, which truncates longer lines.
    const auto add = [&]<class... Values>(const char* format, Values... values) {
        if constexpr (sizeof...(Values) == 0) {
            out += format;
        } else {
            std::snprintf(line, sizeof line, format, values...);
            out += line;
        }
    };
    add("shot %s, white balance \"%s\", illuminant %s, ISO %g (gain ratio %g), exposure %g s\n",
        ShotName(t.shot).c_str(), t.whiteBalance.c_str(), t.illuminant.c_str(), t.captureIso, t.gainRatio,
        t.exposureSeconds);
    add("stored %u x %u, output %u x %u at (%d, %d) of the stored frame\n", t.storedColumns, t.storedRows,
        t.outputColumns, t.outputRows, t.activeArea.left, t.activeArea.top);
    add("scene neutral %.6f %.6f %.6f, native neutral %.6f %.6f %.6f, white counts %.3f\n", t.sceneNeutral[0],
        t.sceneNeutral[1], t.sceneNeutral[2], t.nativeNeutral[0], t.nativeNeutral[1], t.nativeNeutral[2],
        t.whiteCounts);
    const ColorMatrix9& m = t.camToXYZ;
    add("CamToXYZ %.6f %.6f %.6f / %.6f %.6f %.6f / %.6f %.6f %.6f\n", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
        m[8]);
    add("patch: left top right bottom (output, right and bottom exclusive); sRGB 0..255; L a b\n");
    // Patches then counterparts, with rectangles in output pixels and sRGB scaled to 0..255.
    for (const std::vector<ChartPatch>* set : {&t.patches, &t.counterparts})
        for (const ChartPatch& p : *set)
            add("%-14s %5d %5d %5d %5d  %6.2f %6.2f %6.2f  %7.3f %7.3f %7.3f\n", p.name.c_str(), p.rect.left,
                p.rect.top, p.rect.right, p.rect.bottom, 255 * p.srgb[0], 255 * p.srgb[1], 255 * p.srgb[2], p.lab[0],
                p.lab[1], p.lab[2]);
    const auto rect = [&](const char* name, const FIntRect& r) {
        add("%-14s %5d %5d %5d %5d\n", name, r.left, r.top, r.right, r.bottom);
    };
    rect("gradient", t.gradient);
    rect("edge", t.edge);
    rect("detail", t.detail);
    rect("highlight", t.highlight);
    return out;
}

} // namespace testsupport
