/*
 * Answers data-retriever requests for PDXb container files. Route decides whether a kind runs in
 * the caller's thread or on the load thread, and HandleRequest opens a fresh reader for each
 * request and dispatches by kind. Image and camfile loads publish their descriptions first, then
 * copy data into the caller's pixmap or buffer, which cancellation can stop part way. Property
 * reads merge the reader's values, header name overrides, extended data and the unique ID into the
 * tree. Property changes open a writer on the file and write extended data so that each type keeps
 * at most one slot.
 */
#include "fileio/loaders/PDXbLoader.h"

#include "fileio/RawPropertyKeys.h"
#include "fileio/loaders/FDataRetrieverRequest.h"
#include "fileio/container/PdxbImageIO.h"
#include "foundation/FAssert.h"
#include "foundation/FColorAdjust.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"

#include <algorithm>
#include <cfloat>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Prefixes the error texts built by RunLoaderRequest and NullPropTreeOutcome for this loader.
constexpr const char* kLoaderName = "PDXbLoader";

// Extended-data types with the word the update error names and the property
// key the value is published under (colour-adjust factors have no key of their
// own: the three make one text).
struct ExtDataField {
    // The container's extended-data type code, compared against each slot's type.
    int type;
    // The word a failed update names in the modify error text.
    const char* updateName;
    // Null for the colour-adjust entries, so they are never read or written one by one through a
    // property key.
    const char* propertyKey;
};

// Table order is the order ModifyProperties writes the settings in, so the first failing entry
// stops every entry after it.
constexpr ExtDataField kScalarExtData[] = {
    {PDXB_EXT_EXPOSURE, "EXPOSURE", kRpExposureCompensation},
    {PDXB_EXT_CONTRAST, "CONTRAST", kRpContrast},
    {PDXB_EXT_SHADOW, "SHADOW", kRpShadow},
    {PDXB_EXT_HIGHLIGHT, "HIGHLIGHT", kRpHighlight},
    {PDXB_EXT_SATURATION, "SATURATION", kRpSaturation},
    {PDXB_EXT_SHARPNESS, "SHARPNESS", kRpSharpness},
    {PDXB_EXT_FILLFLASH, "FILLFLASH", kRpFillFlash},
    {PDXB_EXT_CHROMANOISE, "CHROMANOISE", kRpChromaNoise},
    {PDXB_EXT_LUMANOISE, "LUMANOISE", kRpLumaNoise},
};

// Indexed by channel in ModifyProperties: 0 red, 1 green, 2 blue, matching the order of the parsed
// gains.
constexpr ExtDataField kColorAdjustExtData[] = {
    {PDXB_EXT_COLOR_ADJ_RED, "COLOR ADJ RED", nullptr},
    {PDXB_EXT_COLOR_ADJ_GREEN, "COLOR ADJ GREEN", nullptr},
    {PDXB_EXT_COLOR_ADJ_BLUE, "COLOR ADJ BLUE", nullptr},
};

// Linear search of the scalar table only. Colour-adjust types, free slots and unknown types all
// get null, which sends PublishExtData on to its colour branch.
const char* ScalarExtDataKey(int type)
{
    for (const ExtDataField& field : kScalarExtData)
        if (field.type == type)
            return field.propertyKey;
    return nullptr;
}

// The raw image kinds of the container mapped to the managers' image kind codes.
int ImageKindCode(uint32_t sectionKind)
{
    // Example: section kind 3 gives code 3 and kind 0 gives code 2. Any other value, such as 7,
    // gives 0, which LoadImage treats as "describe but load no pixels".
    switch (sectionKind) {
    case 0:
        return 2; // dark frame
    case 1:
        return 1; // raw frame
    case 2:
        return 4; // embedded preview
    case 3:
        return 3; // dark-subtracted frame
    default:
        return 0;
    }
}

