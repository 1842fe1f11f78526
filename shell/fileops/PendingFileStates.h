#pragma once
// The marks, locks and names the user asked for whose change is not made yet
// (the changes wait for a development's hold of the engine lock): every
// command decides on the file's state as asked. A toggle of a file's mark or
// lock turns what the user asked last, so that a second press before the
// first change is made undoes it instead of asking for the same change again;
// a file whose lock waits is protected; a name a rename waits to take is
// taken, and a file whose delete or rename waits is gone. Window thread only.

#include "foundation/FString.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

class PendingFileStates {
public:
    // kPresence: whether a file of the path is there (a delete or rename asked for).
    enum Kind { kMark, kLock, kPresence };

    // A change of the file's state to value is asked for.
    void Ask(Kind kind, const FString& path, bool value);
    // One change asked for is made, or failed: the file tells its state again
    // once none is left.
    void Settle(Kind kind, const FString& path);
    // The state the last change asked for gives, while one is not made yet.
    std::optional<bool> Asked(Kind kind, const FString& path) const;
    // Asked, else the state the file has.
    bool AskedOr(Kind kind, const FString& path, bool current) const { return Asked(kind, path).value_or(current); }
    // Whether a file of the path is there as asked: a delete or a rename
    // asked for and not made yet counts as made.
    bool ExistsAsAsked(const FString& path) const;

private:
    struct Pending {
        bool value = false;
        int count = 0;
    };
    using Key = std::pair<Kind, std::u16string>;
    static Key KeyOf(Kind kind, const FString& path) { return {kind, std::u16string(path.View())}; }
    std::map<Key, Pending> m_Pending;
};
