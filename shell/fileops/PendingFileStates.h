#pragma once
// The marks and locks the user asked for whose change is not made yet (the
// changes wait for a development's hold of the engine lock): a command that
// toggles a file's mark or lock turns what the user asked last, so that a
// second press before the first change is made undoes it instead of asking
// for the same change again. Window thread only.

#include "foundation/FString.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

class PendingFileStates {
public:
    enum Kind { kMark, kLock };

    // A change of the file's state to value is asked for.
    void Ask(Kind kind, const FString& path, bool value);
    // One change asked for is made, or failed: the file tells its state again
    // once none is left.
    void Settle(Kind kind, const FString& path);
    // The state the last change asked for gives, while one is not made yet.
    std::optional<bool> Asked(Kind kind, const FString& path) const;
    // Asked, else the state the file has.
    bool AskedOr(Kind kind, const FString& path, bool current) const { return Asked(kind, path).value_or(current); }

private:
    struct Pending {
        bool value = false;
        int count = 0;
    };
    using Key = std::pair<Kind, std::u16string>;
    static Key KeyOf(Kind kind, const FString& path) { return {kind, std::u16string(path.View())}; }
    std::map<Key, Pending> m_Pending;
};