// The header's name overrides what the camera recorded; the recorded value
// stays visible under the ORIG key.
void PublishNameOverride(FPropTree& tree, const char* key, const char* origKey, const char* headerName,
                         const char* defaultOrig)
{
    // A null header name counts as empty. Example: a recorded value of Daylight with header Cloudy
    // leaves WB_DESC_ORIG=Daylight and WB_DESC=Cloudy. With no recorded pair and header Cloudy,
    // the result is WB_DESC=Cloudy and WB_DESC_ORIG set to the default. With neither, the tree is
    // left unchanged.
    const FString header = headerName ? WideFromSystemText(headerName) : FString();
    if (FPropPair* recorded = tree.FindPair(FString(key))) {
        recorded->m_sKey = FString(origKey);
        // The value is copied before AddPair, so it does not depend on the renamed pair surviving
        // the insertion.
        const FString value = header.GetLength() > 0 ? header : recorded->m_sValue;
        tree.AddPair(FString(key), value);
    } else if (header.GetLength() > 0) {
        tree.AddPair(FString(key), header);
        tree.AddPair(FString(origKey), FString(defaultOrig));
    }
}

void PublishExtData(const FPdxbImageReader& reader, FPropTree& tree)
{
    const int slots = reader.GetExtDataCount();
    if (slots <= 0)
        return;
    // A value of -1 marks a channel the file has no slot for.
    double factors[3] = {-1.0, -1.0, -1.0};
    for (int slot = 0; slot < slots; ++slot) {
        const int type = reader.GetExtDataType(slot);
        const double value = reader.GetExtDataValue(slot);
        if (const char* key = ScalarExtDataKey(type))
            tree.SetDouble(FString(key), value);
        else if (type >= PDXB_EXT_COLOR_ADJ_RED && type <= PDXB_EXT_COLOR_ADJ_BLUE)
            factors[type - PDXB_EXT_COLOR_ADJ_RED] = value;
    }
    // A zero in any channel turns all three into 1.0. For example, 0, 1.2, 1.1 becomes 1, 1, 1,
    // and this happens even when another channel was still at -1.
    if (factors[0] == 0.0 || factors[1] == 0.0 || factors[2] == 0.0)
        factors[0] = factors[1] = factors[2] = 1.0;
    // The text is published only when all three channels hold a value, either read from the file
    // or set by the reset above.
    if (factors[0] != -1.0 && factors[1] != -1.0 && factors[2] != -1.0) {
        FString text;
        FormatColorAdjust(factors[0], factors[1], factors[2], text);
        tree.SetValue(FString(kRpColorAdjust), text);
    }
}

// Writes two uppercase hex digits per byte, so bytes 0x0A 0xFF give "0AFF" and 16 bytes give 32
// characters.
FString HexText(const uint8_t* bytes, int count)
{
    FNarrowString text;
    for (int i = 0; i < count; ++i)
        text += FNarrowString("%02X", static_cast<unsigned>(bytes[i])).GetText();
    return FString(text.GetText());
}

// The UTF-8 form the header's 8-bit name fields hold; null when the text is
// not valid UTF-16, which the writer then refuses.
std::unique_ptr<char[]> HeaderNameText(const FString& text)
{
    return WideToAnsi(text.GetText());
}

// Out-of-range doubles saturate instead of overflowing the float: 1e39 becomes FLT_MAX and -1e39
// becomes -FLT_MAX.
float ClampToFloat(double value)
{
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

// C++ % keeps the sign of the dividend, hence the second step: -90 gives 270, 450 gives 90 and 720
// gives 0.
int64_t NormalisedRotation(int64_t degrees)
{
    degrees %= 360;
    return degrees < 0 ? degrees + 360 : degrees;
}

} // namespace

// HandleRequest converts to a handler that takes only the request, so it is a static member and
// uses no loader state.
PDXbLoader::PDXbLoader() : FThreadedLoader(kLoaderName, &PDXbLoader::HandleRequest) {}

