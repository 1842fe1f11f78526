/*
 * Disposes of a writer's unfinished output. A temporary output file behind the URL is abandoned;
 * otherwise the file is deleted through its folder. A failed deletion is only reported through
 * DebugPrintf.
 */
#include "fileio/codecs/UnfinishedFile.h"

#include "foundation/FTemporaryOutputFile.h"
#include "foundation/FAssert.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "foundation/FString.h"

void RemoveUnfinishedFile(const FString& url)
{
    // A temporary file has no name of its own to remove: it is given up.
    FString native;
    std::string path;
    // The early return happens only when all three steps succeed. A URL that maps to no native
    // path, or a path without a temporary file, falls through to deletion.
    if (URLToNativePath(url, native) && PathToNative(native, path) && FTemporaryOutputFile::Abandon(path))
        return;
    try {
        FString name;
        FFolderPtr folder(OpenFolderByURL(url, name, false));
        // No folder or an empty name means there is nothing to delete.
        if (folder && name.GetLength() > 0 && !folder->DeleteFile(name))
            DebugPrintf("Could not remove the unfinished file '%s'\n", UrlMessageText(url).c_str());
    } catch (...) {
        DebugPrintf("Could not remove the unfinished file '%s'\n", UrlMessageText(url).c_str());
    }
}

std::string UrlMessageText(const FString& url)
{
    std::unique_ptr<char[]> text = WideToAnsi(url.GetText());
    // WideToAnsi can give null, which becomes an empty message text.
    return text ? std::string(text.get()) : std::string();
}
