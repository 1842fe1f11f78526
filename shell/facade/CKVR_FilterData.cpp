/*
 * Copy, clone, reset and comparison of the raw-file settings record, with TakeFileChoices moving
 * the white balance, colour mode and noise fields between records so comparisons can ignore them.
 */
#include "shell/facade/CKVR_FilterData.h"

#include "shell/facade/KVR_Adjustments.h"

void CKVR_FilterData::CopyFrom(const CET_FilterData* other)
{
    // Other record types, and a null pointer, go to the base's CopyFrom; a copy onto itself is
    // skipped.
    if (const auto* raw = dynamic_cast<const CKVR_FilterData*>(other)) {
        if (raw != this)
            *this = *raw;
    } else {
        CET_FilterData::CopyFrom(other);
    }
}

CET_FilterData* CKVR_FilterData::Clone() const
{
    auto* copy = new CKVR_FilterData;
    copy->CopyFrom(this);
    return copy;
}

void CKVR_FilterData::Delete()
{
    delete this;
}

void CKVR_FilterData::Reset()
{
    *this = CKVR_FilterData();
}

bool CKVR_FilterData::IsSet() const
{
    // A new record given this one's auto flag, name and noise fields, so any other difference,
    // white balance and colour mode included, counts as set.
    CKVR_FilterData unset;
    unset.m_nAuto = m_nAuto;
    unset.m_strName = m_strName;
    unset.m_nNoiseReduction = m_nNoiseReduction;
    for (const KVRAdjustment& strength : kKVRNoiseStrengths)
        unset.*strength.rawField = this->*strength.rawField;
    return !(*this == unset);
}

bool CKVR_FilterData::IsEqual(const CET_FilterData* other, int compareNames) const
{
    const auto* raw = dynamic_cast<const CKVR_FilterData*>(other);
    if (!raw)
        return false;
    // The copy takes this record's file choices, and its name unless compareNames is 1, so only
    // the rest decides; another record type never compares equal.
    CKVR_FilterData aligned = *raw;
    aligned.TakeFileChoices(*this);
    if (compareNames != 1)
        aligned.m_strName = m_strName;
    return *this == aligned;
}

void CKVR_FilterData::TakeFileChoices(const CKVR_FilterData& from)
{
    m_nWhiteBalance = from.m_nWhiteBalance;
    m_nColorMode = from.m_nColorMode;
    m_nNoiseReduction = from.m_nNoiseReduction;
    for (const KVRAdjustment& strength : kKVRNoiseStrengths)
        this->*strength.rawField = from.*strength.rawField;
}

void CKVR_FilterData::ForgetFileChoices()
{
    TakeFileChoices(CKVR_FilterData());
}