FILoader* CreatePDXbLoader()
{
    return new PDXbLoader();
}

// Only an image request that carries a pixmap, or a camfile request, goes to the load thread. A
// camfile request is queued even when its buffer is null and it only asks for the size. Unknown
// kinds are refused without opening the file.
void PDXbLoader::Route(FDataRetrieverRequest& request)
{
    switch (request.m_iKind) {
    case LOADER_REQUEST_LOAD_IMAGE:
        RunOrQueueImage(request);
        break;
    case LOADER_REQUEST_LOAD_CAMFILE:
    case LOADER_REQUEST_LOAD_CAMB_FILE:
        m_LoadThread.QueueRequest(request);
        break;
    case LOADER_REQUEST_COUNT_IMAGES:
    case LOADER_REQUEST_GET_PROPERTIES:
    case LOADER_REQUEST_MODIFY_PROPERTIES:
    case LOADER_REQUEST_GET_UNIQUE_ID:
        m_LoadThread.RunNow(request);
        break;
    default:
        Refuse(request, "PDXbLoader:Request - invalid request.");
        break;
    }
}

FLoaderOutcome PDXbLoader::HandleRequest(FDataRetrieverRequest& request)
{
    // The reader is created inside the body, so a failure to open the file is mapped by
    // RunLoaderRequest like any other read failure. The reader is also destroyed before the
    // outcome is published.
    return RunLoaderRequest<FExceptionPdxbReader>(kLoaderName, request, [&request](FLoaderOutcome& outcome) {
        auto reader = std::make_unique<FPdxbImageReader>(request.m_sURL);
        switch (request.m_iKind) {
        case LOADER_REQUEST_COUNT_IMAGES:
            // Kind 0 returns the image count in the index word.
            request.SetIndexWord(reader->GetImageCount());
            outcome = FLoaderOutcome::Done();
            break;
        case LOADER_REQUEST_LOAD_IMAGE:
            outcome = LoadImage(*reader, request);
            break;
        case LOADER_REQUEST_LOAD_CAMFILE:
        case LOADER_REQUEST_LOAD_CAMB_FILE:
            outcome = LoadCamfile(*reader, request);
            break;
        case LOADER_REQUEST_GET_PROPERTIES:
            outcome = GetProperties(*reader, request);
            break;
        case LOADER_REQUEST_MODIFY_PROPERTIES:
            // The file is rewritten in place; no read handle stays open on it.
            reader.reset();
            outcome = ModifyProperties(request);
            break;
        case LOADER_REQUEST_GET_UNIQUE_ID:
            outcome = priGetUniqueID(*reader, request);
            break;
        default:
            outcome = FLoaderOutcome::Error(LOADER_ERROR_BAD_REQUEST, "PDXbLoader:HandleRequest - invalid request.");
            break;
        }
    });
}

