/*
 * Keeps the four slot records behind the object's own count-1 semaphore. GetSlot, IsModified and
 * Clear each hold it for their whole body, while StoreLocked and PeekLocked expect the caller to
 * hold it already. A record is removed through its own Delete and its pointer set to null, so
 * Clear and the destructor can run again over slots that are already empty.
 */
#include "review/core/CFilterDataSlots.h"

namespace {

void DeleteRecord(CET_FilterData*& record)
{
    if (record) {
        record->Delete();
        record = nullptr;
    }
}

} // namespace

CFilterDataSlots::CFilterDataSlots() : CSemaphore(1, 1) {}

CFilterDataSlots::~CFilterDataSlots()
{
    Clear();
}

CET_FilterData* CFilterDataSlots::GetSlot(int slot)
{
    CSingleLock lock(this, TRUE);
    const CET_FilterData* record = PeekLocked(slot);
    // Handing out a clone lets the caller keep the copy after the slot's own record is replaced or
    // deleted.
    return record ? record->Clone() : nullptr;
}

BOOL CFilterDataSlots::IsModified(int slot)
{
    // Slot 1 compared with itself would never differ, so it is refused before the lock is taken.
    if (slot == kAsShot || !IsSlotNumber(slot)) {
        return FALSE;
    }
    CSingleLock lock(this, TRUE);
    const CET_FilterData* asShot = m_pSlot[0];
    const CET_FilterData* record = m_pSlot[slot - 1];
    return asShot && record && !record->IsEqual(asShot, 0);
}

void CFilterDataSlots::Clear()
{
    CSingleLock lock(this, TRUE);
    for (CET_FilterData*& record : m_pSlot) {
        DeleteRecord(record);
    }
}

void CFilterDataSlots::StoreLocked(int slot, const CET_FilterData* record)
{
    if (!IsSlotNumber(slot)) {
        return;
    }
    CET_FilterData*& target = m_pSlot[slot - 1];
    if (!record) {
        DeleteRecord(target);
    } else if (target == record) {
        return;
    } else if (target) {
        target->CopyFrom(record);
    } else {
        target = record->Clone();
    }
}
