/*
 * Keeps a tree of named nodes, each holding an ordered list of string key/value pairs, and reads
 * those values back as strings, integers, doubles or booleans. Children and pairs are both doubly
 * linked lists with first and last pointers, and every link change goes through AppendChild,
 * UnlinkFromParent, AppendPair or RemovePair, which keep both ends consistent. A node owns its
 * subtree and its pairs: destroying it frees them leaves-first and then unlinks it from its
 * parent. Reads use the first pair whose key matches, while SetValue rewrites every match; numbers
 * are written and parsed inside a scoped C locale.
 */
#include "foundation/FPropTree.h"

#include "foundation/FCLocale.h"
#include "foundation/FException.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The only words a stored boolean may be; anything else reads as the caller's
// default, so a misspelt setting never flips a switch.
constexpr std::u16string_view kTrueWords[] = {u"TRUE", u"True", u"T", u"true", u"t",  u"YES", u"Yes",
                                              u"Y",    u"yes",  u"y", u"ON",   u"On", u"on",  u"1"};
constexpr std::u16string_view kFalseWords[] = {u"FALSE", u"False", u"F", u"false", u"f",   u"NO",  u"No",
                                               u"N",     u"no",    u"n", u"OFF",   u"Off", u"off", u"0"};

// Big enough for the narrowed number text the readers look at (511 units).
constexpr int kNumberTextSize = 512;

bool IsCSpace(char16_t c)
{
    // Matches the C locale's white space: the space, plus the units 9 to 13 (tab, newline,
    // vertical tab, form feed, carriage return).
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Decimal integer with the C library's rules for a 32-bit long: white space,
// sign, digits up to the first other unit; no digits gives 0, overflow the
// limit of the sign.
int ParseDecimalInt(std::u16string_view text)
{
    // The magnitude of INT32_MIN, 2147483648, is one more than INT32_MAX, so a negative text can
    // reach it exactly while a positive one must clamp.
    constexpr int64_t kMaxMagnitude = int64_t{INT32_MAX} + 1;
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Once the magnitude passes the limit it stops growing, so any run of digits fits the
        // 64-bit accumulator: at most 2147483649 × 10 + 9.
        if (magnitude <= kMaxMagnitude)
            magnitude = magnitude * 10 + (text[i] - u'0');
    }
    if (negative)
        return magnitude >= kMaxMagnitude ? INT32_MIN : static_cast<int>(-magnitude);
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int>(magnitude);
}

double ParseLeadingDouble(const FString& text)
{
    char narrow[kNumberTextSize];
    // Only what fits the 512-byte buffer is parsed; strtod stops at the first unit that cannot
    // continue a number and gives 0 when none can start one.
    WideToAscii(text.GetText(), narrow, sizeof narrow);
    // The same scoped locale object wraps the snprintf in SetDouble, so text written there reads
    // back here with the same decimal separator.
    FScopedCLocale cLocale;
    return std::strtod(narrow, nullptr);
}

// Exact, case-sensitive match against the fixed list, so "TRUE " with a trailing space or "Y "
// matches nothing.
bool IsOneOf(std::u16string_view text, const std::u16string_view (&words)[14])
{
    for (std::u16string_view word : words) {
        if (text == word)
            return true;
    }
    return false;
}

void ClearFlag(bool* flag)
{
    if (flag != nullptr)
        *flag = false;
}

void SetFlag(bool* flag)
{
    if (flag != nullptr)
        *flag = true;
}

} // namespace

FPropPair::FPropPair(FPropTree* owner, const char* key, const char* value)
    : m_sKey(key), m_sValue(value), m_pOwner(owner)
{
}

FPropPair::FPropPair(FPropTree* owner, const FString& key, const FString& value)
    : m_sKey(key), m_sValue(value), m_pOwner(owner)
{
}

FPropTree::FPropTree(FPropTree* parent, const char* name) : m_sName(name)
{
    // Linking goes through SetParent, so a new node becomes its parent's last child.
    SetParent(parent);
}

FPropTree::FPropTree(FPropTree* parent, const FPropTree& model) : m_sName(model.m_sName)
{
    // Only the name is taken from the model; Clone copies pairs and children separately.
    SetParent(parent);
}

FPropTree::~FPropTree()
{
    // Each descendant that Clear deletes unlinks itself from a parent that still exists; this node
    // leaves its own parent last.
    Clear();
    UnlinkFromParent();
}

void FPropTree::SetParent(FPropTree* parent)
{
    // Only a node with children can be an ancestor of another node.
    if (parent == this || (parent != nullptr && m_pFirstChild != nullptr && IsInSubtree(parent)))
        throw FException("FPropTree::SetParent()");
    // Unlinking first means moving a node within the same parent puts it at the end instead of
    // listing it twice.
    UnlinkFromParent();
    if (parent != nullptr)
        parent->AppendChild(this);
}