FLoaderOutcome PDXbLoader::LoadImage(FPdxbImageReader& reader, FDataRetrieverRequest& request)
{
    // The index travels in a 32-bit word.
    const int index = static_cast<int32_t>(request.GetIndexWord());
    try {
        uint32_t columns = 0, rows = 0, sectionKind = 0;
        int32_t pixelType = 0;
        // The description is written before the pixmap is checked, so a description-only request
        // still gets columns, rows, pixel type and kind. Writing the rows also clears the camfile
        // buffer size.
        reader.GetImageInfo(index, columns, rows, pixelType, sectionKind);
        const int kindCode = ImageKindCode(sectionKind);
        request.SetFirstSizeWord(columns);
        request.SetSecondSizeWord(rows);
        request.SetPixelType(pixelType);
        request.SetImageKind(kindCode);

        FPixmap* pixmap = request.GetPixmap();
        // A not-loadable section ends as done with no pixels, even when a pixmap was supplied; the
        // caller reads image kind 0.
        if (!pixmap || kindCode == 0)
            return FLoaderOutcome::Done();
        // GetImage reports progress into the request and polls the cancel flag between rows; false
        // means the image is not complete.
        const bool complete = reader.GetImage(index, pixmap, request.GetProgressStorage(), &request.m_bCancel);
        // The damaged flag is set whether or not the load completed.
        request.m_bPixelsDamaged = reader.WasImageDamaged();
        if (complete)
            return FLoaderOutcome::Done();
        // An incomplete read ends as cancelled only when the cancel flag is set; otherwise it is
        // error 8.
        if (request.IsCancelled())
            return FLoaderOutcome::Cancelled();
        return FLoaderOutcome::Error(LOADER_ERROR_READER_EXCEPTION,
                                     "PDXbLoader:LoadImage - error while reading image data");
    } catch (const FExceptionIndexOutOfRange&) {
        return FLoaderOutcome::Error(LOADER_ERROR_BAD_REQUEST,
                                     FNarrowString("PDXbLoader:LoadImage index %d", index).GetText());
    }
}

FLoaderOutcome PDXbLoader::LoadCamfile(FPdxbImageReader& reader, FDataRetrieverRequest& request)
{
    const int count = reader.GetCamfileCount();
    if (count <= 0)
        return FLoaderOutcome::Error(LOADER_ERROR_NOT_IN_FILE,
                                     "PDXbLoader:LoadCamfile - no camfiles found in this file.");

    // Camfile kind 1 is a camera-data container, 0 a plain type-0 camfile.
    const int32_t wantedKind = request.m_iKind == LOADER_REQUEST_LOAD_CAMB_FILE ? 1 : 0;
    for (int index = 0; index < count; ++index) {
        uint32_t size = 0;
        int32_t kind = -1;
        reader.GetCamfileInfo(index, size, kind);
        // The size is written for every camfile examined, so on a match the index word holds the
        // matching camfile's size.
        request.SetIndexWord(size);
        if (kind != wantedKind)
            continue;
        // The output code is 1 for a plain camfile and 2 for a camera-data camfile.
        request.SetFirstSizeWord(wantedKind + 1);

        uint8_t* buffer = request.GetCamfileBuffer();
        // A null buffer means the caller wants only the size, which is already in the index word.
        if (!buffer)
            return FLoaderOutcome::Done();
        // The caller sized its buffer by an earlier request; a file that has
        // grown since then is a failed read, never a write past the buffer.
        // The index word already tells the caller the size it needs now.
        if (size > request.GetCamfileBufferSize())
            return FLoaderOutcome::Error(LOADER_ERROR_READER_EXCEPTION,
                                         "PDXbLoader:LoadCamfile - error reading camfile.");
        // A short delivery is checked below: it ends as cancelled if the cancel flag is set, and
        // as error 8 otherwise.
        const uint32_t delivered =
            reader.ReadCamfile(index, buffer, size, request.GetProgressStorage(), &request.m_bCancel);
        if (delivered >= size)
            return FLoaderOutcome::Done();
        if (request.IsCancelled())
            return FLoaderOutcome::Cancelled();
        return FLoaderOutcome::Error(LOADER_ERROR_READER_EXCEPTION, "PDXbLoader:LoadCamfile - error reading camfile.");
    }
    // The file has camfiles, but none of the wanted kind.
    return FLoaderOutcome::Error(LOADER_ERROR_NOT_IN_FILE,
                                 "PDXbLoader:LoadCamfile - no camfile of the requested type found.");
}

