// The adjustment rows against the settings records: the field each row names
// is copied, reset, compared and counted as set as its group asks (a picture
// adjustment, or a noise strength, which is the file's own choice), and every
// byte of a record belongs to a field that a row or the lists of the records'
// other fields below name, so that a field added to a record, of whatever
// type and wherever it stands, cannot go without its row.

#include "shell/facade/KVR_Adjustments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

// The fields that are not adjustments: every picture's record has the
// automatic flag, the colour densities and the name, the raw file's record
// the file's choices other than the noise strengths.
constexpr auto kOtherPictureFields =
    std::tuple{&CET_FilterData::m_nAuto, &CET_FilterData::m_nCyan, &CET_FilterData::m_nMagenta,
               &CET_FilterData::m_nYellow, &CET_FilterData::m_strName};
constexpr auto kOtherRawFields =
    std::tuple{&CKVR_FilterData::m_nWhiteBalance, &CKVR_FilterData::m_nColorMode, &CKVR_FilterData::m_nNoiseReduction};

// Keeps the compiler from taking the bytes before and after a construction
// for dead (GCC drops stores to storage an object is then made in).
void KeepBytes(void* bytes)
{
    asm volatile("" : : "r"(bytes) : "memory");
}

// Which bytes of a record its constructor writes: the record made in storage
// filled with one pattern and again in storage filled with another; a byte
// that ends the same both times was written. Every field has its initial
// value, so every field writes some of its bytes.
template <class Record>
std::vector<bool> BytesTheConstructorWrites()
{
    std::array<std::array<unsigned char, sizeof(Record)>, 2> made{};
    const unsigned char patterns[] = {0x5a, 0xa5};
    for (std::size_t i = 0; i < made.size(); ++i) {
        alignas(Record) unsigned char storage[sizeof(Record)];
        std::memset(storage, patterns[i], sizeof storage);
        KeepBytes(storage);
        Record* record = new (storage) Record;
        KeepBytes(storage);
        std::memcpy(made[i].data(), storage, sizeof storage);
        record->~Record();
    }
    std::vector<bool> written(sizeof(Record));
    for (std::size_t b = 0; b < written.size(); ++b)
        written[b] = made[0][b] == made[1][b];
    return written;
}

// The fields of a record that the rows and lists name, as byte ranges, with
// the table pointer of a polymorphic record (the first bytes).
template <class Record>
class NamedFields {
public:
    NamedFields()
    {
        if constexpr (std::is_polymorphic_v<Record>)
            m_Ranges.push_back({0, sizeof(void*), alignof(void*)});
    }
    template <class Owner, class Field>
    void Name(Field Owner::*field)
    {
        const auto* start = reinterpret_cast<const unsigned char*>(&(m_Record.*field));
        const auto offset = static_cast<std::size_t>(start - reinterpret_cast<const unsigned char*>(&m_Record));
        m_Ranges.push_back({offset, sizeof(Field), alignof(Field)});
    }
    template <class Fields>
    void NameAll(const Fields& fields)
    {
        std::apply([&](auto... field) { (Name(field), ...); }, fields);
    }
    // The fields of the rows that the record has.
    void NameRows()
    {
        for (const KVRAdjustment& row : kKVRAdjustments) {
            if (row.commonField)
                Name(row.commonField);
            else if constexpr (std::is_base_of_v<CKVR_FilterData, Record>)
                Name(row.rawField);
        }
    }

    // What no named field accounts for: bytes the constructor writes outside
    // them, and room between them or after the last that the compiler did not
    // need for alignment (where a field without an initial value lies). Empty
    // when every field is named.
    std::string Unnamed() const
    {
        std::ostringstream out;
        std::vector<bool> named(sizeof(Record));
        for (const Range& range : m_Ranges)
            std::fill_n(named.begin() + static_cast<std::ptrdiff_t>(range.offset), range.size, true);
        const std::vector<bool> written = BytesTheConstructorWrites<Record>();
        for (std::size_t b = 0; b < named.size(); ++b) {
            if (!written[b] || named[b])
                continue;
            const std::size_t first = b;
            while (b + 1 < named.size() && written[b + 1] && !named[b + 1])
                ++b;
            out << " bytes " << first << " to " << b << " are written by the constructor;";
        }
        std::vector<Range> ordered = m_Ranges;
        std::sort(ordered.begin(), ordered.end(), [](const Range& a, const Range& b) { return a.offset < b.offset; });
        std::size_t end = 0;
        for (const Range& range : ordered) {
            if (range.offset != AlignedUp(end, range.alignment))
                out << " bytes " << end << " to " << range.offset - 1 << " lie before a named field;";
            end = std::max(end, range.offset + range.size);
        }
        if (sizeof(Record) != AlignedUp(end, alignof(Record)))
            out << " bytes " << end << " to " << sizeof(Record) - 1 << " lie after the last named field;";
        return out.str();
    }

private:
    struct Range {
        std::size_t offset, size, alignment;
    };
    static std::size_t AlignedUp(std::size_t offset, std::size_t alignment)
    {
        return (offset + alignment - 1) / alignment * alignment;
    }