bool FPropTree::IsInSubtree(const FPropTree* node) const
{
    // Walks upward from node, so the cost is node's depth, not the size of this subtree.
    for (; node != nullptr; node = node->m_pParent) {
        if (node == this)
            return true;
    }
    return false;
}

void FPropTree::AppendChild(FPropTree* child)
{
    // The child must already be unlinked; its old sibling links are overwritten, not repaired.
    child->m_pParent = this;
    child->m_pPrevSibling = m_pLastChild;
    child->m_pNextSibling = nullptr;
    if (m_pLastChild != nullptr)
        m_pLastChild->m_pNextSibling = child;
    else
        m_pFirstChild = child;
    m_pLastChild = child;
}

void FPropTree::UnlinkFromParent()
{
    // A root has no sibling list to patch.
    if (m_pParent == nullptr)
        return;
    if (m_pPrevSibling != nullptr)
        m_pPrevSibling->m_pNextSibling = m_pNextSibling;
    else
        m_pParent->m_pFirstChild = m_pNextSibling;
    if (m_pNextSibling != nullptr)
        m_pNextSibling->m_pPrevSibling = m_pPrevSibling;
    else
        m_pParent->m_pLastChild = m_pPrevSibling;
    // Cleared so a later SetParent or destructor treats the node as a root.
    m_pPrevSibling = nullptr;
    m_pNextSibling = nullptr;
    m_pParent = nullptr;
}

void FPropTree::Clear()
{
    // Leaves first, without recursion: trees built from files may be deep.
    FPropTree* node = this;
    // Descends to a leaf along first children and deletes it; the leaf's destructor unlinks it, so
    // its parent's first child moves on. For this→A→B, B goes first, then A, and the loop ends
    // when this has no children; this itself is never deleted.
    while (m_pFirstChild != nullptr) {
        while (node->m_pFirstChild != nullptr)
            node = node->m_pFirstChild;
        FPropTree* parent = node->m_pParent;
        delete node;
        node = parent;
    }
    DeleteAllPairs();
}

void FPropTree::DeleteAllPairs()
{
    FPropPair* pair = m_pPropPairs;
    // The list heads are reset before any pair is freed, so the node reads as empty throughout.
    m_pPropPairs = nullptr;
    m_pLastPair = nullptr;
    while (pair != nullptr) {
        FPropPair* next = pair->m_pNextPair;
        delete pair;
        pair = next;
    }
}

FPropTree* FPropTree::Clone(FPropTree* parent) const
{
    // Built as a root and attached last, so a parent inside this subtree is
    // never walked into while copying.
    FPropTree* root = new FPropTree(nullptr, *this);
    // If any allocation throws, deleting the still-unattached root frees every copy made so far.
    try {
        root->CopyPairs(this);
        // An explicit stack instead of recursion; each popped node's children are copied in
        // sibling order, so every copied child list keeps the source order.
        std::vector<std::pair<const FPropTree*, FPropTree*>> pending{{this, root}};
        while (!pending.empty()) {
            const auto [source, copy] = pending.back();
            pending.pop_back();
            for (const FPropTree* child = source->m_pFirstChild; child != nullptr; child = child->m_pNextSibling) {
                FPropTree* childCopy = new FPropTree(copy, *child);
                childCopy->CopyPairs(child);
                pending.emplace_back(child, childCopy);
            }
        }
        root->SetParent(parent);
    } catch (...) {
        delete root;
        throw;
    }
    return root;
}

void FPropTree::AppendPair(FPropPair* pair)
{
    // The pair must not be in any list; its old links are overwritten.
    pair->m_pOwner = this;
    pair->m_pPrevPair = m_pLastPair;
    pair->m_pNextPair = nullptr;
    if (m_pLastPair != nullptr)
        m_pLastPair->m_pNextPair = pair;
    else
        m_pPropPairs = pair;
    m_pLastPair = pair;
}

