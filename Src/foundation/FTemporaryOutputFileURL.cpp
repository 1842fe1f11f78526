// The temporary output file opened from a URL: the core's writers open it
// anew through the storage layer. Apart from the writer's own source because
// it needs the storage classes, which the hidden copy of the writer in the
// window layer and the movie library goes without.
#include "foundation/FTemporaryOutputFile.h"

#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"

#include <cerrno>
#include <memory>

FTemporaryOutputFile::FTemporaryOutputFile(const FString& finalURL)
{
    const std::unique_ptr<char[]> shown = WideToAnsi(finalURL.GetText());
    const std::string shownText = shown ? std::string(shown.get()) : std::string();
    FString native;
    if (!URLToNativePath(finalURL, native))
        RefuseOpen(shownText, EINVAL, "names no file");
    Open(shownText, native);
    NativePathToURL(PathFromNative(GetPath()), m_sTemporaryURL);
}