    const Record m_Record{};
    std::vector<Range> m_Ranges;
};

struct RecordDeleter {
    void operator()(CET_FilterData* record) const { record->Delete(); }
};
using RecordPtr = std::unique_ptr<CET_FilterData, RecordDeleter>;

constexpr int32_t kValue = 37;

// How many of the int fields of the list hold kValue in the record.
template <class Fields>
int IntsHolding(const CKVR_FilterData& record, const Fields& fields)
{
    const auto holds = [&](auto field) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(record.*field)>, int32_t>)
            return record.*field == kValue ? 1 : 0;
        return 0;
    };
    return std::apply([&](auto... field) { return (0 + ... + holds(field)); }, fields);
}

} // namespace

TEST(KVR_AdjustmentsTest, EveryRowsFieldIsCopiedResetComparedAndCountedAsItsGroupAsks)
{
    const CKVR_FilterData fresh;
    for (const KVRAdjustment& row : kKVRAdjustments) {
        SCOPED_TRACE(row.Core().key);
        // The noise strengths come after the picture adjustments.
        const bool picture = row.id < kIPChromaNoise;
        CKVR_FilterData changed;
        row.FieldOf(changed) = kValue;

        CKVR_FilterData copied;
        copied.CopyFrom(&changed);
        EXPECT_EQ(row.FieldOf(copied), kValue) << "copied";
        const RecordPtr clone(static_cast<const CET_FilterData&>(changed).Clone());
        EXPECT_EQ(row.FieldOf(dynamic_cast<const CKVR_FilterData&>(*clone)), kValue) << "cloned";
        const CKVR_FilterData constructed(changed);
        EXPECT_EQ(row.FieldOf(constructed), kValue) << "copy-constructed";

        // A changed picture adjustment is a modified setting; a noise strength
        // is written into the file itself and left out of the comparison.
        EXPECT_EQ(changed.IsEqual(&fresh, 0), !picture);
        EXPECT_EQ(fresh.IsEqual(&changed, 0), !picture);
        EXPECT_EQ(changed.IsSet(), picture);
        EXPECT_FALSE(changed == fresh) << "the whole comparison sees every field";

        // A preset keeps the file's choices of the picture it is applied to.
        CKVR_FilterData preset;
        preset.TakeFileChoices(changed);
        EXPECT_EQ(row.FieldOf(preset) == kValue, !picture) << "taken as the file's choice";
        preset.ForgetFileChoices();
        EXPECT_TRUE(preset == fresh) << "the file's choices forgotten";

        changed.Reset();
        EXPECT_TRUE(changed == fresh) << "reset";

        if (!row.commonField)
            continue;
        // Every picture's record has the field and treats it alike.
        CET_FilterData plain;
        plain.*row.commonField = kValue;
        const CET_FilterData plainFresh;
        EXPECT_FALSE(plain.IsEqual(&plainFresh, 0));
        EXPECT_TRUE(plain.IsSet());
        CET_FilterData plainCopy;
        plainCopy.CopyFrom(&plain);
        EXPECT_EQ(plainCopy.*row.commonField, kValue) << "copied between plain records";
        CKVR_FilterData fromPlain;
        fromPlain.CopyFrom(&plain);
        EXPECT_EQ(row.FieldOf(fromPlain), kValue) << "copied from a plain record";
        plain.Reset();
        EXPECT_TRUE(plain == plainFresh) << "reset";
    }
}

TEST(KVR_AdjustmentsTest, EveryRowHasItsOwnField)
{
    for (const KVRAdjustment& row : kKVRAdjustments) {
        SCOPED_TRACE(row.Core().key);
        CKVR_FilterData record;
        row.FieldOf(record) = kValue;
        int found = 0;
        for (const KVRAdjustment& other : kKVRAdjustments)
            found += other.FieldOf(record) == kValue ? 1 : 0;
        found += IntsHolding(record, kOtherPictureFields) + IntsHolding(record, kOtherRawFields);
        EXPECT_EQ(found, 1);
    }
}

TEST(KVR_AdjustmentsTest, EveryFieldOfTheRecordsHasItsRow)
{
    NamedFields<CET_FilterData> picture;
    picture.NameRows();
    picture.NameAll(kOtherPictureFields);
    EXPECT_EQ(picture.Unnamed(), "") << "CET_FilterData has a field that no row names: an adjustment needs its row in "
                                        "kKVRAdjustments, another field its place in kOtherPictureFields";

    NamedFields<CKVR_FilterData> raw;
    raw.NameRows();
    raw.NameAll(kOtherPictureFields);
    raw.NameAll(kOtherRawFields);
    EXPECT_EQ(raw.Unnamed(), "") << "CKVR_FilterData has a field that no row names: an adjustment needs its row in "
                                    "kKVRAdjustments, another field its place in kOtherRawFields";
}