FLoaderOutcome PDXbLoader::GetProperties(FPdxbImageReader& reader, FDataRetrieverRequest& request)
{
    FPropTree* tree = request.GetPropTree();
    if (!tree)
        return NullPropTreeOutcome(kLoaderName);

    reader.GetProperties(tree);
    const uint32_t rotation = reader.GetRotation();
    tree->SetInt(FString("MARKBITS"), static_cast<int>(reader.GetMarkBits()));
    tree->SetInt(FString("ROTATION"), static_cast<int>(rotation));
    tree->SetInt(FString("PROCESSABLE"), 1);
    PublishNameOverride(*tree, "WB_DESC", "WB_DESC_ORIG", reader.GetWhiteBalance(), "Auto");
    PublishNameOverride(*tree, "CM_DESC", "CM_DESC_ORIG", reader.GetColorMode(), "Standard");

    uint32_t columns = 0, rows = 0;
    reader.GetImageSize(columns, rows);
    // The size is published as the image is shown: a 6000x4000 image at rotation 90 gets COLS 4000
    // and ROWS 6000. At 0 or 180 it keeps 6000x4000.
    if (rotation == 90 || rotation == 270)
        std::swap(columns, rows);
    tree->SetInt(FString("COLS"), static_cast<int>(columns));
    tree->SetInt(FString("ROWS"), static_cast<int>(rows));

    PublishExtData(reader, *tree);
    // Ends with the unique ID, so a property read also gets UNIQUEID. The tree was already
    // checked, so this call's own null check does not fail here.
    return priGetUniqueID(reader, request);
}

FLoaderOutcome PDXbLoader::priGetUniqueID(FPdxbImageReader& reader, FDataRetrieverRequest& request)
{
    FPropTree* tree = request.GetPropTree();
    if (!tree)
        return NullPropTreeOutcome(kLoaderName);
    // The reader's 16-byte ID becomes 32 hex characters, published under both keys.
    const FString id = HexText(reader.GetUniqueID(), 16);
    tree->AddPair(FString("UNIQUEID"), id);
    tree->AddPair(FString(kRpUniqueID), id);
    return FLoaderOutcome::Done();
}

FLoaderOutcome PDXbLoader::ModifyProperties(FDataRetrieverRequest& request)
{
    const FPropTree* tree = request.GetPropTree();
    if (!tree)
        return NullPropTreeOutcome(kLoaderName);

    // Every setting is gathered before the writer is opened. A tree with none of them ends as done
    // without touching the file.
    const FString* rotation = tree->GetValue(FString("ROTATION"), nullptr);
    bool hasMarkBits = false;
    const int markBits = tree->GetInt(FString("MARKBITS"), 0, &hasMarkBits);
    const FString* whiteBalance = tree->GetValue(FString("WB_DESC"), nullptr);
    const FString* colorMode = tree->GetValue(FString("CM_DESC"), nullptr);
    struct ScalarSetting {
        const ExtDataField* field;
        double value;
        bool present;
    };
    std::vector<ScalarSetting> scalars;
    bool anyScalar = false;
    for (const ExtDataField& field : kScalarExtData) {
        ScalarSetting setting{&field, 0.0, false};
        // GetDouble reports whether the key exists, so a present value of 0.0 is still written.
        setting.value = tree->GetDouble(FString(field.propertyKey), 0.0, &setting.present);
        anyScalar = anyScalar || setting.present;
        scalars.push_back(setting);
    }
    const FString* colorAdjust = tree->GetValue(FString(kRpColorAdjust), nullptr);
    if (!rotation && !hasMarkBits && !whiteBalance && !colorMode && !anyScalar && !colorAdjust)
        return FLoaderOutcome::Done();

    FPdxbImageWriter writer(request.m_sURL, 0, 0, true);
    std::vector<std::string> failures;
    // Both names are always tried. A failure of either one skips every later write, including mark
    // bits, rotation, scalars and colour adjust.
    if (whiteBalance && !writer.SetWhiteBalance(HeaderNameText(*whiteBalance).get()))
        failures.push_back("WHITE BALANCE");
    if (colorMode && !writer.SetColorMode(HeaderNameText(*colorMode).get()))
        failures.push_back("COLOR MODE");

    if (failures.empty()) {
        if (hasMarkBits)
            writer.SetMarkBits(static_cast<uint32_t>(markBits));
        if (rotation) {
            // A leading sign makes the rotation relative. For example, "+90" on a current 270
            // gives 360, normalised to 0, and "-90" on a current 0 gives 270. An unsigned "90"
            // sets 90 directly.
            int64_t degrees = tree->GetInt(FString("ROTATION"), 0);
            const char16_t first = rotation->GetLength() > 0 ? rotation->GetText()[0] : u'\0';
            if (first == u'+' || first == u'-')
                degrees += writer.GetRotation();
            writer.SetRotation(static_cast<uint32_t>(NormalisedRotation(degrees)));
        }
        // Scalars are written in table order, and the first failure stops the rest, so the error
        // names at most one scalar.
        for (const ScalarSetting& setting : scalars) {
            if (setting.present && !priSetPDXbExtData(writer, setting.field->type, setting.value)) {
                failures.push_back(setting.field->updateName);
                break;
            }
        }
    }
    // The gains are written only if nothing else failed, channel by channel, and the first failure
    // stops the rest.
    if (failures.empty() && colorAdjust) {
        FDoubleTriple gains;
        ParseColorAdjust(gains, colorAdjust->GetText());
        for (int channel = 0; channel < 3; ++channel) {
            const ExtDataField& field = kColorAdjustExtData[channel];
            if (!priSetPDXbExtData(writer, field.type, gains[channel])) {
                failures.push_back(field.updateName);
                break;
            }
        }
    }

    if (failures.empty())
        return FLoaderOutcome::Done();
    // The failed names are joined with ", ", for example "WHITE BALANCE, COLOR MODE", into one
    // error-9 text that ends with the file's URL.
    std::string names;
    for (const std::string& name : failures)
        names += (names.empty() ? "" : ", ") + name;
    FString text("PDXbLoader::ModifyProperties: Error setting ");
    text += names.c_str();
    text += " in file ";
    text += request.m_sURL;
    return FLoaderOutcome::Error(LOADER_ERROR_MODIFY_FAILED, text);
}

