/*
 * Holds one record of filter settings. Reset, IsSet and IsEqual all work by comparing against a
 * default-built or aligned copy with operator==. Colour gains are stored as cyan, magenta and
 * yellow fields. Adjustment fields are hundredths of the engine's values.
 */
#include "toolkit/records/CET_FilterData.h"

#include "foundation/FColorAdjust.h"

#include <cmath>
#include <limits>

void CET_FilterData::CopyFrom(const CET_FilterData* other)
{
    if (other && other != this)
        *this = *other; // this type's part only, when either is a raw-file record
}

CET_FilterData* CET_FilterData::Clone() const
{
    // Heap-allocated, so the caller releases it with Delete.
    CET_FilterData* copy = new CET_FilterData;
    copy->CopyFrom(this);
    return copy;
}

void CET_FilterData::Delete()
{
    // Valid only for a heap-allocated record, such as one from Clone.
    delete this;
}

void CET_FilterData::Reset()
{
    *this = CET_FilterData();
}

// Auto and name are carried into the default record, so those two alone never count as set.
bool CET_FilterData::IsSet() const
{
    CET_FilterData unset;
    unset.m_nAuto = m_nAuto;
    unset.m_strName = m_strName;
    return !(*this == unset);
}

bool CET_FilterData::IsEqual(const CET_FilterData* other, int compareName) const
{
    if (!other) {
        return false;
    }
    CET_FilterData aligned = *other;
    // Names are compared only when compareName is 1.
    if (compareName != 1)
        aligned.m_strName = m_strName;
    return *this == aligned;
}

void CET_FilterData::GetColorGains(double& red, double& green, double& blue) const
{
    CMYToColorGain(m_nCyan, m_nMagenta, m_nYellow, red, green, blue);
}

void CET_FilterData::SetColorGains(double red, double green, double blue)
{
    int cyan = 0, magenta = 0, yellow = 0;
    ColorGainToCMY(red, green, blue, cyan, magenta, yellow);
    m_nCyan = cyan;
    m_nMagenta = magenta;
    m_nYellow = yellow;
}

// Example: a field of 250 gives 2.5.
double AdjustmentToEngine(std::int32_t field)
{
    return field / 100.0;
}

// NaN gives 0, out-of-range values clamp to the int32 limits, and the rest truncate toward zero:
// 0.257 gives 25 and −0.257 gives −25.
std::int32_t AdjustmentFromEngine(double value)
{
    const double scaled = value * 100.0;
    if (std::isnan(scaled)) {
        return 0;
    }
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    if (scaled <= kLow) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (scaled >= kHigh) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(scaled);
}