bool FPropTree::AddPair(const char* key, const char* value)
{
    try {
        // If new fails, AppendPair never runs and the list stays as it was.
        AppendPair(new FPropPair(this, key, value));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool FPropTree::AddPair(const FString& key, const FString& value)
{
    try {
        AppendPair(new FPropPair(this, key, value));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FPropTree::CopyPairs(const FPropTree* other)
{
    if (other == nullptr || other->m_pLastPair == nullptr)
        return;
    // Stop at the pair that was last when copying began: copying a node onto
    // itself must not chase its own new pairs.
    const FPropPair* last = other->m_pLastPair;
    // No loop condition is needed: the check above guarantees at least one pair, and the loop ends
    // at last.
    for (const FPropPair* pair = other->m_pPropPairs;; pair = pair->m_pNextPair) {
        AppendPair(new FPropPair(this, pair->m_sKey, pair->m_sValue));
        if (pair == last)
            break;
    }
}

bool FPropTree::RemovePair(FPropPair*& pair)
{
    // Only pointers found in this list are dereferenced: a foreign or stale
    // pointer is refused without being touched.
    FPropPair* found = m_pPropPairs;
    // Searches by address, so a pair that belongs to another node or was already removed yields
    // false.
    while (found != nullptr && found != pair)
        found = found->m_pNextPair;
    if (found == nullptr)
        return false;
    if (found->m_pPrevPair != nullptr)
        found->m_pPrevPair->m_pNextPair = found->m_pNextPair;
    else
        m_pPropPairs = found->m_pNextPair;
    if (found->m_pNextPair != nullptr)
        found->m_pNextPair->m_pPrevPair = found->m_pPrevPair;
    else
        m_pLastPair = found->m_pPrevPair;
    delete found;
    // The caller's pointer is nulled so it cannot be used again.
    pair = nullptr;
    return true;
}

FPropPair* FPropTree::FindPair(const FString& key) const
{
    const std::u16string_view wanted = key.View();
    // Keys compare exactly by code unit; AddPair allows duplicate keys, and the first one wins
    // here.
    for (FPropPair* pair = m_pPropPairs; pair != nullptr; pair = pair->m_pNextPair) {
        if (pair->m_sKey.View() == wanted)
            return pair;
    }
    return nullptr;
}

const FString* FPropTree::GetValue(const FString& key, const FString* defaultValue, bool* found) const
{
    // Cleared first so found is false on every default return.
    ClearFlag(found);
    const FPropPair* pair = FindPair(key);
    if (pair == nullptr)
        return defaultValue;
    SetFlag(found);
    return &pair->m_sValue;
}

int FPropTree::GetInt(const FString& key, int defaultValue, bool* found) const
{
    ClearFlag(found);
    const FPropPair* pair = FindPair(key);
    // An empty value counts as missing: found stays false and the default comes back, unlike in
    // GetValue and GetBool.
    if (pair == nullptr || pair->m_sValue.GetLength() == 0)
        return defaultValue;
    SetFlag(found);
    // Only the leading number counts: "12abc" gives 12 and "abc" gives 0, both with found set.
    return ParseDecimalInt(pair->m_sValue.View());
}

double FPropTree::GetDouble(const FString& key, double defaultValue, bool* found) const
{
    ClearFlag(found);
    const FPropPair* pair = FindPair(key);
    if (pair == nullptr || pair->m_sValue.GetLength() == 0)
        return defaultValue;
    SetFlag(found);
    return ParseLeadingDouble(pair->m_sValue);
}

bool FPropTree::GetBool(const FString& key, bool defaultValue, bool* found) const
{
    ClearFlag(found);
    const FPropPair* pair = FindPair(key);
    if (pair == nullptr)
        return defaultValue;
    // found is set once the key exists, so a value such as "maybe" returns the default but still
    // reports found.
    SetFlag(found);
    const std::u16string_view value = pair->m_sValue.View();
    if (IsOneOf(value, kTrueWords))
        return true;
    if (IsOneOf(value, kFalseWords))
        return false;
    return defaultValue;
}

void FPropTree::SetValue(const FString& key, const FString& value)
{
    bool matched = false;
    const std::u16string_view wanted = key.View();
    // Every pair with the key gets the value, not just the first; only when none matches is a
    // single new pair appended.
    for (FPropPair* pair = m_pPropPairs; pair != nullptr; pair = pair->m_pNextPair) {
        if (pair->m_sKey.View() == wanted) {
            pair->m_sValue = value;
            matched = true;
        }
    }
    if (!matched)
        AddPair(key, value);
}

void FPropTree::SetInt(const FString& key, int value)
{
    char text[16];
    // The longest "%i" text, "-2147483648", needs 12 bytes with its terminator.
    std::snprintf(text, sizeof text, "%i", value);
    SetValue(key, FString(text));
}

void FPropTree::SetDouble(const FString& key, double value)
{
    // The largest double needs 309 digits before the point; the buffer holds
    // every "%.4f" text in full.
    char text[kNumberTextSize];
    {
        FScopedCLocale cLocale;
        // Values are rounded to four decimals: 2.5 is stored as "2.5000" and 1.0/3 as "0.3333".
        std::snprintf(text, sizeof text, "%.4f", value);
    }
    SetValue(key, FString(text));
}

void DeletePropTree(FPropTree*& tree)
{
    // Deleting null does nothing; the caller's pointer is nulled either way.
    delete tree;
    tree = nullptr;
}