bool PDXbLoader::priSetPDXbExtData(FPdxbImageWriter& writer, int type, double value)
{
    // The writer's slot count is capped at PDXB_EXT_DATA_SLOTS. Zero slots means nothing can be
    // stored.
    const int slots = std::min(writer.GetExtDataCount(), PDXB_EXT_DATA_SLOTS);
    if (slots <= 0)
        return false;
    int slotOfType = -1;
    int freeSlot = -1;
    // One pass finds the first slot holding this type and the first free slot, and frees later
    // duplicates. For example, with [EXPOSURE, FREE, EXPOSURE], setting EXPOSURE keeps slot 0 and
    // frees slot 2.
    for (int slot = 0; slot < slots; ++slot) {
        const int slotType = writer.GetExtDataType(slot);
        if (slotType == type) {
            if (slotOfType < 0)
                slotOfType = slot;
            else
                writer.SetExtDataType(slot, PDXB_EXT_FREE); // one slot per type
        } else if (slotType == PDXB_EXT_FREE && freeSlot < 0) {
            freeSlot = slot;
        }
    }
    // A type not yet present claims the first free slot: with [EXPOSURE, FREE], CONTRAST takes
    // slot 1. With no free slot, the write fails.
    if (slotOfType < 0) {
        if (freeSlot < 0) {
            DebugPrintf("PDXbLoader::priSetPDXbExtData: no free slots left!\n");
            return false;
        }
        DebugPrintf("Setting slot %d to type %d\n", freeSlot, type);
        if (!writer.SetExtDataType(freeSlot, static_cast<uint8_t>(type)))
            return false;
        slotOfType = freeSlot;
    }
    // The value is clamped because the slot stores a float.
    return writer.SetExtDataValue(slotOfType, ClampToFloat(value));
}
